// Body physics: the optical-flow velocity and the damped spring that the
// effect rides, and the inertia low-pass for large outputs.
#include <GL/glew.h>

#include <algorithm>

#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/PassScope.h"

using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::UnitTexture;

namespace {

// The flow window's filtered reads touch texels up to four from the centre,
// and the differences one beyond; nearer the edge than this some read is
// clamped, and only the program that differences the signal itself gives
// the same numbers there.
constexpr int kEdgeBand = 6;

void SetStepUniforms(ffglex::ShaderProgram& program, const FrameValues& frame, float dt, float warm, float inertia,
                     bool inStrips) {
    program.Set("fieldTex", 0);
    program.Set("physTex", 1);
    program.Set("physVTex", 2);
    program.Set("diffTex", 3);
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

void FXBase::DrawPhysics(const FrameValues& frame, float inertia) {
    const int newest = physIndex;
    {
        OffscreenPass pass(physDiffTarget, physDiffProgram);
        UnitTexture field(0, MaskField().texture());
        UnitTexture spring(2, physVelTargets[newest].texture());
        physDiffProgram.Set("fieldTex", 0);
        physDiffProgram.Set("physVTex", 2);
        quad.Draw();
    }
    {
        // One step from last frame's entries into both halves of the new state.
        const ffglex::TwoTargetFramebuffer& target = physStepFramebuffers[newest ^ 1];
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        UnitTexture field(0, MaskField().texture());
        UnitTexture physics(1, physTargets[newest].texture());
        UnitTexture spring(2, physVelTargets[newest].texture());
        UnitTexture diffs(3, physDiffTarget.texture());
        const float warm = physWarmup < 1 ? 1.0f : 0.0f;
        // A program over the whole field finds each texel's point as every
        // field pass does: the fast one (the direct one for the reference),
        // then the direct one again over the edge strips.
        const pipeline::TexelRect whole{0, 0, target.width(), target.height()};
        ffglex::ShaderProgram& first = physicsReference ? physEdgeProgram : physProgram;
        {
            ffglex::ScopedShaderBinding program(first.GetGLID());
            SetStepUniforms(first, frame, frameDt, warm, inertia, false);
            DrawIn(whole, quad);
        }
        ffglex::ScopedShaderBinding program(physEdgeProgram.GetGLID());
        SetStepUniforms(physEdgeProgram, frame, frameDt, warm, inertia, true);
        for (const pipeline::TexelRect& strip : pipeline::SplitFieldEdge(whole.width, whole.height, kEdgeBand).edge)
            DrawIn(strip, quad);
    }
    pipeline::PublishPingPong(physIndex, physWarmup);

    if (!frame.inertiaPre || inertia <= 0.0f || !inertiaTarget.Exists() || !inertiaProgram.IsReady()) return;
    OffscreenPass pass(inertiaTarget, inertiaProgram);
    UnitTexture physics(0, physTargets[physIndex].texture());
    inertiaProgram.Set("physTex", 0);
    // The ring must be round on screen, as the per-pixel filter's is.
    inertiaProgram.Set("aspYX", float(frame.host.height) / float(std::max(1, frame.host.width)));
    quad.Draw();
}
