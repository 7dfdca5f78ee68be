// The motion field and the motion reveal, read back from the framework's own
// targets, and the reveal as the host sees it through the built plugin.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "MotionPictures.h"
#include "PluginSession.h"
#include "host/media/DemoClip.h"
#include "host/core/InputTexture.h"
#include "pipeline/FrameMath.h"
#include "support/TestEffects.h"

namespace {

using ffglhost::InputTexture;
using pipeline::kFieldWidth;
using vqtest::SquareScene;

constexpr int kWidth = 64, kHeight = 16;  // a 480 × 120 field
constexpr double kStep = 1.0 / 30.0;

class MotionProbe : public vqtest::TestEffect {
public:

    void SetParam(const char* name, float value) { FindParam(name)->SetValue(value); }
    // r trail, g raw motion, b luma, a 1 per field texel.
    std::vector<float> Motion() const {
        return vqtest::ReadTextureFloats(motion.motionTargets[motion.motionIndex].texture(), mask.fieldWidth(), mask.fieldHeight());
    }
    // r trail, g raw motion per history texel.
    std::vector<float> Reveal() const {
        return vqtest::ReadTextureFloats(history.revealTargets[history.revealIndex].texture(), history.historyWidth(), history.historyHeight());
    }
};

float At(const std::vector<float>& texels, int width, int x, int y, int channel) {
    return texels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(channel)];
}

// The field texel under the centre of input pixel (px, py).
float FieldUnderPixel(const std::vector<float>& field, int fieldHeight, float px, float py, int channel) {
    const int x = std::clamp(int((px + 0.5f) / kWidth * float(kFieldWidth)), 0, kFieldWidth - 1);
    const int y = std::clamp(int((py + 0.5f) / kHeight * float(fieldHeight)), 0, fieldHeight - 1);
    return At(field, kFieldWidth, x, y, channel);
}

float MaxOf(const std::vector<float>& texels, int channel) {
    float largest = 0.0f;
    for (size_t i = size_t(channel); i < texels.size(); i += 4) largest = std::max(largest, texels[i]);
    return largest;
}

class MotionField : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

TEST_F(MotionField, AStillPictureGivesNoMotionAndTheLumaOfItsContentOnly) {
    // Content 64 × 16 inside a 96 × 32 texture whose spare texels are
    // magenta: the field's edge texels must hold the content's luma.
    const std::vector<uint8_t> pixels = vqtest::DrawSquareScene({kWidth, kHeight, 60, 250, 20, 4, 8});
    InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight, 96, 32);
    MotionProbe effect;
    vqtest::DirectRun run(effect, kWidth, kHeight);
    ASSERT_TRUE(run.ready());
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(run.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        const std::vector<float> field = effect.Motion();
        EXPECT_EQ(MaxOf(field, 0), 0.0f) << "trail, frame " << frame;
        EXPECT_EQ(MaxOf(field, 1), 0.0f) << "raw motion, frame " << frame;
    }
    const std::vector<float> field = effect.Motion();
    const int h = effect.mask.fieldHeight();
    // The corner texels take exactly the corner pixels of the content.
    const float expectedCorner = pixels[(size_t(kHeight - 1) * kWidth + kWidth - 1) * 4] / 255.0f;
    EXPECT_NEAR(At(field, kFieldWidth, kFieldWidth - 1, h - 1, 2), expectedCorner, 2e-3f);
    EXPECT_NEAR(At(field, kFieldWidth, 0, 0, 2), pixels[0] / 255.0f, 2e-3f);
    input.Release();
}

