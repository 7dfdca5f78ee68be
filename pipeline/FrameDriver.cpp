// One frame of FXBase, top to bottom: history and reveal, the field passes,
// effect memory, the main pass, the blit and debris. Each pass's reads and
// writes show here: the fields and the memory textures pass from step to step.
#include <GL/glew.h>

#include "debris/DebrisMaterial.h"
#include "debris/DebrisPasses.h"
#include "diagnostics/PassTiming.h"
#include "diagnostics/PerfLog.h"
#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/PassScope.h"
#include "sdk/TextureCheck.h"

using diagnostics::BeginPassTimer;
using diagnostics::Pass;
using pipeline::FrameValues;
using framework::names::FrameParam;

FrameValues FXBase::ReadFrameValues(const FFGLTextureStruct& input) const {
    FrameValues frame;
    frame.input = input;
    frame.maxU = float(input.Width) / float(input.HardwareWidth);
    frame.maxV = float(input.Height) / float(input.HardwareHeight);
    frame.hostTime = hostTime();
    return frame;
}

void FXBase::ReadFrameSettings(FrameValues& frame) const {
    auto setting = [this](FrameParam param) {
        const ffglqs::Param* found = FrameParamOf(param);
        return found ? pipeline::Setting{found->GetValue(), true} : pipeline::Setting{};
    };
    frame.scopeOn = ValueOr(FrameParam::kScope, 1.0f) >= 0.5f;
    frame.maskMode = frame.scopeOn ? ValueOr(FrameParam::kMaskSource, 0.0f) : 2.0f;
    frame.lumaKey = ValueOr(FrameParam::kLumaKey, 0.12f);

    const pipeline::Setting renderScale = setting(FrameParam::kRenderScale);
    frame.renderScale =
        pipeline::RenderScale(renderScale.present, renderScale.value, frame.host.width, frame.host.height);
    frame.scaled = pipeline::ScaleSize(frame.host.width, frame.host.height, frame.renderScale);
    frame.inertiaPre = pipeline::UseInertiaPrefilter(genericInertia, frame.scaled.width, frame.scaled.height);

    frame.edgeSmooth = ValueOr(FrameParam::kEdgeSmooth, 0.8f);
    frame.amin = 1.0f - pipeline::EdgeKeep(frame.edgeSmooth, frame.previousDt);
    frame.revealRequested =
        motionReveal && ValueOr(FrameParam::kMotionMode, 0.0f) > 0.5f && ValueOr(FrameParam::kMotion, 1.0f) > 0.001f;
    frame.motionSens = setting(FrameParam::kMotionSens);
    frame.motionDecay = setting(FrameParam::kMotionDecay);
    frame.inertia = ValueOr(FrameParam::kInertia, 1.0f);
    frame.delay = setting(FrameParam::kDelay);
    frame.debrisAmount = ValueOr(FrameParam::kDebris, 0.0f);
    frame.materialOption = pipeline::RoundHalfAway(ValueOr(FrameParam::kMaterial, 0.0f));
    frame.collide = ValueOr(FrameParam::kCollide, 1.0f);
    frame.ground = ValueOr(FrameParam::kGround, 1.0f);
}

// Every pass binds the input as a 2D texture: any other name (a rectangle or
// 3D texture, one deleted or never made) would raise a GL error in each of
// them. A handle deleted and made again under the same number after it was
// checked is not seen: that would take a query every frame.
bool FXBase::InputUsable(unsigned handle) {
    if (handle != 0 && handle == checkedInput) return true;
    const std::optional<ffglex::Texture2DShape> shape = ffglex::Query2DTexture(handle);
    if (!shape || shape->width < 1 || shape->height < 1) return false;
    checkedInput = handle;
    return true;
}

// The field targets are one size: the three field stages are made together,
// so none is left at another size after a partial failure.
bool FXBase::EnsureFieldTargets(int width, int height) {
    if (mask.Whole(width, height) && motion.Whole(width, height) && physics.Whole(width, height)) return true;
    if (!mask.Make(width, height) || !motion.Make(width, height) || !physics.Make(width, height)) return false;
    lastFrameTime = -1.0;
    return true;
}

