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

GLuint CompileStage(GLenum stage, const std::string& text, const char* label, const char* name) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    const GLchar* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(length > 1 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    platform::WriteLogLine(BuildFailure(name));
    platform::WriteLogLine(std::string(label) + log);
    glDeleteShader(shader);
    return 0;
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
        other.uniforms_.clear();
    }
    return *this;
}

bool ShaderProgram::Compile(const std::string& vertex, const std::string& fragment, const char* name) {
    if (vertex.empty() || fragment.empty()) return false;
    Release();

    void* context = platform::CurrentContextKey();
    // No program here has a geometry stage; the key keeps its place.
    std::string key = ProgramCache::MakeKey(vertex, std::string(), fragment);
    ProgramCache& cache = ProgramCache::Instance();
    unsigned shared = 0;
    if (CacheEntry* hit = cache.Acquire(context, key, shared)) {
        entry_ = hit;
        program_ = shared;
        return true;
    }
    if (!Build(vertex, fragment, name ? name : "an unnamed program")) {
        Release();
        return false;
    }
    entry_ = cache.Insert(context, std::move(key), program_);
    return true;
}

bool ShaderProgram::Build(const std::string& vertex, const std::string& fragment, const char* name) {
    vertexShader_ = CompileStage(GL_VERTEX_SHADER, vertex, "Vertex Shader error: ", name);
    if (vertexShader_ == 0) return false;
    fragmentShader_ = CompileStage(GL_FRAGMENT_SHADER, fragment, "Fragment Shader error: ", name);
    if (fragmentShader_ == 0) return false;

    program_ = glCreateProgram();
    if (program_ == 0) return false;
    glAttachShader(program_, vertexShader_);
    glAttachShader(program_, fragmentShader_);
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program_, GLsizei(sizeof(log) - 1), nullptr, log);
        platform::WriteLogLine(BuildFailure(name));
        platform::WriteLogLine(log);
        return false;
    }
    // Only the linked program is kept.
    glDetachShader(program_, vertexShader_);
    glDetachShader(program_, fragmentShader_);
    DeleteStages();
    return true;
}

void ShaderProgram::DeleteStages() {
    for (unsigned* stage : {&vertexShader_, &fragmentShader_}) {
        if (*stage) glDeleteShader(*stage);
        *stage = 0;
    }
}

void ShaderProgram::Release() {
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
}

namespace {

unsigned NameHash(const char* name) {
    unsigned hash = 2166136261u;
    for (; *name; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
    return hash;
}

}  // namespace

int ShaderProgram::FindUniform(const char* name) {
    const unsigned hash = NameHash(name);
    for (const Uniform& uniform : uniforms_)
        if (uniform.hash == hash && uniform.name == name) return uniform.location;
    const int location = program_ ? glGetUniformLocation(program_, name) : -1;
    uniforms_.push_back({hash, name, location});
    return location;
}

bool ShaderProgram::Changed(int location, bool integer, int count, const float* values, int value) {
    if (location < 0) return false;
    if (!entry_) return true;
    std::vector<ProgramCache::SentValue>& sent =
        ProgramCache::SentValues(static_cast<CacheEntry*>(entry_));
    if (size_t(location) >= sent.size()) sent.resize(size_t(location) + 1);
    ProgramCache::SentValue& last = sent[size_t(location)];
    bool same = last.known && last.integer == integer && last.count == count && last.value == value;
    for (int k = 0; same && k < count; ++k) same = std::memcmp(&last.values[k], &values[k], sizeof(float)) == 0;
    if (same) return false;
    last.known = true;
    last.integer = integer;
    last.count = count;
    last.value = value;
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
    if (Changed(location, false, 4, values, 0)) glProgramUniform4f(program_, location, x, y, z, w);
}

}  // namespace ffglex
