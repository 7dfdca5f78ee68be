// GLSL texts of the frame's passes, one .glsl file each in this folder,
// compiled in byte for byte (see cmake/EmbedTexts.cmake).
#pragma once

extern const char kFullscreenVS[];    // positions and uv of the screen quad
extern const char kMaskFS[];          // mask and luma at field resolution
extern const char kMaskBlurFS[];      // one axis of the two mask blurs
extern const char kFieldHistoryFS[];  // the mask field smoothed over time
extern const char kBlitFS[];          // reduced picture stretched to the host
