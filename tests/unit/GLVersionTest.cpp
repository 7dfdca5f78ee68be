// Every GL function the plugin calls and every GL enum it passes must exist
// in OpenGL 4.1 core, the highest version some platforms give; a newer one
// works on Mesa and fails there. The 4.1 lists are read from the core-profile
// header (glcorearb.h: one GL_VERSION_x_y block a version, without what the
// core profile removed). What the plugin calls is read from the built
// library (and from the Windows DLL, given one), since the loader's
// hand-kept list can miss a function; the list is checked as well, as the
// loader refuses to start without it. The enums are read from the plugin's
// sources, as a compiled enum is only a number. No GL needed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

struct CoreNames {
    Names functions;
    Names enums;
};

// The functions declared and the enums defined in the header's GL_VERSION_x_y
// blocks up to and including major.minor. Each block also defines its own
// name (#define GL_VERSION_4_1 1), which is no enum.
CoreNames ReadCore(const std::string& header, int major, int minor) {
    CoreNames core;
    std::istringstream in(header);
    std::string line, block, blockEnd;
    bool wanted = false;
    const std::string blockStart = "#ifndef GL_VERSION_", define = "#define GL_";
    while (std::getline(in, line)) {
        int x = 0, y = 0;
        if (blockEnd.empty() && line.compare(0, blockStart.size(), blockStart) == 0 &&
            std::sscanf(line.c_str() + blockStart.size(), "%d_%d", &x, &y) == 2) {
            block = IdentifierAt(line, std::string("#ifndef ").size());
            blockEnd = "#endif /* " + block;
            wanted = x < major || (x == major && y <= minor);
        } else if (!blockEnd.empty() && line.compare(0, blockEnd.size(), blockEnd) == 0) {
            blockEnd.clear();
        } else if (!blockEnd.empty() && wanted && line.compare(0, 6, "GLAPI ") == 0) {
            const size_t entry = line.find("APIENTRY ");
            if (entry != std::string::npos)
                core.functions.insert(IdentifierAt(line, entry + std::string("APIENTRY ").size()));
        } else if (!blockEnd.empty() && wanted && line.compare(0, define.size(), define) == 0) {
            const std::string name = IdentifierAt(line, std::string("#define ").size());
            if (name != block) core.enums.insert(name);
        }
    }
    return core;
}

const CoreNames& Core41() {
    static const CoreNames core = ReadCore(ReadText(VQ_GLCOREARB_H), 4, 1);
    return core;
}

Names Beyond41(const Names& names) {
    Names beyond;
    for (const std::string& name : names)
        if (!Core41().functions.count(name)) beyond.insert(name);
    return beyond;
}

// `code` with its comments and its string and character literals blanked
// out, lines kept. A GL_ name there is never passed to GL: a comment may name
// what a driver can answer (GLErrors.cpp names GL_CONTEXT_LOST, which is
// 4.5) or an extension we might use one day, and failing on those would
// teach people to leave them unsaid.
std::string CodeOnly(const std::string& text) {
    std::string code = text;
    auto blank = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < code.size(); ++i)
            if (code[i] != '\n') code[i] = ' ';
    };
    for (size_t at = 0; at < code.size();) {
        const char c = code[at];
        size_t end = at + 1;
        if (code.compare(at, 2, "//") == 0) {
            end = code.find('\n', at);
        } else if (code.compare(at, 2, "/*") == 0) {
            end = code.find("*/", at + 2);
            if (end != std::string::npos) end += 2;
        } else if (c == '"' && at > 0 && code[at - 1] == 'R' && (at < 2 || !IdentifierChar(code[at - 2]))) {
            // R"delimiter( ... )delimiter"
            const size_t open = code.find('(', at);
            if (open != std::string::npos) {
                end = code.find(")" + code.substr(at + 1, open - at - 1) + "\"", open);
                if (end != std::string::npos) end += open - at + 1;
            }
        } else if (c == '"' || (c == '\'' && !(at > 0 && std::isdigit(static_cast<unsigned char>(code[at - 1]))))) {
            // A quote after a digit separates digits (1'000).
            while (end < code.size() && code[end] != c && code[end] != '\n') end += code[end] == '\\' ? 2 : 1;
            ++end;
        } else {
            ++at;
            continue;
        }
        if (end == std::string::npos) end = code.size();
        blank(at, end);
        at = end;
    }
    return code;
}

