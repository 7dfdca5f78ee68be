// Every GL function the plugin calls must exist in OpenGL 4.1 core, the
// highest version some platforms give; a newer one works on Mesa and fails
// there. The 4.1 list is read from the core-profile header (glcorearb.h: one
// GL_VERSION_x_y block a version, without the functions the core profile
// removed). What the plugin calls is read from the built library, since the
// loader's hand-kept list can miss a function; the list is checked as well,
// as the loader refuses to start without it. No GL needed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

using Names = std::set<std::string>;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Joined(const Names& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier starting at `at`, up to the first character that cannot be
// part of one.
std::string IdentifierAt(const std::string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && IdentifierChar(text[end])) ++end;
    return text.substr(at, end - at);
}

// A GL function name: gl and a capital (glew..., the loader's own, is not;
// glX..., the window system's, is not GL).
bool IsGLFunction(const std::string& name) {
    return name.size() > 2 && name.compare(0, 2, "gl") == 0 && std::isupper(static_cast<unsigned char>(name[2])) &&
           name[2] != 'X';
}

// The functions declared in the header's GL_VERSION_x_y blocks up to and
// including major.minor.
Names CoreFunctions(const std::string& header, int major, int minor) {
    Names names;
    std::istringstream in(header);
    std::string line, blockEnd;
    bool wanted = false;
    const std::string blockStart = "#ifndef GL_VERSION_";
    while (std::getline(in, line)) {
        int x = 0, y = 0;
        if (blockEnd.empty() && line.compare(0, blockStart.size(), blockStart) == 0 &&
            std::sscanf(line.c_str() + blockStart.size(), "%d_%d", &x, &y) == 2) {
            blockEnd = "#endif /* " + line.substr(std::string("#ifndef ").size());
            wanted = x < major || (x == major && y <= minor);
        } else if (!blockEnd.empty() && line.compare(0, blockEnd.size(), blockEnd) == 0) {
            blockEnd.clear();
        } else if (!blockEnd.empty() && wanted && line.compare(0, 6, "GLAPI ") == 0) {
            const size_t entry = line.find("APIENTRY ");
            if (entry != std::string::npos) names.insert(IdentifierAt(line, entry + std::string("APIENTRY ").size()));
        }
    }
    return names;
}

const Names& Core41() {
    static const Names names = CoreFunctions(ReadText(VQ_GLCOREARB_H), 4, 1);
    return names;
}

Names Beyond41(const Names& names) {
    Names beyond;
    for (const std::string& name : names)
        if (!Core41().count(name)) beyond.insert(name);
    return beyond;
}

// The GL functions named in the body of the loader's RequiredEntryPointsPresent.
Names LoaderList() {
    const std::string source = ReadText(VQ_SOURCE_DIR "/plugin/GLLoader.cpp");
    const size_t function = source.find("RequiredEntryPointsPresent()");
    const size_t begin = source.find('{', function);
    const size_t end = source.find("\n}", begin);
    Names names;
    if (function == std::string::npos || begin == std::string::npos || end == std::string::npos) return names;
    for (size_t at = source.find("gl", begin); at < end; at = source.find("gl", at + 1)) {
        if (at > 0 && IdentifierChar(source[at - 1])) continue;
        const std::string name = IdentifierAt(source, at);
        if (IsGLFunction(name)) names.insert(name);
    }
    return names;
}

// What `tool 'file'` prints; a failure is said in *error.
std::string ToolOutput(const std::string& tool, const std::string& file, std::string* error) {
    std::string output;
    FILE* pipe = popen((tool + " '" + file + "'").c_str(), "r");
    if (pipe) {
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    }
    if (!pipe || pclose(pipe) != 0) *error = tool + " failed on " + file;
    return output;
}

