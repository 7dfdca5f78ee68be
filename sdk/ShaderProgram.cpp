/*
 * Builds programs from source texts, shares them through ProgramCache and sends a uniform only
 * when its value differs from the last one sent. Start either takes a cached program or queues
 * compiling and linking; Finish asks for the results, registers the new program and drops the
 * stage objects. A non-empty pendingKey_ marks a build between the two. Set finds the location,
 * checks the value against the record in the cache entry and names the program in the GL call, so
 * the program need not be bound. Start, Finish and Release need the same context current.
 */
#include "sdk/ShaderProgram.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Context.h"
#include "platform/DebugOutput.h"
#include "sdk/ProgramCache.h"

namespace ffglex {

namespace {

using CacheEntry = ProgramCache::Entry;

// The line before the driver's own, which names the program: a frame
// builds many, from joined texts, and the driver's lines keep their form.
std::string BuildFailure(const char* name) { return std::string("Shader program \"") + name + "\" failed to build:"; }

GLuint StartStage(GLenum stage, const std::string& text) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    const GLchar* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    // A failed compile still leaves a valid shader name; StageCompiled is where the failure shows.
    glCompileShader(shader);
    return shader;
}

// Whether a started stage compiled; its log goes out when it did not.
bool StageCompiled(GLuint shader, const char* label, const char* name) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing zero, and is 0 when there is no log; one character is
    // kept so that the call has a buffer.
    std::string log(size_t(length > 1 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    // Cuts at the first zero: "error" is reported as 6 long and ends up as 5.
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    platform::WriteLogLine(BuildFailure(name));
    platform::WriteLogLine(std::string(label) + log);
    return false;
}

}  // namespace

ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept { *this = std::move(other); }

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
    if (this != &other) {
        Release();
        program_ = std::exchange(other.program_, 0u);
        vertexShader_ = std::exchange(other.vertexShader_, 0u);
        fragmentShader_ = std::exchange(other.fragmentShader_, 0u);
        entry_ = std::exchange(other.entry_, nullptr);
        uniforms_ = std::move(other.uniforms_);
        // A moved-from vector has no promised content, and these locations belong to the program
        // that has just left `other`.
        other.uniforms_.clear();
        pendingKey_ = std::exchange(other.pendingKey_, std::string());
        pendingName_ = std::exchange(other.pendingName_, std::string());
    }
    return *this;
}

bool ShaderProgram::Compile(const std::string& vertex, const std::string& fragment, const char* name) {
    return Start(vertex, fragment, name) && Finish();
}

bool ShaderProgram::Start(const std::string& vertex, const std::string& fragment, const char* name) {
    // Tested before Release, so an empty text leaves the present program in place.
    if (vertex.empty() || fragment.empty()) return false;
    Release();

    void* context = platform::CurrentContextKey();
    // No program here has a geometry stage; the key keeps its place.
    std::string key = ProgramCache::MakeKey(vertex, std::string(), fragment);
    unsigned shared = 0;
    if (CacheEntry* hit = ProgramCache::Instance().Acquire(context, key, shared)) {
        entry_ = hit;
        program_ = shared;
        // Release has left pendingKey_ empty, so Finish has nothing to wait for and answers with
        // IsReady.
        return true;
    }
    // Every call below only queues work: nothing is asked back until Finish.
    vertexShader_ = StartStage(GL_VERTEX_SHADER, vertex);
    fragmentShader_ = StartStage(GL_FRAGMENT_SHADER, fragment);
    program_ = glCreateProgram();
    // If a name is 0 the link is skipped and Start still returns true; Finish tests the same three
    // names and reports the failure.
    if (vertexShader_ && fragmentShader_ && program_) {
        glAttachShader(program_, vertexShader_);
        glAttachShader(program_, fragmentShader_);
        glLinkProgram(program_);
    }
    // Never empty, since MakeKey appends three separators whatever the texts are; Finish relies on
    // that.
    pendingKey_ = std::move(key);
    pendingName_ = name ? name : "an unnamed program";
    return true;
}

bool ShaderProgram::Finish() {
    if (pendingKey_.empty()) return IsReady();
    const char* name = pendingName_.c_str();
    // Stops at the first failure: a broken vertex stage means that neither the fragment log nor a
    // link log is written.
    bool built = vertexShader_ && fragmentShader_ && program_ &&
                 StageCompiled(vertexShader_, "Vertex Shader error: ", name) &&
                 StageCompiled(fragmentShader_, "Fragment Shader error: ", name);
    if (built) {
        GLint linked = GL_FALSE;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        built = linked == GL_TRUE;
        if (!built) {
            char log[1024] = {};
            // The size passed includes the closing zero, so a log is cut after 1022 characters.
            glGetProgramInfoLog(program_, GLsizei(sizeof(log) - 1), nullptr, log);
            platform::WriteLogLine(BuildFailure(name));
            platform::WriteLogLine(log);
        }
    }
    if (!built) {
        // entry_ is still null, so Release deletes the program itself. It also clears
        // pendingName_, which `name` points into.
        Release();
        return false;
    }
    // Only the linked program is kept.
    glDetachShader(program_, vertexShader_);
    glDetachShader(program_, fragmentShader_);
    DeleteStages();
    // From here the cache deletes the program, when its last user goes. Insert does not look for
    // an equal key: two objects that both call Start before either calls Finish each get an entry
    // of their own.
    entry_ = ProgramCache::Instance().Insert(platform::CurrentContextKey(), std::move(pendingKey_), program_);
    // Moving from a string does not promise to empty it, and a leftover key would make the next
    // Finish run the build steps again.
    pendingKey_.clear();
    pendingName_.clear();
    return true;
}

