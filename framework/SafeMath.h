// Turns calls of GLSL built-ins that are undefined at their edges (pow of a
// negative base, sqrt and log of non-positive values, atan at the origin,
// normalize of a zero vector, smoothstep with equal edges) into calls of the
// guarded fx versions of the safe-maths library. Pure text work.
#pragma once

#include <string>

namespace framework {

// Replaces every call of `name` at an identifier boundary by `replacement`.
// A call is the name followed, past spaces and tabs only, by "(".
void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement);

// smoothstep, normalize, sqrt, pow, atan, log2, log, in that order. Running
// it on its own output changes nothing.
std::string RewriteSafeMath(std::string text);

}  // namespace framework