// Past GL 1.1 the plugin calls through GLEW's pointers, __glewName for glName:
// their loads in the disassembly (objdump -d), outside GLEW's own functions
// (whose names all start glew, _glew or glxew), which set every pointer GLEW
// knows.
Names GlewPointersUsed(const std::string& disassembly) {
    Names names;
    std::istringstream in(disassembly);
    std::string line;
    bool glewsOwn = false;
    while (std::getline(in, line)) {
        // A function starts with "<address> <name>:".
        const size_t open = line.find(" <");
        if (open != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, ">:") == 0 &&
            std::isxdigit(static_cast<unsigned char>(line[0]))) {
            const std::string function = line.substr(open + 2);
            glewsOwn = function.compare(0, 4, "glew") == 0 || function.compare(0, 5, "_glew") == 0 ||
                       function.compare(0, 5, "glxew") == 0;
            continue;
        }
        const size_t pointer = line.find("<__glew");
        if (pointer != std::string::npos && !glewsOwn)
            names.insert("gl" + IdentifierAt(line, pointer + std::string("<__glew").size()));
    }
    return names;
}

// GL 1.0 and 1.1 functions are called straight from the GL library: among
// the library's undefined dynamic symbols (nm -D --undefined-only).
Names GLImports(const std::string& undefinedSymbols) {
    Names names;
    std::istringstream in(undefinedSymbols);
    std::string kind, symbol;
    while (in >> kind >> symbol) {
        const std::string name = symbol.substr(0, symbol.find('@'));
        if (IsGLFunction(name)) names.insert(name);
    }
    return names;
}

TEST(GLVersion, HeaderListStopsAt41) {
    ASSERT_FALSE(ReadText(VQ_GLCOREARB_H).empty()) << VQ_GLCOREARB_H;
    const struct {
        const char* name;
        bool in41;
    } cases[] = {
        {"glViewport", true},           // 1.0
        {"glBindTexture", true},        // 1.1
        {"glCreateProgram", true},      // 2.0
        {"glColorMaski", true},         // 3.0
        {"glDrawArraysInstanced", true},  // 3.1
        {"glGenSamplers", true},        // 3.3
        {"glQueryCounter", true},       // 3.3
        {"glProgramUniform4f", true},   // 4.1, the last block taken
        {"glTexStorage2D", false},      // 4.2, the first block left out
        {"glDispatchCompute", false},   // 4.3
        {"glBufferStorage", false},     // 4.4
        {"glCreateTextures", false},    // 4.5
        {"glBegin", false},             // compatibility profile only
        {"glProgramUniform1fEXT", false},  // an extension's name for a 4.1 function
    };
    for (const auto& c : cases) EXPECT_EQ(Core41().count(c.name) == 1, c.in41) << c.name;
}

TEST(GLVersion, LoaderListIsWithin41) {
    const Names list = LoaderList();
    ASSERT_FALSE(list.empty()) << "no GL function found in RequiredEntryPointsPresent in plugin/GLLoader.cpp";
    EXPECT_EQ(Joined(Beyond41(list)), "") << "loaded by plugin/GLLoader.cpp but not in OpenGL 4.1 core";
}

TEST(GLVersion, EveryGLFunctionThePluginCallsIsWithin41) {
    std::string error;
    const std::string disassembly = ToolOutput("objdump -d --no-show-raw-insn", VQ_PLUGIN_PATH, &error);
    const std::string undefinedSymbols = ToolOutput("nm -D --undefined-only", VQ_PLUGIN_PATH, &error);
    ASSERT_EQ(error, "");
    Names called = GlewPointersUsed(disassembly);
    const Names imported = GLImports(undefinedSymbols);
    ASSERT_FALSE(imported.empty()) << "no GL import found in " << VQ_PLUGIN_PATH;
    called.insert(imported.begin(), imported.end());
    // The loader's list is in the library too: one missing means the scan
    // missed it (a stripped library, say), not that the plugin is clean.
    Names unseen;
    for (const std::string& name : LoaderList())
        if (!called.count(name)) unseen.insert(name);
    ASSERT_EQ(Joined(unseen), "") << "listed by the loader but not found in " << VQ_PLUGIN_PATH;
    EXPECT_EQ(Joined(Beyond41(called)), "") << "called by " << VQ_PLUGIN_PATH << " but not in OpenGL 4.1 core";
}

}  // namespace