FFResult FXBase::Render(ProcessOpenGLStruct* process) {
    if (!process || process->numInputTextures < 1 || !process->inputTextures || !process->inputTextures[0])
        return ffgl::kFail;
    const FFGLTextureStruct& input = *process->inputTextures[0];
    if (input.Width == 0 || input.Height == 0 || input.HardwareWidth == 0 || input.HardwareHeight == 0 ||
        !InputUsable(input.Handle))
        return ffgl::kFail;
    FrameValues frame = ReadFrameValues(input);
    // The host's bindings and viewport, handed back when the frame ends.
    const pipeline::HostFrameScope host;
    frame.host = host.viewport();
    frame.hostFramebuffer = host.drawFramebuffer();
    frame.samplers = {samplers.ForHostTexture(input.Handle), samplers.linear(), samplers.nearest()};
    // Nothing can be drawn into an empty viewport; say so rather than succeed.
    if (frame.host.width <= 0 || frame.host.height <= 0) return ffgl::kFail;

    const int fieldRows = pipeline::FieldHeight(viewport().width, viewport().height, maxTextureSize);
    frame.fieldTexelX = 1.0f / float(pipeline::kFieldWidth);
    frame.fieldTexelY = 1.0f / float(fieldRows);
    if (!EnsureFieldTargets(pipeline::kFieldWidth, fieldRows)) return ffgl::kFail;
    frame.previousDt = frameDt;
    frame.dt = pipeline::FrameInterval(lastFrameTime, frame.hostTime);
    frame.bars = barClock.Peek(barPhase());
    ReadFrameSettings(frame);
    frameDt = frame.dt;
    lastFrameTime = frame.hostTime;

    diagnostics::BeginPerfFrame(perfStats);
    BeginPassTimer(passTimers, Pass::kHistory);
    pipeline::MemoryTextures memory;
    if (history.SwitchOn(frame) && pipeline::DrawInputHistory(history, quad, frame)) {
        BeginPassTimer(passTimers, Pass::kReveal);
        memory.reveal = pipeline::DrawReveal(history, quad, frame);
    }

    BeginPassTimer(passTimers, Pass::kMask);
    pipeline::DrawMask(mask, quad, frame);
    BeginPassTimer(passTimers, Pass::kBlurs);
    pipeline::BlurMask(mask, quad, frame);
    BeginPassTimer(passTimers, Pass::kFieldHistory);
    pipeline::FieldTextures fields;
    fields.mask = pipeline::SmoothMask(mask, quad, frame);
    BeginPassTimer(passTimers, Pass::kMotion);
    if (motion.motionEnabled) fields.motion = pipeline::DrawMotionField(motion, quad, frame);
    BeginPassTimer(passTimers, Pass::kPhysics);
    fields.physics = pipeline::DrawPhysics(physics, quad, frame, fields.mask);
    if (frame.inertiaPre) memory.inertia = pipeline::DrawInertiaLowPass(physics, quad, frame, fields.physics);
    pipeline::BindHostTarget(frame);
    AfterFieldPasses();

    BeginPassTimer(passTimers, Pass::kEcho);
    if (echo.echoCount > 0) memory.echo = pipeline::CaptureEcho(echo, quad, frame);
    BeginPassTimer(passTimers, Pass::kPre);
    if (pre.preEnabled) memory.pre = DrawPrePass(pre, frame, fields);
    BeginPassTimer(passTimers, Pass::kState);
    if (state.stateEnabled) {
        memory.state = DrawStatePasses(state, frame, fields, memory.pre);
        memory.stateDt = state.stateDeltaTime;
    }
    // Without a reveal this frame the main pass reads the trail the last one left.
    if (motionReveal && !memory.reveal) memory.reveal = pipeline::KeptTrail(history);

    BeginPassTimer(passTimers, Pass::kMain);
    const debris::DebrisMaterial& material =
        debris::MaterialPreset(debris::PresetForOption(frame.materialOption, autoMaterial));
    const bool debrisActive =
        frame.materialOption != 0 && frame.debrisAmount > 0.001f &&
        debris::PrepareDebris(debris, frame.scaled.width, frame.scaled.height, material.mShape, frame.host);
    const pipeline::MainTarget target =
        pipeline::ChooseMainTarget(output, frame, debrisActive ? &debris.effectTarget->target : nullptr);
    DrawMainPass(frame, fields, memory, target.offscreen);
    BeginPassTimer(passTimers, Pass::kBlit);
    if (target.blit) pipeline::BlitScaled(output, quad, frame, *target.offscreen);
    BeginPassTimer(passTimers, Pass::kDebrisSimulation);
    if (debrisActive) {
        debris::SimulateDebris(debris, quad, frame, fields, material);
        BeginPassTimer(passTimers, Pass::kDebrisAtlas);
        debris::CaptureDebrisAtlas(debris, quad, frame);
        BeginPassTimer(passTimers, Pass::kDebrisTiles);
        debris::FindDebrisTiles(debris, quad, frame, material);
        BeginPassTimer(passTimers, Pass::kDebrisDraw);
        debris::DrawDebris(debris, quad, frame, material);
    }

    // Hosts expect unit 0 active after every call.
    glActiveTexture(GL_TEXTURE0);
    diagnostics::EndPassTimerFrame(passTimers);
    diagnostics::EndPerfFrame(perfStats, frame.host.width, frame.host.height, frame.renderScale);
    return ffgl::kSuccess;
}
