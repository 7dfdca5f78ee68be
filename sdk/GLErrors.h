// The GL error flag, drained. GL may hold several flags at once, one per kind
// of error, and glGetError hands them out one a call.
#pragma once

namespace ffglex {

// Reads every pending error; true when there was one. Also the check after an
// allocation: with the flag clear before it, an error now is the allocation's.
bool TakeGLErrors();

}  // namespace ffglex
