// Body physics: the optical-flow velocity and the damped spring that the
// effect rides, and the inertia low-pass for large outputs.
#include <GL/glew.h>

#include <algorithm>

#include "framework/FXBase.h"
#include "pipeline/PassScope.h"

using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::UnitTexture;

void FXBase::DrawPhysics(const FrameValues& frame, float inertia) {
    const int newest = physIndex;
    // Both stages read only last frame's entries, so they take the same step;
    // each keeps one half of the new state.
    ffglex::RenderTarget* const stageTargets[2] = {&physVelTargets[newest ^ 1], &physTargets[newest ^ 1]};
    for (int stage = 0; stage < 2; ++stage) {
        OffscreenPass pass(*stageTargets[stage], physProgram);
        UnitTexture field(0, MaskField().texture());
        UnitTexture physics(1, physTargets[newest].texture());
        UnitTexture spring(2, physVelTargets[newest].texture());
        physProgram.Set("fieldTex", 0);
        physProgram.Set("physTex", 1);
        physProgram.Set("physVTex", 2);
        physProgram.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
        physProgram.Set("dt", frameDt);
        physProgram.Set("warm", physWarmup < 1 ? 1.0f : 0.0f);
        physProgram.Set("inertia", inertia);
        physProgram.Set("stage", float(stage));
        quad.Draw();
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
