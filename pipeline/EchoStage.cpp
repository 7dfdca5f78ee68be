// The echo ring of past input frames.
#include "pipeline/EchoStage.h"

#include <GL/glew.h>

#include <algorithm>

#include "pipeline/PassScope.h"

namespace pipeline {

// Setting the last capture negative makes the next CaptureEcho fill every slot, so remade targets
// are not read before they are written.
void EchoStage::Release() {
    programs.Release();
    targets.Release();
    echoCursor = 0;
    echoLastCapture = -1.0;
}

// Needs echoCount above 0, since the cursor wraps by it; FrameDriver::Render checks that before
// calling.
EchoFrames CaptureEcho(EchoStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    const PixelSize size = EchoSize(frame.host.width, frame.host.height, stage.echoScale);
    const double t = frame.hostTime;
    bool fillAll = false;
    if (!stage.Whole(size)) {
        stage.Make(size);
        fillAll = true;
    }
    // A first capture, a pause or time running backwards would leave frames
    // of another moment in the ring: refill it with this one.
    const double since = t - stage.echoLastCapture;
    if (stage.echoLastCapture < 0.0 || since < 0.0 || since > 1.5) fillAll = true;
    // Only the effect's Delay parameter is held to at least 0.02 s; echoDelay is used as it
    // stands.
    const double interval = frame.delay.present ? std::max(0.02, double(frame.delay.value)) : double(stage.echoDelay);
    ffglex::ShaderProgram& program = stage.echoCopyProgram;
    if (stage.echoWidth() > 0 && program.IsReady() && (fillAll || since >= interval)) {
        auto capture = [&](int slot) {
            OffscreenPass pass(stage.echoTargets[slot], program);
            PassTextures textures(program, {{"inputTexture", frame.Input()}});
            program.Set("maxUV", frame.maxU, frame.maxV);
            quad.Draw();
            stage.echoCaptureTime[slot] = t;
        };
        if (fillAll) {
            for (int slot = 0; slot < stage.echoCount; ++slot) capture(slot);
            // All slots now hold the same picture, so the ring can restart at any of them.
            stage.echoCursor = 0;
        } else {
            capture(stage.echoCursor);
            // The cursor now names the oldest slot, the next to be overwritten: with three slots,
            // writing slot 2 wraps it to 0.
            stage.echoCursor = (stage.echoCursor + 1) % stage.echoCount;
        }
        // Counted from this frame's time, not from when the capture fell due, so lateness adds to
        // the spacing: a 0.1 s delay met at 0.11 s is next due at 0.21 s.
        stage.echoLastCapture = t;
    }

    EchoFrames frames;
    if (stage.echoWidth() <= 0) return frames;
    // All four entries are filled even when fewer frames are kept, the spare ones with the oldest
    // frame.
    for (int i = 0; i < 4; ++i) {
        const int slot = EchoSlot(stage.echoCursor, stage.echoCount, i);
        frames.textures[i] = stage.echoTargets[slot].texture();
        frames.ages[i] = float(std::max(0.0, t - stage.echoCaptureTime[slot]));
    }
    frames.count = stage.echoCount;
    return frames;
}

}  // namespace pipeline
