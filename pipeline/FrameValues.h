// Values computed once at the start of a frame and shared by its passes.
#pragma once

#include "pipeline/FrameMath.h"
#include "sdk/FFGLTypes.h"

namespace pipeline {

struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
};

struct FrameValues {
    FFGLTextureStruct input{};       // the first input texture
    float maxU = 1.0f, maxV = 1.0f;  // content extent inside the input texture
    float fieldTexelX = 1.0f / float(kFieldWidth), fieldTexelY = 1.0f / 16.0f;
    Viewport host;                   // the host's viewport as found
    unsigned hostFramebuffer = 0;    // the host's draw framebuffer as found
    float renderScale = 1.0f;
    ScaledSize scaled{16, 16, 16};
    bool inertiaPre = false;         // the inertia low-pass runs once at field size
    float maskMode = 0.0f;
    float lumaKey = 0.12f;
    float edgeSmooth = 0.8f;
    float amin = 1.0f;               // 1 − edgeKeep
    bool revealRequested = false;
    double hostTime = 0.0;
};

// This frame's field textures; motion is 0 when the motion pass does not run.
struct FieldTextures {
    unsigned mask = 0;
    unsigned motion = 0;
    unsigned physics = 0;
};

// The memory the main pass reads besides the fields, each 0 when absent: the
// motion reveal's trail, the inertia low-pass, the state and the pre-pass.
struct MemoryTextures {
    unsigned reveal = 0;
    unsigned inertia = 0;
    unsigned state = 0;
    unsigned pre = 0;
};

}  // namespace pipeline
