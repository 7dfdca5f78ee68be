// Effect memory, which the shipping effect does not use, through small test
// effects driven in this process: the echo ring and its read order, the
// pre-pass with its size rule, and the state passes with their iterations,
// restarts and time step.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "host/core/InputTexture.h"
#include "support/TestEffects.h"

namespace {

using ffglhost::InputTexture;

class MemoryProbe : public vqtest::TestEffect {
public:
    using vqtest::TestEffect::FXBaseInternals;
    using FXBase::EnablePre;
    using FXBase::shader;

    void SetParam(const char* name, float value) { FindParam(name)->SetValue(value); }
    // A vec4 uniform of the main program as the last frame left it.
    std::vector<float> MainUniform(const char* name) const {
        std::vector<float> value(4, -1.0f);
        glGetUniformfv(shader.GetGLID(), glGetUniformLocation(shader.GetGLID(), name), value.data());
        return value;
    }
};

class PreProbe : public vqtest::ConfiguredEffect {
public:
    using ConfiguredEffect::ConfiguredEffect;
    using FXBase::EnablePre;
};

class EffectMemory : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

// Two echo frames captured every 0.5 s. The effect shows echo i of the input
// in channel i; each frame's input is a flat grey of its own, in a texture
// larger than the picture whose spare texels are magenta, which must never
// show.
TEST_F(EffectMemory, TheEchoRingReadsNewestFirstAndRefillsAfterAPauseOrAJumpBack) {
    vqtest::TestEffectSetup setup;
    setup.echo = 2;
    setup.delay = 0.5f;
    setup.glsl =
        "void main()\n{\n    vec2 uv = i_uv / maxUV;\n"
        "    vec4 frames = vec4( echoAt( 0, uv ).r, echoAt( 1, uv ).r, echoAt( 2, uv ).r, echoAt( 3, uv ).r );\n"
        "    fragColor = Level > 0.75 ? echoAge : frames;\n}\n";
    MemoryProbe effect(setup);
    constexpr int w = 64, h = 16;
    vqtest::DirectRun run(effect, w, h);
    ASSERT_TRUE(run.ready());

    struct Step {
        double t;
        int grey;
        int shown[4];    // grey of echo 0 to 3
        float ages[4];
    };
    const Step steps[] = {
        {0.00, 20, {20, 20, 20, 20}, {0.0f, 0.0f, 0.0f, 0.0f}},         // first frame fills both
        {0.25, 40, {20, 20, 20, 20}, {0.25f, 0.25f, 0.25f, 0.25f}},     // not due yet
        {0.50, 60, {60, 20, 20, 20}, {0.0f, 0.5f, 0.5f, 0.5f}},         // into slot 0
        {0.75, 80, {60, 20, 20, 20}, {0.25f, 0.75f, 0.75f, 0.75f}},
        {1.00, 100, {100, 60, 60, 60}, {0.0f, 0.5f, 0.5f, 0.5f}},       // into slot 1
        {1.50, 120, {120, 100, 100, 100}, {0.0f, 0.5f, 0.5f, 0.5f}},    // slot 0 again
        {3.25, 140, {140, 140, 140, 140}, {0.0f, 0.0f, 0.0f, 0.0f}},    // a pause over 1.5 s refills
        {3.00, 160, {160, 160, 160, 160}, {0.0f, 0.0f, 0.0f, 0.0f}},    // so does time going back
        {3.50, 180, {180, 160, 160, 160}, {0.0f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Step& step : steps) {
        // Smaller than the 32 × 8 echo frames, so their edges sample the
        // content's last texels.
        const std::vector<uint8_t> grey = vqtest::SolidPixels(20, 5, uint8_t(step.grey), 0, 0, 255);
        InputTexture input = InputTexture::Create(grey.data(), 20, 5, 32, 16);
        ASSERT_EQ(run.Frame(input.descriptor(), step.t), ffgl::kSuccess);
        input.Release();
        const std::vector<uint8_t> drawn = run.Output();
        for (size_t i = 0; i < drawn.size(); i += 4)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(int(drawn[i + size_t(k)]), step.shown[k], 1)
                    << "t " << step.t << ", echo " << k << ", pixel " << i / 4;
        const std::vector<float> ages = effect.MainUniform("echoAge");
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(ages[size_t(k)], step.ages[k], 1e-6f) << "t " << step.t << ", age " << k;
    }
    EXPECT_EQ(effect.echo.echoWidth(), 32);  // half the host viewport
    EXPECT_EQ(effect.echo.echoHeight(), 8);
}

TEST_F(EffectMemory, TheEchoIntervalIsDelayAtLeastAFiftiethOrElseTheEffectsOwn) {
    struct Case {
        const char* what;
        float delay;        // below 0: the effect has no Delay parameter
        double step;        // seconds between frames
        bool captured[5];   // per frame
    };
    const Case cases[] = {
        {"Delay 0 means 0.02 s", 0.0f, 1.0 / 64.0, {true, false, true, false, true}},
        {"Delay 0 at 1/32 s", 0.0f, 1.0 / 32.0, {true, true, true, true, true}},
        {"without Delay, 0.1 s", -1.0f, 1.0 / 16.0, {true, false, true, false, true}},
        {"without Delay at 1/8 s", -1.0f, 1.0 / 8.0, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        vqtest::TestEffectSetup setup;
        setup.echo = 1;
        setup.delay = c.delay;
        setup.glsl = "void main()\n{\n    fragColor = vec4( echoAge.x, 0.0, 0.0, 1.0 );\n}\n";
        vqtest::ConfiguredEffect effect(setup);
        vqtest::DirectRun run(effect, 120, 4);  // the smallest field: 480 × 16
        ASSERT_TRUE(run.ready());
        const std::vector<uint8_t> grey = vqtest::SolidPixels(8, 8, 90, 90, 90, 255);
        InputTexture input = InputTexture::Create(grey.data(), 8, 8);
        for (int frame = 0; frame < 5; ++frame) {
            const double t = frame * c.step;
            ASSERT_EQ(run.Frame(input.descriptor(), t), ffgl::kSuccess);
            // The newest frame is 0 s old when it was captured now, at least
            // 1/64 s (4 in 255) otherwise.
            EXPECT_EQ(run.Output()[0] == 0, c.captured[frame]) << c.what << ", frame " << frame;
        }
        input.Release();
    }
}

// The pre-pass draws fxPre at its own size, with the standard and parameter
// uniforms and the scaled output as `resolution`; the main pass reads it and
// shows, left, the pre-pass's `resolution` and width and, right, its height
// and a value only full floats keep (Level / 4096 above 1).
TEST_F(EffectMemory, ThePrePassDrawsAtItsSizeWithTheEffectsUniforms) {
    struct Case {
        const char* what;
        int w, h;
        float renderScale;  // Render_Scale option
        double budget;
        int fixedWidth, fixedHeight;
        int width, height;
        bool fullFloats;
        int resolution[2];
    };
    const Case cases[] = {
        {"full size below 720 lines", 64, 36, 1.0f, 1036800.0, 0, 0, 64, 36, false, {64, 36}},
        {"follows the scaled output", 64, 36, 3.0f, 1036800.0, 0, 0, 32, 18, false, {32, 18}},
        {"cut to the smallest budget", 160, 90, 1.0f, 1000.0, 0, 0, 85, 48, false, {160, 90}},
        {"a fixed size, in full floats", 64, 36, 1.0f, 1036800.0, 7, 5, 7, 5, true, {64, 36}},
    };
    for (const Case& c : cases) {
        vqtest::TestEffectSetup setup;
        setup.pre = true;
        setup.glsl =
            "vec4 fxPre( vec2 uv ) { return vec4( resolution, 1.0 / preTexel.x, 1.0 + Level / 4096.0 ); }\n"
            "void main()\n{\n    vec2 uv = i_uv / maxUV;\n    vec4 p = preAt( uv );\n"
            "    fragColor = uv.x < 0.5 ? vec4( p.xyz / 255.0, 1.0 )\n"
            "                           : vec4( 1.0 / preTexel.y / 255.0, ( p.w - 1.0 ) * 4096.0, 0.0, 1.0 );\n}\n";
        PreProbe effect(setup);
        effect.EnablePre(0.5f, c.budget, c.fixedWidth, c.fixedHeight);
        effect.FindParam("Render_Scale")->SetValue(c.renderScale);
        effect.FindParam("Level")->SetValue(0.25f);
        vqtest::DirectRun run(effect, c.w, c.h);
        ASSERT_TRUE(run.ready());
        const std::vector<uint8_t> grey = vqtest::SolidPixels(8, 8, 90, 90, 90, 255);
        InputTexture input = InputTexture::Create(grey.data(), 8, 8);
        ASSERT_EQ(run.Frame(input.descriptor(), 0.0), ffgl::kSuccess);
        input.Release();

        const std::vector<uint8_t> drawn = run.Output();
        const size_t right = size_t(c.w - 1) * 4;
        EXPECT_EQ(int(drawn[0]), c.resolution[0]) << c.what;
        EXPECT_EQ(int(drawn[1]), c.resolution[1]) << c.what;
        EXPECT_EQ(int(drawn[2]), c.width) << c.what;
        EXPECT_EQ(int(drawn[right]), c.height) << c.what;
        // Half floats round 1 + 1/16384 to 1; full floats keep it: Level 0.25 shows as 64.
        EXPECT_NEAR(int(drawn[right + 1]), c.fullFloats ? 64 : 0, 1) << c.what;
    }
}

// Two state passes a frame, each adding 1 to the memory, with the time step
// and the pass number kept alongside; the main pass shows, left, the count,
// its own stateDt and the pass number and, right, the step and `resolution`
// the state passes saw and the state's size.
TEST_F(EffectMemory, TheStatePassesIterateKeepTheirMemoryAndRestartAfterAPause) {
    vqtest::TestEffectSetup setup;
    setup.state = true;  // two iterations a frame
    setup.glsl =
        "vec4 fxState( vec2 uv ) { return vec4( stateCell( uv ).r + 1.0, stateDt, float( stateIter ), resolution.x ); }\n"
        "void main()\n{\n    vec2 uv = i_uv / maxUV;\n    vec4 s = stateAt( uv );\n"
        "    fragColor = uv.x < 0.5 ? vec4( s.r / 16.0, stateDt * 12.0, s.b, 1.0 )\n"
        "                           : vec4( s.g * 12.0, s.a / 255.0, 1.0 / stateTexel / 255.0 );\n}\n";
    vqtest::ConfiguredEffect effect(setup);
    constexpr int w = 64, h = 16;
    vqtest::DirectRun run(effect, w, h);
    ASSERT_TRUE(run.ready());

    struct Step {
        const char* what;
        double t;
        float count, dt;
    };
    const Step steps[] = {
        {"first frame", 0.0, 2, 1.0f / 60.0f},
        {"next frame", 1.0 / 32.0, 4, 1.0f / 32.0f},
        {"a very short step", 1.0 / 32.0 + 1.0 / 1024.0, 6, 1.0f / 240.0f},
        {"a long step", 0.5, 8, 1.0f / 15.0f},
        {"a pause over a second clears", 2.0, 2, 1.0f / 60.0f},
        {"time going back clears", 1.0, 2, 1.0f / 60.0f},
        {"and it counts on", 1.0625, 4, 0.0625f},
    };
    const std::vector<uint8_t> grey = vqtest::SolidPixels(8, 8, 90, 90, 90, 255);
    InputTexture input = InputTexture::Create(grey.data(), 8, 8);
    for (const Step& step : steps) {
        ASSERT_EQ(run.Frame(input.descriptor(), step.t), ffgl::kSuccess);
        const std::vector<uint8_t> drawn = run.Output();
        const size_t right = size_t(w - 1) * 4;
        const int dt = int(std::lround(step.dt * 12.0f * 255.0f));  // 1/15 s is 204: an unclamped step would show more
        EXPECT_NEAR(int(drawn[0]), std::lround(step.count / 16.0f * 255.0f), 1) << step.what;
        EXPECT_NEAR(int(drawn[1]), dt, 1) << step.what;
        EXPECT_EQ(int(drawn[2]), 255) << step.what << ": the last pass is number 1";
        EXPECT_NEAR(int(drawn[right]), dt, 1) << step.what << ": the step the state passes saw";
        EXPECT_EQ(int(drawn[right + 1]), w) << step.what << ": resolution is the host viewport";
        EXPECT_EQ(int(drawn[right + 2]), w) << step.what;
        EXPECT_EQ(int(drawn[right + 3]), h) << step.what;
    }
    input.Release();
}

}  // namespace
