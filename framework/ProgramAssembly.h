// Builds the fragment texts of an effect's programs from its GLSL, once per
// instance at construction. Pure text work: no GL here.
#pragma once

#include <string>
#include <vector>

namespace framework {

// The four compile-time features of a main program.
struct MainFeatures {
    bool genericInertia = false;  // the wrapper rides the body's inertia
    bool make3D = false;          // the 3D studio stage
    bool motionReveal = false;    // motion reveal stage
    bool brand = false;           // brand overlay
};

// True when the effect rides the body itself: its text mentions "bodyVel"
// or "inertia" anywhere, comments included (case-sensitive).
bool HandlesInertiaItself(const std::string& glsl);

// Every uniform the framework declares in the programs built from an effect's
// text (the standard header, the effect inputs, the preludes and the common
// library): names an effect parameter may not take, since each parameter
// becomes a uniform of its own name.
std::vector<std::string> FrameworkUniformNames();

// Replaces the first "void main()" by "void <name>()"; later ones stay.
std::string RenameMain(std::string glsl, const std::string& name);

// Every "i_uv" becomes "fxUV": a plain substring rule, no identifier
// boundary, continuing just behind each replacement.
std::string ReplaceInputCoordinate(std::string glsl);

// "#define FX_GENERIC_INERTIA d" ... "#define FX_BRAND d", no final newline.
std::string DefineBlock(const MainFeatures& features);

// Define block, main prelude, guarded maths, then the common library, the
// transformed effect and the wrapper through the safe-math rewrite.
std::string AssembleMainProgram(const std::string& effectGlsl, const MainFeatures& features);

// Prelude, guarded maths, then the common library, the effect with its main
// renamed out of the way and the pass's own main, through the rewrite.
std::string AssemblePreProgram(const std::string& effectGlsl);
std::string AssembleStateProgram(const std::string& effectGlsl);

}  // namespace framework
