// GLSL texts of the frame's passes, one .glsl file each in this folder,
// compiled in byte for byte (see cmake/EmbedTexts.cmake).
#pragma once

#include <string>

extern const char kFullscreenVS[];    // positions and uv of the screen quad
extern const char kInputReadGLSL[];   // the input read within the picture; before the three that read it
extern const char kMaskFS[];          // mask and luma at field resolution; no version line
extern const char kMaskBlurFS[];      // one axis of the two mask blurs
extern const char kFieldHistoryFS[];  // the mask field smoothed over time
extern const char kHistoryInputFS[];  // the input smoothed over time, full size
extern const char kRevealFS[];        // where the smoothed input moves
extern const char kMotionFS[];        // luma change and its trail, field size; no version line
extern const char kPhysGradFS[];      // the flow solve's signal differences per texel
extern const char kPhysFS[];          // body velocity and the inertial spring; no version line
extern const char kInertiaFS[];       // the spring's displacement low-passed
extern const char kCopyInputFS[];     // the input's content area, for echoes; no version line
extern const char kBlitFS[];          // reduced picture stretched to the host

// A fragment text for texts without a version line: the version, then
// `defines` (whole lines), then the texts in order. Joined at set-up only.
std::string VersionedText(const std::string& defines, const char* first, const char* second = "");