// A GL enum's name: GL_ and capitals, digits and underscores. Extension names
// (GL_ARB_sampler_objects) have small letters; GL_VERSION_x_y says which
// header blocks were compiled; GL_GLEXT_... steers the headers.
bool IsGLEnumName(const std::string& name) {
    if (name.compare(0, 3, "GL_") != 0 || name.size() == 3 || name.compare(0, 9, "GL_GLEXT_") == 0) return false;
    for (const char c : name)
        if (std::islower(static_cast<unsigned char>(c))) return false;
    int x = 0, y = 0;
    char rest = 0;
    return std::sscanf(name.c_str(), "GL_VERSION_%d_%d%c", &x, &y, &rest) != 2;
}

// The GL enums named in the code of a source file, leaving out names the
// file defines itself (an include guard, a constant of its own).
Names EnumsNamed(const std::string& text) {
    const std::string code = CodeOnly(text);
    Names names, defined;
    for (size_t at = code.find("GL_"); at != std::string::npos; at = code.find("GL_", at + 1)) {
        if (at > 0 && IdentifierChar(code[at - 1])) continue;
        const std::string name = IdentifierAt(code, at);
        if (IsGLEnumName(name)) names.insert(name);
    }
    std::istringstream lines(code);
    for (std::string line, word; std::getline(lines, line);) {
        std::istringstream words(line);
        if (words >> word && word == "#define" && words >> word) defined.insert(IdentifierAt(word, 0));
    }
    for (const std::string& name : defined) names.erase(name);
    return names;
}

// The plugin's source and header files, relative to the checkout: those in
// the folders its libraries are built from (tests/CMakeLists.txt).
std::vector<std::string> PluginSources() {
    std::vector<std::string> files;
    std::istringstream folders(VQ_PLUGIN_FOLDERS);
    for (std::string folder; folders >> folder;)
        for (const auto& entry : std::filesystem::directory_iterator(VQ_SOURCE_DIR "/" + folder)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
                files.push_back(folder + "/" + entry.path().filename().string());
        }
    return files;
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
// their loads in the disassembly (objdump -d, which reads a Windows DLL as
// well), outside GLEW's own functions (whose names all start glew, _glew,
// glxew or wglew), which set every pointer GLEW knows. MinGW loads a pointer
// through .refptr.__glewName, as GLEW's variables might live in another DLL.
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
                       function.compare(0, 5, "glxew") == 0 || function.compare(0, 5, "wglew") == 0;
            continue;
        }
        if (glewsOwn) continue;
        for (const std::string pointer : {"<__glew", "<.refptr.__glew"}) {
            const size_t at = line.find(pointer);
            if (at != std::string::npos) names.insert("gl" + IdentifierAt(line, at + pointer.size()));
        }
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

// A Windows DLL imports its GL 1.0 and 1.1 functions from opengl32.dll. In
// the import tables objdump -p prints, each "DLL Name:" line is followed by
// one "<address> <hint> <name>" line an import, up to a blank line.
Names DLLImports(const std::string& privateHeaders) {
    Names names;
    std::istringstream in(privateHeaders);
    std::string line;
    bool imports = false;
    while (std::getline(in, line)) {
        if (line.find("DLL Name:") != std::string::npos) {
            imports = true;
            continue;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) imports = false;
        std::istringstream fields(line);
        std::string address, hint, name;
        if (imports && fields >> address >> hint >> name && IsGLFunction(name)) names.insert(name);
    }
    return names;
}

// What `binary` calls (the GLEW pointers it loads, `called`, and the GL
// functions it imports, `imported`) holds every function of the loader's
// list and nothing beyond 4.1.
void CheckCalls(const std::string& binary, Names called, const Names& imported) {
    ASSERT_FALSE(imported.empty()) << "no GL import found in " << binary;
    called.insert(imported.begin(), imported.end());
    // The loader's list is in the library too: one missing means the scan
    // missed it (a stripped library, say), not that the plugin is clean.
    Names unseen;
    for (const std::string& name : LoaderList())
        if (!called.count(name)) unseen.insert(name);
    ASSERT_EQ(Joined(unseen), "") << "listed by the loader but not found in " << binary;
    EXPECT_EQ(Joined(Beyond41(called)), "") << "called by " << binary << " but not in OpenGL 4.1 core";
}

