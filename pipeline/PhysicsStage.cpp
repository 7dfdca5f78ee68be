// Body physics: the optical-flow velocity and the damped spring that the
// effect rides, and the inertia low-pass for large outputs.
#include <GL/glew.h>

#include <algorithm>

#include "pipeline/FrameMath.h"
#include "pipeline/PassScope.h"
#include "pipeline/PhysicsStage.h"

namespace pipeline {
namespace {

// The flow window's filtered reads touch texels up to four from the centre,
// and the differences one beyond; nearer the edge than this some read is
// clamped, and only the program that differences the signal itself gives
// the same numbers there.
constexpr int kEdgeBand = 6;

void SetStepUniforms(ffglex::ShaderProgram& program, const FrameValues& frame, float dt, float warm, float inertia,
                     bool inStrips) {
    program.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    program.Set("dt", dt);
    program.Set("warm", warm);
    program.Set("inertia", inertia);
    program.Set("inStrip", inStrips ? 1 : 0);
}

void DrawIn(const TexelRect& rect, const ffglex::ScreenQuad& quad) {
    if (rect.empty()) return;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    quad.Draw();
}

}  // namespace

bool PhysicsStage::Whole(const PixelSize& size) const {
    return targets.Whole(size, TargetsUsed()) && physStepFramebuffers[0].Exists() && physStepFramebuffers[1].Exists();
}

bool PhysicsStage::Make(const PixelSize& size) {
    const bool made = targets.Make(size, TargetsUsed()) &&
                      physStepFramebuffers[0].Create(physVelTargets[0], physTargets[0]) &&
                      physStepFramebuffers[1].Create(physVelTargets[1], physTargets[1]);
    if (!made) {
        ReleaseTargets();
        return false;
    }
    physWarmup = 2;
    return true;
}

void PhysicsStage::ReleaseTargets() {
    for (ffglex::TwoTargetFramebuffer& framebuffer : physStepFramebuffers) framebuffer.Release();
    targets.Release();
}

void PhysicsStage::Release() {
    programs.Release();
    ReleaseTargets();
}

GLuint DrawPhysics(PhysicsStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame, GLuint maskField) {
    const PingPong<ffglex::RenderTarget> body = stage.BodyState();
    const PingPong<ffglex::RenderTarget> spring = stage.SpringState();
    ffglex::RenderTarget& physDiffTarget = stage.physDiffTarget;
    ffglex::ShaderProgram& physDiffProgram = stage.physDiffProgram;
    {
        OffscreenPass pass(physDiffTarget, physDiffProgram);
        PassTextures textures(physDiffProgram, {{"fieldTex", frame.Linear(maskField)},
                                                {"physVTex", frame.Linear(spring.newest().texture())}});
        quad.Draw();
    }
    {
        // One step from last frame's entries into both halves of the new state.
        const ffglex::TwoTargetFramebuffer& target = stage.PhysicsStep().scratch();
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        PassTextures textures({{"fieldTex", frame.Linear(maskField)},
                               {"physTex", frame.Linear(body.newest().texture())},
                               {"physVTex", frame.Linear(spring.newest().texture())},
                               {"diffTex", frame.Linear(physDiffTarget.texture())}});
        const float warm = body.warm() ? 1.0f : 0.0f;
        // A program over the whole field finds each texel's point as every
        // field pass does: the fast one (the direct one for the reference),
        // then the direct one again over the edge strips.
        const TexelRect whole{0, 0, target.width(), target.height()};
        ffglex::ShaderProgram& physEdgeProgram = stage.physEdgeProgram;
        ffglex::ShaderProgram& first = stage.physicsReference ? physEdgeProgram : stage.physProgram;
        {
            ffglex::ScopedShaderBinding program(first.GetGLID());
            textures.PointSamplers(first);
            SetStepUniforms(first, frame, frame.dt, warm, frame.inertia, false);
            DrawIn(whole, quad);
        }
        ffglex::ScopedShaderBinding program(physEdgeProgram.GetGLID());
        textures.PointSamplers(physEdgeProgram);
        SetStepUniforms(physEdgeProgram, frame, frame.dt, warm, frame.inertia, true);
        for (const pipeline::TexelRect& strip : SplitFieldEdge(whole.width, whole.height, kEdgeBand).edge)
            DrawIn(strip, quad);
    }
    // The body and spring pairs and their framebuffers flip together.
    body.publish();
    return body.newest().texture();
}

GLuint DrawInertiaLowPass(PhysicsStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                          GLuint physicsField) {
    ffglex::RenderTarget& inertiaTarget = stage.inertiaTarget;
    ffglex::ShaderProgram& inertiaProgram = stage.inertiaProgram;
    // Without inertia the effect does not read the field; it keeps what it held.
    if (frame.inertia > 0.0f && inertiaTarget.Exists() && inertiaProgram.IsReady()) {
        OffscreenPass pass(inertiaTarget, inertiaProgram);
        PassTextures textures(inertiaProgram, {{"physTex", frame.Linear(physicsField)}});
        // The ring must be round on screen, as the per-pixel filter's is.
        inertiaProgram.Set("aspYX", float(frame.host.height) / float(std::max(1, frame.host.width)));
        quad.Draw();
    }
    return inertiaTarget.texture();
}

}  // namespace pipeline
