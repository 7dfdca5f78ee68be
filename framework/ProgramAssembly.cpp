/*
 * Composes GLSL program texts by joining strings. The effect's main is renamed first, so that the
 * main() of the pass can be the entry point, and the pieces follow in an order that puts
 * declarations ahead of their use. Both side passes go through one helper, while the main program
 * adds feature defines and a replaced input coordinate. A separate scan gathers the uniform names
 * the framework's own texts declare.
 */
#include "framework/ProgramAssembly.h"

#include "framework/SafeMath.h"
#include "framework/glsl/Texts.h"
#include "sdk/FragmentHeader.h"

namespace framework {

namespace {

// Matched literally: a main written with other spacing is not found, and RenameMain then returns
// the text unchanged.
const char kMainSignature[] = "void main()";

std::string AssembleSidePass(const std::string& effectGlsl, const char* prelude, const char* passMain) {
    const std::string effect = RenameMain(effectGlsl, "fxUnusedMainQel");
    // The guarded maths stays outside the rewrite, or a built-in called inside a guarded function
    // would be redirected to the guarded version.
    return std::string(prelude) + kSafeMathGLSL + RewriteSafeMath(kCommonGLSL + effect + passMain);
}

// The name of each "uniform <type> <name>" declaration of `text`.
void AddUniformNames(const char* text, std::vector<std::string>& names) {
    const std::string glsl = text;
    const std::string keyword = "uniform ";
    // For "uniform float speed;" the type starts at 8, the name at 14 and the end is 19, which
    // yields "speed"; an array stops at its bracket.
    for (size_t at = glsl.find(keyword); at != std::string::npos; at = glsl.find(keyword, at + 1)) {
        const size_t type = at + keyword.size();
        const size_t name = glsl.find_first_not_of(' ', glsl.find(' ', type));
        const size_t end = glsl.find_first_of(" ;[=", name);
        // A failed search gives npos, which the searches after it pass on, so an incomplete
        // declaration ends the scan before substr is reached.
        if (name == std::string::npos || end == std::string::npos) break;
        names.push_back(glsl.substr(name, end - name));
    }
}

}  // namespace

std::vector<std::string> FrameworkUniformNames() {
    std::vector<std::string> names;
    for (const char* text : {ffglqs::kFragmentHeader, ffglqs::kEffectInputs, ffglqs::kEffectVertexShader,
                             static_cast<const char*>(kMainPrelude), static_cast<const char*>(kPrePrelude),
                             static_cast<const char*>(kStatePrelude), static_cast<const char*>(kCommonGLSL)})
        AddUniformNames(text, names);
    return names;
}

bool HandlesInertiaItself(const std::string& glsl) {
    return glsl.find("bodyVel") != std::string::npos || glsl.find("inertia") != std::string::npos;
}

std::string RenameMain(std::string glsl, const std::string& name) {
    const size_t position = glsl.find(kMainSignature);
    if (position != std::string::npos) glsl.replace(position, sizeof(kMainSignature) - 1, "void " + name + "()");
    return glsl;
}

std::string ReplaceInputCoordinate(std::string glsl) {
    size_t position = glsl.find("i_uv");
    while (position != std::string::npos) {
        glsl.replace(position, 4, "fxUV");
        position = glsl.find("i_uv", position + 4);
    }
    return glsl;
}

std::string DefineBlock(const MainFeatures& features) {
    auto digit = [](bool on) { return on ? "1" : "0"; };
    return std::string("#define FX_GENERIC_INERTIA ") + digit(features.genericInertia) + "\n#define FX_MAKE_3D " +
           digit(features.make3D) + "\n#define FX_MOTION_REVEAL " + digit(features.motionReveal) +
           "\n#define FX_BRAND " + digit(features.brand);
}

std::string AssembleMainProgram(const std::string& effectGlsl, const MainFeatures& features) {
    // Only the effect's text has its coordinate replaced; the common library and the wrapper keep
    // any i_uv they use.
    const std::string effect = ReplaceInputCoordinate(RenameMain(effectGlsl, "fxMainQel"));
    // The define block ends without a line break, so the prelude has to begin with one to stay off
    // the FX_BRAND line.
    return DefineBlock(features) + kMainPrelude + kSafeMathGLSL +
           RewriteSafeMath(kCommonGLSL + effect + kMainWrapper);
}

std::string AssemblePreProgram(const std::string& effectGlsl) {
    return AssembleSidePass(effectGlsl, kPrePrelude, kPreMain);
}

std::string AssembleStateProgram(const std::string& effectGlsl) {
    return AssembleSidePass(effectGlsl, kStatePrelude, kStateMain);
}

}  // namespace framework
