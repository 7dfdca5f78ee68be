// One frame, top to bottom: history and reveal, the field passes, effect
// memory, the main pass, the blit and debris. Each pass's reads and writes
// show here: the fields and the memory textures pass from step to step.
#include "pipeline/FrameDriver.h"

#include <GL/glew.h>

#include <optional>

#include "debris/DebrisMaterial.h"
#include "debris/DebrisPasses.h"
#include "diagnostics/PerfLog.h"
#include "pipeline/PassScope.h"
#include "sdk/TextureCheck.h"

namespace pipeline {
namespace {

using diagnostics::BeginPassTimer;
using diagnostics::Pass;

// The sizes the settings and the host's viewport give: the render scale, the
// scaled picture and whether the inertia low-pass runs at field size.
void ScaleFrame(FrameValues& frame) {
    const Setting option = frame.renderScaleOption;
    frame.renderScale = RenderScale(option.present, option.value, frame.host.width, frame.host.height);
    frame.scaled = ScaleSize(frame.host.width, frame.host.height, frame.renderScale);
    frame.inertiaPre = UseInertiaPrefilter(frame.genericInertia, frame.scaled.width, frame.scaled.height);
}

}  // namespace

bool FrameDriver::Init(const std::string& effectVertex, const ffglqs::ParamVector& params) {
    // A constant of the context: read once, not every frame.
    GLint largestTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
    maxTextureSize = largestTexture;
    if (!samplers.Create()) return false;
    // Started together and finished in order; programs of optional passes
    // compile on their first frame instead.
    ProgramBatch batch;
    history.StartPrograms(batch);
    mask.StartPrograms(batch);
    motion.StartPrograms(batch);
    physics.StartPrograms(batch);
    echo.StartPrograms(batch);
    pre.StartPrograms(batch, effectVertex, params);
    state.StartPrograms(batch, effectVertex, params);
    return batch.Finish();
}

void FrameDriver::Clean() {
    history.Release();
    mask.Release();
    motion.Release();
    physics.Release();
    echo.Release();
    pre.Release();
    state.Release();
    output.Release();
    debris.Release();
    samplers.Release();
    diagnostics::ReleasePerfQueries(perfStats);
    diagnostics::ReleasePassTimers(passTimers);
    checkedInput = 0;
}

const FFGLTextureStruct* FrameDriver::UsableInput(const ProcessOpenGLStruct* process) {
    if (!process || process->numInputTextures < 1 || !process->inputTextures || !process->inputTextures[0])
        return nullptr;
    const FFGLTextureStruct* input = process->inputTextures[0];
    if (input->Width == 0 || input->Height == 0 || input->HardwareWidth == 0 || input->HardwareHeight == 0 ||
        !InputUsable(input->Handle))
        return nullptr;
    return input;
}

// Every pass binds the input as a 2D texture: any other name (a rectangle or
// 3D texture, one deleted or never made) would raise a GL error in each of
// them. A handle deleted and made again under the same number after it was
// checked is not seen: that would take a query every frame.
bool FrameDriver::InputUsable(unsigned handle) {
    if (handle != 0 && handle == checkedInput) return true;
    const std::optional<ffglex::Texture2DShape> shape = ffglex::Query2DTexture(handle);
    if (!shape || shape->width < 1 || shape->height < 1) return false;
    checkedInput = handle;
    return true;
}

FrameValues FrameDriver::StartFrame(const FFGLTextureStruct& input, const EffectFrame& effect, const Viewport& host,
                                    unsigned hostFramebuffer) {
    FrameValues frame;
    static_cast<FrameSettings&>(frame) = effect.settings;
    frame.input = input;
    frame.maxU = float(input.Width) / float(input.HardwareWidth);
    frame.maxV = float(input.Height) / float(input.HardwareHeight);
    frame.hostTime = effect.hostTime;
    frame.host = host;
    frame.hostFramebuffer = hostFramebuffer;
    frame.samplers = {samplers.ForHostTexture(input.Handle), samplers.linear(), samplers.nearest()};
    frame.announced = effect.announced;
    frame.clock = effect.clock;
    frame.params = &effect.params;
    return frame;
}

// The field targets are one size: the three field stages are made together,
// so none is left at another size after a partial failure.
bool FrameDriver::EnsureFieldTargets(const PixelSize& field) {
    if (mask.Whole(field) && motion.Whole(field) && physics.Whole(field)) return true;
    if (!mask.Make(field) || !motion.Make(field) || !physics.Make(field)) return false;
    lastFrameTime = -1.0;
    return true;
}

void FrameDriver::StepClock(FrameValues& frame) {
    frame.previousDt = frameDt;
    frame.dt = FrameInterval(lastFrameTime, frame.hostTime);
    frame.amin = 1.0f - EdgeKeep(frame.edgeSmooth, frame.previousDt);
    frame.bars = barClock.Peek(frame.clock.phase);
    frameDt = frame.dt;
    lastFrameTime = frame.hostTime;
}

bool FrameDriver::Render(ProcessOpenGLStruct* process, const EffectFrame& effect, FrameHooks& hooks) {
    const FFGLTextureStruct* input = UsableInput(process);
    if (!input) return false;
    // The host's bindings and viewport, handed back when the frame ends.
    const HostFrameScope host;
    FrameValues frame = StartFrame(*input, effect, host.viewport(), host.drawFramebuffer());
    // Nothing can be drawn into an empty viewport; say so rather than succeed.
    if (frame.host.width <= 0 || frame.host.height <= 0) return false;
    const PixelSize field{kFieldWidth, FieldHeight(frame.announced.width, frame.announced.height, maxTextureSize)};
    frame.fieldTexelX = 1.0f / float(field.width);
    frame.fieldTexelY = 1.0f / float(field.height);
    if (!EnsureFieldTargets(field)) return false;
    StepClock(frame);
    ScaleFrame(frame);
    const ffglex::ScreenQuad& quad = effect.quad;

    diagnostics::BeginPerfFrame(perfStats);
    BeginPassTimer(passTimers, Pass::kHistory);
    MemoryTextures memory;
    if (history.SwitchOn(frame) && DrawInputHistory(history, quad, frame)) {
        BeginPassTimer(passTimers, Pass::kReveal);
        memory.reveal = DrawReveal(history, quad, frame);
    }

    BeginPassTimer(passTimers, Pass::kMask);
    const GLuint maskTexture = DrawMask(mask, quad, frame);
    BeginPassTimer(passTimers, Pass::kBlurs);
    const GLuint blurred = BlurMask(mask, quad, frame, maskTexture);
    BeginPassTimer(passTimers, Pass::kFieldHistory);
    FieldTextures fields;
    fields.mask = SmoothMask(mask, quad, frame, blurred);
    BeginPassTimer(passTimers, Pass::kMotion);
    if (motion.motionEnabled) fields.motion = DrawMotionField(motion, quad, frame);
    BeginPassTimer(passTimers, Pass::kPhysics);
    fields.physics = DrawPhysics(physics, quad, frame, fields.mask);
    if (frame.inertiaPre) memory.inertia = DrawInertiaLowPass(physics, quad, frame, fields.physics);
    BindHostTarget(frame);
    hooks.FieldPassesDone();

    BeginPassTimer(passTimers, Pass::kEcho);
    if (echo.echoCount > 0) memory.echo = CaptureEcho(echo, quad, frame);
    BeginPassTimer(passTimers, Pass::kPre);
    if (pre.preEnabled) memory.pre = DrawPrePass(pre, quad, frame, fields);
    BeginPassTimer(passTimers, Pass::kState);
    if (state.stateEnabled) memory.state = DrawStatePasses(state, quad, frame, fields, memory.pre);
    // Without a reveal this frame the main pass reads the trail the last one left.
    if (frame.motionReveal && !memory.reveal) memory.reveal = KeptTrail(history);

    BeginPassTimer(passTimers, Pass::kMain);
    const debris::DebrisMaterial& material =
        debris::MaterialPreset(debris::PresetForOption(frame.materialOption, frame.autoMaterial));
    const bool debrisReady = frame.materialOption != 0 && frame.debrisAmount > 0.001f &&
                             debris::PrepareDebris(debris, {frame.scaled.width, frame.scaled.height},
                                                   material.mShape, frame.host);
    const MainTarget target = ChooseMainTarget(output, frame, debrisReady);
    // The one place the bar clock advances: the main pass counts this frame's
    // wrap, the passes before it saw the count without it.
    const float beatClock = barClock.Advance(frame.clock.phase);
    DrawMainPass(effect.mainProgram, quad, frame, fields, memory, target, beatClock, hooks);
    BeginPassTimer(passTimers, Pass::kBlit);
    if (target.blit) BlitScaled(output, quad, frame, *target.offscreen);
    BeginPassTimer(passTimers, Pass::kDebrisSimulation);
    if (target.debris) {
        const GLuint picture = target.offscreen->texture();
        debris::SimulateDebris(debris, quad, frame, fields, picture, material);
        BeginPassTimer(passTimers, Pass::kDebrisAtlas);
        debris::CaptureDebrisAtlas(debris, quad, frame, picture);
        BeginPassTimer(passTimers, Pass::kDebrisTiles);
        debris::FindDebrisTiles(debris, quad, frame, material);
        BeginPassTimer(passTimers, Pass::kDebrisDraw);
        debris::DrawDebris(debris, quad, frame, picture, material);
    }

    // Hosts expect unit 0 active after every call.
    glActiveTexture(GL_TEXTURE0);
    diagnostics::EndPassTimerFrame(passTimers);
    diagnostics::EndPerfFrame(perfStats, frame.host.width, frame.host.height, frame.renderScale);
    return true;
}

}  // namespace pipeline