TEST_F(MotionField, AMovingSquareMovesTheFieldWhereItMovedAndNowhereElse) {
    // An 8-pixel square moving 2 pixels right per frame: the 2-pixel strips
    // it uncovers and covers change, its inside and the background do not.
    MotionProbe effect;
    vqtest::DirectRun run(effect, kWidth, kHeight);
    ASSERT_TRUE(run.ready());
    SquareScene scene{kWidth, kHeight, 60, 250, 10, 4, 8};
    for (int frame = 0; frame < 8; ++frame) {
        scene.x = 10 + 2 * frame;
        const std::vector<uint8_t> pixels = vqtest::DrawSquareScene(scene);
        InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
        ASSERT_EQ(run.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        input.Release();
        if (frame < 2) continue;  // warm-up: nothing to compare against yet

        const std::vector<float> field = effect.Motion();
        const int h = effect.mask.fieldHeight();
        const float mid = 7.5f;  // a row through the middle of the square
        struct Probe {
            const char* what;
            float x, y;
            bool moving;
        };
        const Probe probes[] = {
            {"uncovered strip", float(scene.x - 1), mid, true},
            {"covered strip", float(scene.x + 7), mid, true},
            {"inside the square", float(scene.x + 3), mid, false},
            {"background ahead", float(scene.x + 12), mid, false},
            {"background behind", float(scene.x - 6), mid, false},
            {"background above", float(scene.x + 3), 14.0f, false},
        };
        for (const Probe& p : probes) {
            const float raw = FieldUnderPixel(field, h, p.x, p.y, 1);
            if (p.moving) {
                EXPECT_GT(raw, 0.99f) << p.what << ", frame " << frame;
            } else {
                EXPECT_EQ(raw, 0.0f) << p.what << ", frame " << frame;
            }
        }
        // From the second measured frame on, a trail stays behind where the
        // square was.
        if (frame > 2) {
            EXPECT_GT(FieldUnderPixel(field, h, float(scene.x - 3), mid, 0), 0.3f) << "frame " << frame;
        }
    }
}

TEST_F(MotionField, TheTrailDecaysToNothingOnceThePictureStandsStill) {
    MotionProbe effect;
    effect.SetParam("Motion_Decay", 0.8f);
    vqtest::DirectRun run(effect, kWidth, kHeight);
    ASSERT_TRUE(run.ready());
    SquareScene scene{kWidth, kHeight, 60, 250, 10, 4, 8};
    float previousTrail = 0.0f;
    for (int frame = 0; frame < 24; ++frame) {
        scene.x = 10 + 2 * std::min(frame, 5);  // moves for five frames, then rests
        const std::vector<uint8_t> pixels = vqtest::DrawSquareScene(scene);
        InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
        ASSERT_EQ(run.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        input.Release();
        const std::vector<float> field = effect.Motion();
        const float trail = MaxOf(field, 0);
        if (frame == 5) {
            EXPECT_GT(trail, 0.9f);
        }
        if (frame >= 7) {
            EXPECT_EQ(MaxOf(field, 1), 0.0f) << "raw motion at rest, frame " << frame;
            EXPECT_LT(trail, previousTrail) << "frame " << frame;
        }
        previousTrail = trail;
    }
    EXPECT_LT(previousTrail, 1e-3f);
}

// The motion field and the reveal map Motion_Sens to different thresholds
// (0.14 to 0.012 and 0.14 to 0.03). A flat grey picture steps from one level
// to another; the raw motion of that frame tells which side of the threshold
// the step lies.
TEST_F(MotionField, MotionSensSetsBothThresholds) {
    struct Case {
        float sens;
        int from, to;            // grey levels of 255
        float field, reveal;     // raw motion expected
    };
    const Case cases[] = {
        {0.0f, 100, 126, 0.0f, 0.0f},   // step 0.102: below 0.14 for both
        {0.0f, 100, 202, 1.0f, 1.0f},   // step 0.4: beyond 2.5 × 0.14 + 0.02
        {1.0f, 100, 102, 0.0f, 0.0f},   // step 0.008: below 0.012
        {1.0f, 100, 106, 0.22f, 0.0f},  // step 0.024: in the field's ramp, below the reveal's 0.03
        {1.0f, 100, 116, 1.0f, 1.0f},   // step 0.063: beyond 2.5 × 0.012 + 0.02 and 0.03
    };
    for (const Case& c : cases) {
        MotionProbe effect;
        effect.SetParam("Motion_Sens", c.sens);
        effect.SetParam("Motion_Mode", 1.0f);
        vqtest::DirectRun run(effect, kWidth, kHeight);
        ASSERT_TRUE(run.ready());
        for (int frame = 0; frame < 4; ++frame) {
            const uint8_t grey = uint8_t(frame < 3 ? c.from : c.to);
            const std::vector<uint8_t> pixels = vqtest::SolidPixels(kWidth, kHeight, grey, grey, grey, 255);
            InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
            ASSERT_EQ(run.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
            input.Release();
        }
        const std::vector<float> field = effect.Motion();
        const std::vector<float> reveal = effect.Reveal();
        EXPECT_NEAR(At(field, kFieldWidth, 240, 60, 1), c.field, 0.02f) << c.sens << ": " << c.from << " to " << c.to;
        EXPECT_NEAR(At(reveal, kWidth, 32, 8, 1), c.reveal, 1e-6f) << c.sens << ": " << c.from << " to " << c.to;
    }
}

// The reveal's raw motion is its definition exactly: over the demo clip's
// walking figure, every texel's count of the 3 x 3 neighbours (clamped to the
// edge) whose luma or alpha moved by the threshold or more between the last
// two history frames, through smoothstep(2.5, 5, n), as stored in 8 bits.
TEST_F(MotionField, TheRevealCountsExactlyTheChangedNeighbours) {
    constexpr int w = 96, h = 54;
    MotionProbe effect;
    effect.SetParam("Motion_Mode", 1.0f);
    effect.SetParam("Motion_Sens", 0.6f);
    const float thr = pipeline::RevealThreshold(0.6f);
    vqtest::DirectRun run(effect, w, h);
    ASSERT_TRUE(run.ready());
    int compared = 0, moving = 0;
    for (int frame = 0; frame < 8; ++frame) {
        const std::vector<uint8_t> pixels = ffglhost::RenderDemoFrame(w, h, 2.0 + frame * 0.1);
        InputTexture input = InputTexture::Create(pixels.data(), w, h);
        ASSERT_EQ(run.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        input.Release();
        if (frame < 3) continue;  // the warm-up
        const std::vector<float> cur =
            vqtest::ReadTextureFloats(effect.history.historyTargets[effect.history.historyIndex].texture(), w, h);
        const std::vector<float> prev =
            vqtest::ReadTextureFloats(effect.history.historyTargets[effect.history.historyIndex ^ 1].texture(), w, h);
        const std::vector<float> reveal = effect.Reveal();
        auto changed = [&](int x, int y) {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
            auto luma = [&](const std::vector<float>& t) {
                return 0.299f * At(t, w, x, y, 0) + 0.587f * At(t, w, x, y, 1) + 0.114f * At(t, w, x, y, 2);
            };
            const float alpha = std::abs(At(cur, w, x, y, 3) - At(prev, w, x, y, 3));
            const float d = std::max(std::abs(luma(cur) - luma(prev)), 0.8f * alpha);
            return d >= thr ? 1 : 0;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int n = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) n += changed(x + i, y + j);
                const float t = std::clamp((float(n) - 2.5f) / 2.5f, 0.0f, 1.0f);
                const float raw = t * t * (3.0f - 2.0f * t);
                ASSERT_NEAR(At(reveal, w, x, y, 1), raw, 0.5f / 255.0f + 1e-6f)
                    << "frame " << frame << ", texel " << x << ", " << y << ", " << n << " changed";
                ++compared;
                moving += n > 2;
            }
    }
    EXPECT_GT(moving, compared / 50) << "the clip moves enough to test the count";
}

// The reveal compares two history frames, so it has nothing to say for the
// first two frames after it is switched on, whatever moves; a trail left from
// before still fades through.
TEST_F(MotionField, TheRevealOutputsNoRawMotionForTwoFramesAfterSwitchingOn) {
    struct Case {
        const char* what;
        int onUntil;  // the reveal is on for frames below this, off until switchOn
        int switchOn;
    };
    const Case cases[] = {{"first switch-on", 0, 4}, {"switched off for a frame and on again", 5, 6}};
    for (const Case& c : cases) {
        MotionProbe effect;
        vqtest::DirectRun run(effect, kWidth, kHeight);
        ASSERT_TRUE(run.ready());
        SquareScene scene{kWidth, kHeight, 60, 250, 4, 4, 8};
        float trailBefore = 0.0f;
        for (int frame = 0; frame < c.switchOn + 3; ++frame) {
            const bool on = frame < c.onUntil || frame >= c.switchOn;
            effect.SetParam("Motion_Mode", on ? 1.0f : 0.0f);
            scene.x = 4 + 2 * frame;
            const std::vector<uint8_t> pixels = vqtest::DrawSquareScene(scene);
            InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
            ASSERT_EQ(run.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
            input.Release();
            if (!on || frame < 2) continue;  // off, or the reveal's very first frames
            const std::vector<float> reveal = effect.Reveal();
            const float raw = MaxOf(reveal, 1), trail = MaxOf(reveal, 0);
            if (frame >= c.switchOn && frame < c.switchOn + 2) {
                EXPECT_EQ(raw, 0.0f) << c.what << ", frame " << frame;
                if (trailBefore > 0.0f) {
                    EXPECT_GT(trail, 0.0f) << c.what << ", frame " << frame;
                    EXPECT_LT(trail, trailBefore) << c.what << ", frame " << frame;
                }
            } else {
                EXPECT_GT(raw, 0.99f) << c.what << ", frame " << frame;
            }
            trailBefore = trail;
        }
    }
}

// Through the built plugin: with "Motion" and Motion 1, the still background
// shows the input exactly and the strips the square moves over show the
// effect (which darkens the picture there).
TEST_F(MotionField, MotionRevealShowsTheEffectOnlyWhereThePictureMoves) {
    constexpr int w = 64, h = 36;
    vqtest::PluginSession session(w, h);
    ASSERT_TRUE(session.ok());
    session.Set("Motion_Mode", 1.0f);
    session.Set("Motion", 1.0f);
    SquareScene scene{w, h, 128, 250, 0, 14, 8};
    std::vector<uint8_t> pixels, drawn;
    for (int frame = 0; frame < 6; ++frame) {
        scene.x = 10 + 2 * frame;
        pixels = vqtest::DrawSquareScene(scene);
        InputTexture input = InputTexture::Create(pixels.data(), w, h);
        drawn = session.Render(input, frame * kStep);
        input.Release();
    }
    ASSERT_EQ(drawn.size(), pixels.size());
    auto difference = [&](int x, int y) {
        int largest = 0;
        for (int c = 0; c < 3; ++c) {
            const size_t i = (size_t(y) * w + size_t(x)) * 4 + size_t(c);
            largest = std::max(largest, std::abs(int(drawn[i]) - int(pixels[i])));
        }
        return largest;
    };
    // Rows well above and below the square's path stand still.
    for (int y : {0, 1, 2, 3, 4, 5, 30, 31, 32, 33, 34, 35})
        for (int x = 0; x < w; ++x) ASSERT_LE(difference(x, y), 1) << "still pixel " << x << ", " << y;
    // The strips the square uncovered and covered this frame moved.
    int changed = 0, total = 0;
    for (int y = scene.y + 1; y < scene.y + scene.size - 1; ++y)
        for (int x : {scene.x - 2, scene.x - 1, scene.x + scene.size - 2, scene.x + scene.size - 1}) {
            changed += difference(x, y) > 20 ? 1 : 0;
            ++total;
        }
    EXPECT_EQ(changed, total);
}

}  // namespace
