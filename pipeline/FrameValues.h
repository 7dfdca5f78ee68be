// Values computed once at the start of a frame and shared by its passes.
#pragma once

#include "pipeline/FrameMath.h"
#include "sdk/EffectUniforms.h"
#include "sdk/FFGLTypes.h"
#include "sdk/Params.h"

namespace pipeline {

struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
};

// A texture and the sampler object it is read through.
struct TextureRead {
    unsigned texture = 0;
    unsigned sampler = 0;
};

// The sampler objects of a frame: the input's, as the host set it up (0 for
// the texture's own parameters), and the plugin's own for its targets.
struct FrameSamplers {
    unsigned input = 0;
    unsigned linear = 0;
    unsigned nearest = 0;
};

// A parameter as the frame read it: absent when the effect has none of that
// name, and then each pass takes its own fallback.
struct Setting {
    float value = 0.0f;
    bool present = false;
    float Or(float fallback) const { return present ? value : fallback; }
};

// What the effect hands each frame besides its programs: its switches, and
// every parameter the frame reads, each read once with its fallback taken.
// The passes read no parameter themselves.
struct FrameSettings {
    bool motionReveal = false;    // the main program reveals motion: the trail is kept for it
    bool genericInertia = false;  // the main program rides the body with inertia
    int autoMaterial = 0;         // the debris preset Material "Auto" picks
    float maskMode = 0.0f;
    float lumaKey = 0.12f;
    bool scopeOn = true;
    Setting renderScaleOption;    // Render_Scale; absent: picked from the output size
    float edgeSmooth = 0.8f;
    bool revealRequested = false;
    Setting motionSens, motionDecay;  // the motion field and the reveal fall back differently
    float inertia = 1.0f;
    Setting delay;
    float debrisAmount = 0.0f;
    int materialOption = 0;
    float collide = 1.0f;
    float ground = 1.0f;
};

// Everything a frame's passes share, computed once at its top: the effect's
// settings, the input, the sizes and the clock. The passes take what they
// need from here.
struct FrameValues : FrameSettings {
    FFGLTextureStruct input{};       // the first input texture
    FrameSamplers samplers;
    float maxU = 1.0f, maxV = 1.0f;  // content extent inside the input texture
    float fieldTexelX = 1.0f / float(kFieldWidth), fieldTexelY = 1.0f / 16.0f;
    Viewport host;                   // the host's viewport as found
    unsigned hostFramebuffer = 0;    // the host's draw framebuffer as found
    // The viewport the host last announced (at instantiation or its last
    // resize), which may differ from the one it binds: the fields follow its
    // aspect, and it is the main program's `resolution` on the host's
    // framebuffer.
    FFGLViewportStruct announced{};
    float renderScale = 1.0f;
    ScaledSize scaled{16, 16, 16};
    bool inertiaPre = false;         // the inertia low-pass runs once at field size
    double hostTime = 0.0;
    // The motion field and the reveal decay by the step that led to the last
    // frame, physics and debris move by this frame's: the frame's step order.
    float previousDt = 1.0f / 60.0f;
    float dt = 1.0f / 60.0f;
    float amin = 1.0f;               // 1 − edgeKeep, by the last frame's step
    float bars = 0.0f;               // beatClock before this frame's bar wrap is counted
    // What the programs built from the effect's text are sent besides their
    // textures: the standard uniforms and every parameter.
    ffglqs::DefaultUniforms clock;
    const ffglqs::ParamVector* params = nullptr;

    TextureRead Input() const { return {input.Handle, samplers.input}; }
    TextureRead Linear(unsigned texture) const { return {texture, samplers.linear}; }
    TextureRead Nearest(unsigned texture) const { return {texture, samplers.nearest}; }
};

// This frame's field textures; motion is 0 when the motion pass does not run.
struct FieldTextures {
    unsigned mask = 0;
    unsigned motion = 0;
    unsigned physics = 0;
};

// A target's texture and size; texture 0 and 0 × 0 when there is none.
struct SizedTexture {
    unsigned texture = 0;
    int width = 0, height = 0;
};

// The echo ring as the programs read it, newest first, with each frame's age
// in seconds; count 0 when there is no ring.
struct EchoFrames {
    unsigned textures[4] = {};
    float ages[4] = {};
    int count = 0;
};

// The state memory and the step it last took (sent as stateDt); texture 0
// and 0 × 0 when there is none.
struct StateTexture {
    unsigned texture = 0;
    int width = 0, height = 0;
    float stateDt = 1.0f / 60.0f;
};

// The memory the main pass reads besides the fields, each 0 when absent: the
// motion reveal's trail, the inertia low-pass, the echo ring, the pre-pass
// and the state.
struct MemoryTextures {
    unsigned reveal = 0;
    unsigned inertia = 0;
    EchoFrames echo;
    SizedTexture pre;
    StateTexture state;
};

}  // namespace pipeline
