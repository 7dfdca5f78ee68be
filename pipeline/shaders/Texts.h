// GLSL texts of the frame's passes, one .glsl file each in this folder,
// compiled in byte for byte (see cmake/EmbedTexts.cmake).
#pragma once

extern const char kFullscreenVS[];    // positions and uv of the screen quad
extern const char kMaskFS[];          // mask and luma at field resolution
extern const char kMaskBlurFS[];      // one axis of the two mask blurs
extern const char kFieldHistoryFS[];  // the mask field smoothed over time
extern const char kHistoryInputFS[];  // the input smoothed over time, full size
extern const char kRevealFS[];        // where the smoothed input moves
extern const char kMotionFS[];        // luma change and its trail, field size
extern const char kPhysFS[];          // body velocity and the inertial spring
extern const char kInertiaFS[];       // the spring's displacement low-passed
extern const char kCopyInputFS[];     // the input's content area, for echoes
extern const char kBlitFS[];          // reduced picture stretched to the host