void ShaderProgram::DeleteStages() {
    for (unsigned* stage : {&vertexShader_, &fragmentShader_}) {
        if (*stage) glDeleteShader(*stage);
        *stage = 0;
    }
}

void ShaderProgram::Release() {
    // A cached program may have other users, so only this object's share is given up.
    if (entry_) {
        ProgramCache::Instance().Release(static_cast<CacheEntry*>(entry_));
        entry_ = nullptr;
    } else if (program_) {
        // A program that never reached the cache (a failed link) is ours alone.
        glDeleteProgram(program_);
    }
    program_ = 0;
    DeleteStages();
    uniforms_.clear();
    pendingKey_.clear();
    pendingName_.clear();
}

namespace {

unsigned NameHash(const char* name) {
    unsigned hash = 2166136261u;
    // Unsigned arithmetic wraps on overflow, and the cast keeps characters above 127 from being
    // sign-extended. Equal hashes are not proof of equal names, so FindUniform compares the text
    // too.
    for (; *name; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
    return hash;
}

}  // namespace

int ShaderProgram::FindUniform(const char* name) {
    const unsigned hash = NameHash(name);
    for (const Uniform& uniform : uniforms_)
        if (uniform.hash == hash && uniform.name == name) return uniform.location;
    const int location = program_ ? glGetUniformLocation(program_, name) : -1;
    // A location of -1 is remembered as well, so a name the program does not use is looked up
    // once. Release clears the list, as locations hold for one program only.
    uniforms_.push_back({hash, name, location});
    return location;
}

// True means the caller must send the value, because it has already been recorded as sent. The
// record is shared: after one object sends 0.5 to a location, another object on the same entry
// skips 0.5 there.
bool ShaderProgram::Changed(int location, bool integer, int count, const float* values, int value) {
    if (location < 0) return false;
    // Without a cache entry there is no record to compare with.
    if (!entry_) return true;
    std::vector<ProgramCache::SentValue>& sent =
        ProgramCache::SentValues(static_cast<CacheEntry*>(entry_));
    // Location 7 grows an empty list to 8; the new elements start as not known, so their first
    // value is sent.
    if (size_t(location) >= sent.size()) sent.resize(size_t(location) + 1);
    ProgramCache::SentValue& last = sent[size_t(location)];
    // Integers come with count 0 and floats with value 0, so the unused half matches by itself;
    // the flag keeps integer 0 apart from float 0.
    bool same = last.known && last.integer == integer && last.count == count && last.value == value;
    // Compares bits, so -0.0 after 0.0 is sent, while a NaN with unchanged bits is not sent again.
    for (int k = 0; same && k < count; ++k) same = std::memcmp(&last.values[k], &values[k], sizeof(float)) == 0;
    if (same) return false;
    last.known = true;
    last.integer = integer;
    last.count = count;
    last.value = value;
    // Copies nothing for an integer, whose count is 0 and whose `values` is null.
    std::copy_n(values, count, last.values);
    return true;
}

void ShaderProgram::Set(const char* name, int value) {
    const int location = FindUniform(name);
    if (Changed(location, true, 0, nullptr, value)) glProgramUniform1i(program_, location, value);
}
void ShaderProgram::Set(const char* name, float value) {
    const int location = FindUniform(name);
    const float values[] = {value};
    if (Changed(location, false, 1, values, 0)) glProgramUniform1f(program_, location, value);
}
void ShaderProgram::Set(const char* name, float x, float y) {
    const int location = FindUniform(name);
    const float values[] = {x, y};
    if (Changed(location, false, 2, values, 0)) glProgramUniform2f(program_, location, x, y);
}
void ShaderProgram::Set(const char* name, float x, float y, float z) {
    const int location = FindUniform(name);
    const float values[] = {x, y, z};
    if (Changed(location, false, 3, values, 0)) glProgramUniform3f(program_, location, x, y, z);
}
void ShaderProgram::Set(const char* name, float x, float y, float z, float w) {
    const int location = FindUniform(name);
    const float values[] = {x, y, z, w};
    // Four floats fill SentValue::values; a wider Set would need that array enlarged first.
    if (Changed(location, false, 4, values, 0)) glProgramUniform4f(program_, location, x, y, z, w);
}

}  // namespace ffglex
