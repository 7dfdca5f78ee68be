// The framework's GLSL texts. Each lives in a .glsl file of this folder and is
// compiled in byte for byte (see cmake/EmbedTexts.cmake).
#pragma once

extern const char kSafeMathGLSL[];   // guarded maths; put in front, never rewritten
extern const char kCommonGLSL[];     // the common library, relief lighting included
extern const char kMainPrelude[];    // globals and inputs of the main program
extern const char kMainWrapper[];    // the main program's main()
extern const char kPrePrelude[];     // globals of the pre-pass program
extern const char kPreMain[];        // the pre-pass program's main()
extern const char kStatePrelude[];   // globals of the state program
extern const char kStateMain[];      // the state program's main()
