// Body physics: the optical-flow velocity and the damped spring that the
// effect rides, and the inertia low-pass for large outputs.
#include <GL/glew.h>

#include <algorithm>

#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/PassScope.h"

using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::PassTextures;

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

void DrawIn(const pipeline::TexelRect& rect, const ffglex::ScreenQuad& quad) {
    if (rect.empty()) return;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    quad.Draw();
}

}  // namespace

GLuint FXBase::DrawPhysics(const FrameValues& frame, GLuint maskField, float inertia) {
    const pipeline::PingPong<ffglex::RenderTarget> body = BodyState();
    const pipeline::PingPong<ffglex::RenderTarget> spring = SpringState();
    {
        OffscreenPass pass(physDiffTarget, physDiffProgram);
        PassTextures textures(physDiffProgram, {{"fieldTex", maskField}, {"physVTex", spring.newest().texture()}});
        quad.Draw();
    }
    {
        // One step from last frame's entries into both halves of the new state.
        const ffglex::TwoTargetFramebuffer& target = PhysicsStep().scratch();
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        PassTextures textures({{"fieldTex", maskField},
                               {"physTex", body.newest().texture()},
                               {"physVTex", spring.newest().texture()},
                               {"diffTex", physDiffTarget.texture()}});
        const float warm = body.warm() ? 1.0f : 0.0f;
        // A program over the whole field finds each texel's point as every
        // field pass does: the fast one (the direct one for the reference),
        // then the direct one again over the edge strips.
        const pipeline::TexelRect whole{0, 0, target.width(), target.height()};
        ffglex::ShaderProgram& first = physicsReference ? physEdgeProgram : physProgram;
        {
            ffglex::ScopedShaderBinding program(first.GetGLID());
            textures.PointSamplers(first);
            SetStepUniforms(first, frame, frameDt, warm, inertia, false);
            DrawIn(whole, quad);
        }
        ffglex::ScopedShaderBinding program(physEdgeProgram.GetGLID());
        textures.PointSamplers(physEdgeProgram);
        SetStepUniforms(physEdgeProgram, frame, frameDt, warm, inertia, true);
        for (const pipeline::TexelRect& strip : pipeline::SplitFieldEdge(whole.width, whole.height, kEdgeBand).edge)
            DrawIn(strip, quad);
    }
    // The body and spring pairs and their framebuffers flip together.
    body.publish();
    return body.newest().texture();
}

GLuint FXBase::DrawInertiaLowPass(const FrameValues& frame, GLuint physicsField, float inertia) {
    // Without inertia the effect does not read the field; it keeps what it held.
    if (inertia > 0.0f && inertiaTarget.Exists() && inertiaProgram.IsReady()) {
        OffscreenPass pass(inertiaTarget, inertiaProgram);
        PassTextures textures(inertiaProgram, {{"physTex", physicsField}});
        // The ring must be round on screen, as the per-pixel filter's is.
        inertiaProgram.Set("aspYX", float(frame.host.height) / float(std::max(1, frame.host.width)));
        quad.Draw();
    }
    return inertiaTarget.texture();
}
