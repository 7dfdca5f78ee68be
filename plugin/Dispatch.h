// The host's single entry: every FFGL function code answered from here.
#pragma once

#include "sdk/FFGLTypes.h"

namespace plugin {

// Never throws: anything that goes wrong answers FF_FAIL.
FFMixed Dispatch(FFUInt32 functionCode, FFMixed input, FFInstanceID instance) noexcept;

// Stores the host's log function; nothing calls it (logs go to the debugger
// output and standard output).
void StoreLogCallback(FFGLLogFunc log) noexcept;
FFGLLogFunc StoredLogCallback() noexcept;

}  // namespace plugin
