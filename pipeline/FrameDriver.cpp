// One frame of FXBase, top to bottom: history and reveal, the field passes,
// effect memory, the main pass, the blit and debris. Each pass's reads and
// writes show here: the fields and the memory textures pass from step to step.
#include <GL/glew.h>

#include "debris/DebrisMaterial.h"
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
    frame.maskMode = ValueOr(FrameParam::kMaskSource, 0.0f);
    if (ValueOr(FrameParam::kScope, 1.0f) < 0.5f) frame.maskMode = 2.0f;
    frame.lumaKey = ValueOr(FrameParam::kLumaKey, 0.12f);

    const ffglqs::Param* renderScale = FrameParamOf(FrameParam::kRenderScale);
    frame.renderScale = pipeline::RenderScale(renderScale != nullptr, renderScale ? renderScale->GetValue() : 0.0f,
                                              frame.host.width, frame.host.height);
    frame.scaled = pipeline::ScaleSize(frame.host.width, frame.host.height, frame.renderScale);
    frame.inertiaPre = pipeline::UseInertiaPrefilter(genericInertia, frame.scaled.width, frame.scaled.height);

    frame.edgeSmooth = ValueOr(FrameParam::kEdgeSmooth, 0.8f);
    frame.amin = 1.0f - pipeline::EdgeKeep(frame.edgeSmooth, frameDt);
    frame.revealRequested =
        motionReveal && ValueOr(FrameParam::kMotionMode, 0.0f) > 0.5f && ValueOr(FrameParam::kMotion, 1.0f) > 0.001f;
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

void FXBase::UpdateFrameInterval(double t) {
    frameDt = pipeline::FrameInterval(lastFrameTime, t);
    lastFrameTime = t;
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
    // Nothing can be drawn into an empty viewport; say so rather than succeed.
    if (frame.host.width <= 0 || frame.host.height <= 0) return ffgl::kFail;

    const int fieldRows = pipeline::FieldHeight(viewport().width, viewport().height, maxTextureSize);
    frame.fieldTexelX = 1.0f / float(pipeline::kFieldWidth);
    frame.fieldTexelY = 1.0f / float(fieldRows);
    if (!EnsureFieldTargets(pipeline::kFieldWidth, fieldRows)) return ffgl::kFail;

    ReadFrameSettings(frame);
    diagnostics::BeginPerfFrame(perfStats);
    BeginPassTimer(passTimers, Pass::kHistory);

    const bool scopeOn = ValueOr(FrameParam::kScope, 1.0f) >= 0.5f;
    if ((scopeOn && frame.edgeSmooth > 0.001f) || frame.revealRequested) {
        if (!historyActive) historyWarmup = revealWarmup = 2;
        if (frame.revealRequested && !revealActive) revealWarmup = 2;
        historyActive = true;
        revealActive = frame.revealRequested;
        DrawHistoryAndReveal(frame);
    } else {
        historyActive = revealActive = false;
    }

    BeginPassTimer(passTimers, Pass::kMask);
    pipeline::FieldTextures fields;
    fields.mask = DrawMaskField(frame);
    BeginPassTimer(passTimers, Pass::kMotion);
    if (motionEnabled) fields.motion = DrawMotionField(frame);
    UpdateFrameInterval(frame.hostTime);
    BeginPassTimer(passTimers, Pass::kPhysics);
    const float inertia = ValueOr(FrameParam::kInertia, 1.0f);
    fields.physics = DrawPhysics(frame, fields.mask, inertia);
    pipeline::MemoryTextures memory;
    if (frame.inertiaPre) memory.inertia = DrawInertiaLowPass(frame, fields.physics, inertia);
    pipeline::BindHostTarget(frame);
    AfterFieldPasses();

    BeginPassTimer(passTimers, Pass::kEcho);
    if (echoCount > 0) CaptureEcho(frame);
    BeginPassTimer(passTimers, Pass::kPre);
    if (preEnabled) memory.pre = DrawPrePass(frame, fields);
    BeginPassTimer(passTimers, Pass::kState);
    if (stateEnabled) memory.state = DrawStatePasses(frame, fields, memory.pre);
    // The trail as it stands, drawn this frame or kept from the last reveal.
    if (motionReveal) memory.reveal = RevealTrail().newest().texture();

    BeginPassTimer(passTimers, Pass::kMain);
    const float debrisAmount = ValueOr(FrameParam::kDebris, 0.0f);
    const int materialOption = pipeline::RoundHalfAway(ValueOr(FrameParam::kMaterial, 0.0f));
    const debris::DebrisMaterial& material =
        debris::MaterialPreset(debris::PresetForOption(materialOption, autoMaterial));
    const bool debrisActive = materialOption != 0 && debrisAmount > 0.001f &&
                              PrepareDebris(frame.scaled.width, frame.scaled.height, material.mShape, frame.host);
    const MainTarget target = ChooseMainTarget(frame, debrisActive);
    DrawMainPass(frame, fields, memory, target.offscreen);
    BeginPassTimer(passTimers, Pass::kBlit);
    if (target.blit) BlitScaled(frame, *target.offscreen);
    BeginPassTimer(passTimers, Pass::kDebrisSimulation);
    if (debrisActive) RunDebris(frame, fields, debrisAmount, material);

    // Hosts expect unit 0 active after every call.
    glActiveTexture(GL_TEXTURE0);
    diagnostics::EndPassTimerFrame(passTimers);
    diagnostics::EndPerfFrame(perfStats, frame.host.width, frame.host.height, frame.renderScale);
    return ffgl::kSuccess;
}