// The functions' list, then the enums' (GL_...).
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
        {"GL_TEXTURE_2D", true},                 // 1.0
        {"GL_VERSION", true},                    // 1.0, an enum despite its name
        {"GL_TEXTURE_BINDING_2D", true},         // 1.1
        {"GL_CLAMP_TO_EDGE", true},              // 1.2
        {"GL_RGBA16F", true},                    // 3.0
        {"GL_TIMESTAMP", true},                  // 3.3
        {"GL_PROGRAM_SEPARABLE", true},          // 4.1, the last block taken
        {"GL_TEXTURE_IMMUTABLE_FORMAT", false},  // 4.2, the first block left out
        {"GL_COMPUTE_SHADER", false},            // 4.3
        {"GL_CONTEXT_LOST", false},              // 4.5
        {"GL_LIGHTING", false},                  // compatibility profile only
        {"GL_COMPLETION_STATUS_KHR", false},     // an extension's alone
        {"GL_VERSION_4_1", false},               // the block's own name
    };
    for (const auto& c : cases) {
        const Names& list = std::string(c.name).compare(0, 3, "GL_") == 0 ? Core41().enums : Core41().functions;
        EXPECT_EQ(list.count(c.name) == 1, c.in41) << c.name;
    }
}

TEST(GLVersion, SourceScanTakesOnlyEnumsInCode) {
    const struct {
        const char* code;
        const char* enums;
    } cases[] = {
        {"glEnable(GL_BLEND); glDisable(GL_DEPTH_TEST);", "GL_BLEND GL_DEPTH_TEST"},
        {"f(GL_RGBA8); // not GL_RGBA16F\n/* nor\nGL_R8 */ g(GL_RG8);", "GL_RG8 GL_RGBA8"},
        {"Log(\"GL_INVALID_ENUM \\\" GL_R8\"); q = '\"'; x = 1'000 + GL_NONE;", "GL_NONE"},
        {"s = R\"x(GL_R8 \")\" GL_RG8)x\"; f(GL_RED);", "GL_RED"},
        {"#ifndef GL_WRAPPER_H\n#define GL_WRAPPER_H\n#define MY_FORMAT GL_RGBA8", "GL_RGBA8"},
        {"#if defined(GL_VERSION_4_3) || GL_ARB_sampler_objects || GL_GLEXT_VERSION\nGL_VERSION", "GL_VERSION"},
        {"VQ_GL_TIMESTAMP; glGetString(GL_VERSION);", "GL_VERSION"},
    };
    for (const auto& c : cases) EXPECT_EQ(Joined(EnumsNamed(c.code)), c.enums) << c.code;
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
    CheckCalls(VQ_PLUGIN_PATH, GlewPointersUsed(disassembly), GLImports(undefinedSymbols));
}

// The DLL is cross-built by scripts/windows/test-windows.sh, which runs this
// test with its path in VQ_WINDOWS_PLUGIN; the Linux build has none to check.
TEST(GLVersion, EveryGLFunctionTheWindowsDLLCallsIsWithin41) {
    const char* dll = std::getenv("VQ_WINDOWS_PLUGIN");
    if (!dll || !*dll)
        GTEST_SKIP() << "no Windows DLL given: VQ_WINDOWS_PLUGIN names one (scripts/windows/test-windows.sh)";
    std::string error;
    const std::string disassembly = ToolOutput("objdump -d --no-show-raw-insn", dll, &error);
    const std::string privateHeaders = ToolOutput("objdump -p", dll, &error);
    ASSERT_EQ(error, "");
    CheckCalls(dll, GlewPointersUsed(disassembly), DLLImports(privateHeaders));
}

TEST(GLVersion, EveryGLEnumThePluginPassesIsWithin41) {
    // Each name beyond 4.1 with the files that pass it.
    std::map<std::string, Names> beyond;
    Names passed;
    for (const std::string& file : PluginSources())
        for (const std::string& name : EnumsNamed(ReadText(VQ_SOURCE_DIR "/" + file))) {
            passed.insert(name);
            if (!Core41().enums.count(name)) beyond[name].insert(file);
        }
    ASSERT_FALSE(passed.empty()) << "no GL enum found in the plugin's folders: " << VQ_PLUGIN_FOLDERS;
    std::string offenders;
    for (const auto& [name, files] : beyond)
        offenders += (offenders.empty() ? "" : ", ") + name + " (" + Joined(files) + ")";
    EXPECT_EQ(offenders, "") << "passed by the plugin but not in OpenGL 4.1 core";
}

}  // namespace
