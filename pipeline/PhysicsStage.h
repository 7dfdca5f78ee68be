// Body physics: the optical-flow velocity and the damped spring the effect
// rides, at field size, and the inertia pre-filter that low-passes the
// spring's displacement once for outputs too large to filter per pixel.
#pragma once

#include <GL/glew.h>

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/ProgramBatch.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/StageTargets.h"
#include "pipeline/shaders/Texts.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"
#include "sdk/TwoTargetFramebuffer.h"

namespace pipeline {

struct PhysicsStage {
    bool inertiaEnabled = false;  // the main pass rides the body (genericInertia): the pre-filter is made
    ffglex::ShaderProgram physProgram;
    // The physics step in one draw: the signal's differences first, then both
    // halves of the state through one framebuffer per slot; the field's edge
    // band takes the program that differences the signal itself.
    ffglex::ShaderProgram physDiffProgram;
    ffglex::ShaderProgram physEdgeProgram;
    ffglex::ShaderProgram inertiaProgram;
    ffglex::RenderTarget physTargets[2];     // body velocity and displacement (physField)
    ffglex::RenderTarget physVelTargets[2];  // spring velocity and the previous mask signal
    ffglex::RenderTarget physDiffTarget;
    ffglex::TwoTargetFramebuffer physStepFramebuffers[2];  // slot i: physVelTargets[i], physTargets[i]
    ffglex::RenderTarget inertiaTarget;      // the low-passed displacement (inertiaField)
    int physIndex = 0;                       // both pairs and the framebuffers flip together on it
    int physWarmup = 0;
    bool physicsReference = false;  // the edge program over the whole field, the reference for tests
    // The state pairs are read before they are written: they start cleared.
    // The differences and the low-pass are written first every frame they
    // are read. The low-pass is last: it is made only for inertiaEnabled.
    StageTargets targets{{&physTargets[0], GL_RGBA16F, Contents::kCleared},
                         {&physVelTargets[0], GL_RGBA16F, Contents::kCleared},
                         {&physTargets[1], GL_RGBA16F, Contents::kCleared},
                         {&physVelTargets[1], GL_RGBA16F, Contents::kCleared},
                         {&physDiffTarget, GL_RGBA32F, Contents::kWrittenFirst},
                         {&inertiaTarget, GL_RGBA16F, Contents::kWrittenFirst}};
    StagePrograms programs{{{&physDiffProgram, "physics differences", kFullscreenVS, kPhysGradFS},
                            {&physProgram, "physics step", kFullscreenVS, VersionedText("", kPhysFS)},
                            {&physEdgeProgram, "physics step (edge)", kFullscreenVS,
                             VersionedText("#define DIRECT\n", kPhysFS)},
                            {&inertiaProgram, "inertia low-pass", kFullscreenVS, kInertiaFS, WhenMade::kAtInit,
                             [this] { return inertiaEnabled; }}}};

    void StartPrograms(ProgramBatch& batch) { programs.Start(batch); }
    bool Whole(const PixelSize& size) const;
    bool Make(const PixelSize& size);
    void Release();
    void ReleaseTargets();
    size_t TargetsUsed() const { return inertiaEnabled ? 6 : 5; }
    PingPong<ffglex::RenderTarget> BodyState() { return {physTargets, physIndex, &physWarmup}; }
    PingPong<ffglex::RenderTarget> SpringState() { return {physVelTargets, physIndex}; }
    PingPong<ffglex::TwoTargetFramebuffer> PhysicsStep() { return {physStepFramebuffers, physIndex}; }
};

// The mask field and last frame's state → the physics field, returned.
GLuint DrawPhysics(PhysicsStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame, GLuint maskField);
// The physics field → its inertia low-pass, returned (kept from an earlier
// frame when Inertia is 0).
GLuint DrawInertiaLowPass(PhysicsStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                          GLuint physicsField);

}  // namespace pipeline
