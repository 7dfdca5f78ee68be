// A GL program built from vertex and fragment texts. The
// linked program is shared through the process-wide program cache: the object
// holds a use of it, given up by Release(). Move-only; starts empty without
// touching GL; the destructor calls no GL, so owners release explicitly.
#pragma once

#include <string>
#include <vector>

namespace ffglex {

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram() = default;
    ShaderProgram(ShaderProgram&& other) noexcept;
    // Releases the program it held before taking `other`'s.
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Builds (or shares) the program of these texts in the current context.
    // An empty vertex or fragment text fails at once and leaves the object as
    // it was; any other failure logs the driver's message and leaves it empty.
    // `name` only labels that message, so a frame of many programs says which
    // one failed; programs of equal texts are shared whatever their names.
    bool Compile(const std::string& vertex, const std::string& fragment, const char* name);

    // Compile in two halves, so that a driver that builds programs on its own
    // threads (GL_KHR_parallel_shader_compile, or one that simply defers the
    // work until it is asked) builds a batch at once: Start hands the texts
    // to the driver and asks nothing back; Finish waits for the result and
    // reports it as Compile does. Start all of a batch, then Finish each.
    // Start fails only on an empty text; until Finish the object is not ready.
    bool Start(const std::string& vertex, const std::string& fragment, const char* name);
    bool Finish();

    // Gives up the object's use of its program; safe on an empty object.
    void Release();

    unsigned GetGLID() const { return program_; }
    bool IsReady() const { return program_ != 0 && pendingKey_.empty(); }
    // The cache entry in use, for tests that look at sharing.
    const void* SharedEntry() const { return entry_; }

    // Uniform setters on this object's program, bound or not
    // (glProgramUniform): a value can never land in another program. Each
    // location is looked up once, and a value equal to the one last sent to
    // the program (by any object sharing it) is not sent again. Lookups make
    // no allocation after the first of each name.
    void Set(const char* name, int value);
    void Set(const char* name, float value);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z);
    void Set(const char* name, float x, float y, float z, float w);
    int FindUniform(const char* name);

private:
    struct Uniform {
        unsigned hash;
        std::string name;
        int location;
    };

    void DeleteStages();
    // Whether `location` must be sent these values, recording them if so.
    bool Changed(int location, bool integer, int count, const float* values, int value);

    unsigned program_ = 0;
    unsigned vertexShader_ = 0;
    unsigned fragmentShader_ = 0;
    void* entry_ = nullptr;  // ProgramCache::Entry
    // Between Start and Finish of a program that was not in the cache: its
    // cache key (never empty) and its label.
    std::string pendingKey_;
    std::string pendingName_;
    std::vector<Uniform> uniforms_;
};

}  // namespace ffglex
