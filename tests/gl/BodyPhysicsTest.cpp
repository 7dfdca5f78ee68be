// Body physics read back from the framework's own targets: the velocity and
// the spring displacement of a figure that rests, moves and stops; the
// inertia ride as the host sees it; and the two ways of low-passing the
// displacement for the main pass.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "MotionPictures.h"
#include "PluginSession.h"
#include "host/core/InputTexture.h"
#include "support/TestEffects.h"

namespace {

using ffglhost::InputTexture;

constexpr int kWidth = 128, kHeight = 16;  // a 480 × 60 field
constexpr double kStep = 1.0 / 30.0;

// The figure: 12 pixels wide, resting at x = 30 until frame 3, then moving
// 2 pixels right per frame until frame 13, then resting at x = 50.
constexpr int kStart = 3, kStop = 13;
float FigureX(int frame) { return vqtest::StartStopPosition(frame, 30.0f, kStart, kStop, 2.0f); }
std::vector<uint8_t> FigureFrame(int frame) {
    return vqtest::DrawMattedFigure(kWidth, kHeight, FigureX(frame), kHeight * 0.5f, 6.0f);
}

class PhysicsProbe : public vqtest::TestEffect {
public:
    using FXBase::shader;

    explicit PhysicsProbe(const vqtest::TestEffectSetup& setup = {}) : vqtest::TestEffect(setup) {
        // The figure is a person keyed by its alpha matte.
        SetParam("Scope", 1.0f);
        SetParam("Mask_Source", 0.0f);
    }
    void SetParam(const char* name, float value) { FindParam(name)->SetValue(value); }
    // rg body velocity, ba displacement per field texel.
    std::vector<float> Physics() const {
        return vqtest::ReadTextureFloats(physics.physTargets[physics.physIndex].texture(), mask.fieldWidth(), mask.fieldHeight());
    }
    // The whole new state: the spring target's texels, then the body's.
    std::vector<float> State() const {
        std::vector<float> state =
            vqtest::ReadTextureFloats(physics.physVelTargets[physics.physIndex].texture(), mask.fieldWidth(), mask.fieldHeight());
        const std::vector<float> body = Physics();
        state.insert(state.end(), body.begin(), body.end());
        return state;
    }
    // Replaces the newest state, which the next step reads.
    void SetState(const std::vector<float>& state) const {
        const size_t half = state.size() / 2;
        for (const auto& [target, offset] : {std::pair{&physics.physVelTargets[physics.physIndex], size_t(0)},
                                             std::pair{&physics.physTargets[physics.physIndex], half}}) {
            glBindTexture(GL_TEXTURE_2D, target->texture());
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, mask.fieldWidth(), mask.fieldHeight(), GL_RGBA, GL_FLOAT, &state[offset]);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    std::vector<float> Mask() const {
        return vqtest::ReadTextureFloats(mask.fieldHistoryTargets[mask.fieldHistoryIndex].texture(), mask.fieldWidth(), mask.fieldHeight());
    }
};

// The figure's displacement x: the mean over the field texels inside it.
float BodyDisplacement(const std::vector<float>& physics, const std::vector<float>& mask) {
    double sum = 0.0;
    int inside = 0;
    for (size_t i = 0; i < physics.size(); i += 4)
        if (mask[i + 1] >= 0.5f) {
            sum += physics[i + 2];
            ++inside;
        }
    return inside > 0 ? float(sum / inside) : 0.0f;
}

// The largest magnitude of two channels; infinite when any value is not finite.
float LargestOf(const std::vector<float>& texels, int first) {
    float largest = 0.0f;
    for (size_t i = 0; i < texels.size(); i += 4)
        for (size_t c = size_t(first); c < size_t(first) + 2; ++c) {
            if (!std::isfinite(texels[i + c])) return INFINITY;
            largest = std::max(largest, std::fabs(texels[i + c]));
        }
    return largest;
}

struct Frame {
    float body;          // the figure's mean displacement x
    float velocity;      // largest body velocity component anywhere
    float displacement;  // largest displacement component anywhere
};

// Runs `frames` frames of `picture` and records the physics after each.
template <typename Picture>
std::vector<Frame> Record(PhysicsProbe& effect, int frames, Picture picture) {
    std::vector<Frame> record;
    vqtest::DirectRun run(effect, kWidth, kHeight);
    if (!run.ready()) {
        ADD_FAILURE() << "InitGL failed";
        return record;
    }
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<uint8_t> pixels = picture(frame);
        InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
        EXPECT_EQ(run.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        input.Release();
        const std::vector<float> physics = effect.Physics();
        record.push_back({BodyDisplacement(physics, effect.Mask()), LargestOf(physics, 0), LargestOf(physics, 2)});
    }
    return record;
}

class BodyPhysics : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

TEST_F(BodyPhysics, AMotionlessMaskGivesNoVelocityAndNoDisplacement) {
    PhysicsProbe effect;
    const std::vector<Frame> record = Record(effect, 8, [](int) { return FigureFrame(0); });
    for (size_t frame = 0; frame < record.size(); ++frame) {
        EXPECT_EQ(record[frame].velocity, 0.0f) << "frame " << frame;
        EXPECT_EQ(record[frame].displacement, 0.0f) << "frame " << frame;
    }
}

// The figure accelerates to the right, then decelerates: the spring lags
// against each (left, then right), swings past rest the other way and
// settles, never beyond 0.08 uv.
TEST_F(BodyPhysics, AFigureThatMovesAndStopsSwingsAgainstItsAccelerationAndSettles) {
    PhysicsProbe effect;
    effect.SetParam("Inertia", 2.0f);
    const std::vector<Frame> r = Record(effect, 48, FigureFrame);
    ASSERT_EQ(r.size(), 48u);
    auto body = [&](int frame) { return r[size_t(frame)].body; };

    for (int frame = 0; frame <= kStart; ++frame) EXPECT_EQ(r[size_t(frame)].displacement, 0.0f) << frame;
    // Starting to move right: the body lags to the left, more each frame.
    for (int frame = kStart + 1; frame <= kStart + 5; ++frame) EXPECT_LT(body(frame), body(frame - 1)) << frame;
    EXPECT_LT(body(kStart + 5), -0.01f);

    // Stopping: it swings right, past rest.
    int peak = kStop;
    for (int frame = kStop; frame < kStop + 12; ++frame)
        if (body(frame) > body(peak)) peak = frame;
    EXPECT_GT(body(peak), 0.01f);
    // Then back past rest to the left: the overshoot of an under-damped spring.
    float trough = body(peak);
    for (int frame = peak; frame < peak + 15; ++frame) trough = std::min(trough, body(frame));
    EXPECT_LT(trough, -0.001f);
    // And it settles.
    EXPECT_LT(std::fabs(body(47)), 0.05f * body(peak));

    float largest = 0.0f;
    for (const Frame& f : r) largest = std::max(largest, f.displacement);
    EXPECT_NEAR(largest, 0.08f, 1e-4f) << "the limit is reached and holds";
}

// Whether a is b to the rounding of the half-float state targets (two steps
// at b's magnitude), give or take 1e-4: where the flow's noise cut starts
// (a smoothstep from |vn| 0.03) a rounding of the solve moves a velocity by
// up to that much, a fifth of a pixel a second at 1080 lines.
bool SameToRounding(float a, float b) {
    const float step = std::ldexp(1.0f, std::max(std::ilogb(std::fabs(b) + 1e-30f), -14) - 10);
    return std::fabs(a - b) <= 2.0f * step + 1e-4f;
}

// Away from the field's edge the step reads filtered signal differences
// instead of differencing filtered signals; near it, the signal itself. Each
// step must give the straightforward formula's state from the same old
// state, to the rounding of the half-float targets, with a figure that
// starts, stops and crosses the edge band. The edge strips find their point
// from the pixel in both.
TEST_F(BodyPhysics, TheSplitStepMatchesTheDirectFormulaEverywhere) {
    PhysicsProbe split, direct;
    direct.physics.physicsReference = true;
    for (PhysicsProbe* probe : {&split, &direct}) probe->SetParam("Inertia", 2.0f);
    vqtest::DirectRun splitRun(split, kWidth, kHeight), directRun(direct, kWidth, kHeight);
    ASSERT_TRUE(splitRun.ready() && directRun.ready());
    float velocity = 0.0f;
    int different = 0;
    for (int frame = 0; frame < 20; ++frame) {
        // Rises towards the top edge as it goes, so the body crosses the band.
        const std::vector<uint8_t> pixels =
            vqtest::DrawMattedFigure(kWidth, kHeight, FigureX(frame), kHeight * 0.5f + 0.3f * frame, 6.0f);
        InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
        ASSERT_EQ(splitRun.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        ASSERT_EQ(directRun.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        input.Release();
        const std::vector<float> a = split.State(), b = direct.State();
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a[i])) << "frame " << frame << ", value " << i;
            if (!SameToRounding(a[i], b[i]) && different++ < 5)
                ADD_FAILURE() << "frame " << frame << ", value " << i << ": " << a[i] << ", the formula gives " << b[i];
            velocity = std::max(velocity, std::fabs(b[i]));
        }
        direct.SetState(a);  // the next step starts from one state
    }
    EXPECT_GT(velocity, 0.5f) << "the figure moved";
    EXPECT_EQ(different, 0);
}

TEST_F(BodyPhysics, InertiaZeroLeavesTheDisplacementAtRest) {
    PhysicsProbe effect;
    effect.SetParam("Inertia", 0.0f);
    const std::vector<Frame> record = Record(effect, kStop + 4, FigureFrame);
    float fastest = 0.0f;
    for (size_t frame = 0; frame < record.size(); ++frame) {
        EXPECT_EQ(record[frame].displacement, 0.0f) << "frame " << frame;
        fastest = std::max(fastest, record[frame].velocity);
    }
    EXPECT_GT(fastest, 0.1f) << "the body did move";
}

// Through the built plugin, with the effect mixed out so that it draws the
// input at the position the wrapper gives it: the picture rides the body,
// lagging left while the figure speeds up to the right and swinging right
// when it stops. Without inertia the picture is the input.
TEST_F(BodyPhysics, TheInertiaRideMovesThePictureWithTheBody) {
    // Horizontal centre of the figure's alpha, in pixels.
    auto centre = [](const std::vector<uint8_t>& pixels) {
        double sum = 0.0, weight = 0.0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            sum += double(pixels[i + 3]) * (double((i / 4) % kWidth) + 0.5);
            weight += pixels[i + 3];
        }
        return weight > 0.0 ? sum / weight : 0.0;
    };
    for (float inertia : {2.0f, 0.0f}) {
        vqtest::PluginSession session(kWidth, kHeight);
        ASSERT_TRUE(session.ok());
        session.Set("Mix", 0.0f);
        session.Set("Scope", 1.0f);
        session.Set("Mask_Source", 0.0f);
        session.Set("Inertia", inertia);
        double mostBehind = 0.0, mostAhead = 0.0;
        for (int frame = 0; frame < kStop + 10; ++frame) {
            const std::vector<uint8_t> pixels = FigureFrame(frame);
            InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
            const std::vector<uint8_t> drawn = session.Render(input, frame * kStep);
            input.Release();
            const double shift = centre(drawn) - centre(pixels);
            if (frame <= kStop) mostBehind = std::min(mostBehind, shift);
            else mostAhead = std::max(mostAhead, shift);
            if (inertia == 0.0f) {
                ASSERT_EQ(drawn.size(), pixels.size());
                for (size_t i = 0; i < drawn.size(); ++i)
                    ASSERT_NEAR(int(drawn[i]), int(pixels[i]), 1) << "frame " << frame << ", byte " << i;
            }
        }
        if (inertia > 0.0f) {
            EXPECT_LT(mostBehind, -1.0) << "pixels behind while speeding up";
            EXPECT_GT(mostAhead, 1.0) << "pixels ahead after stopping";
        }
    }
}

// Fills a target with a value no pass writes, to see whether a pass drew it.
void FillWithSentinel(const ffglex::RenderTarget& target) {
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glClearColor(7.0f, 7.0f, 7.0f, 7.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
}

// The low-pass of the displacement moves from every output pixel to the
// field when the scaled output has more than 4,000,000 pixels. The host
// viewport is the output size; only the small framebuffer is rasterised.
TEST_F(BodyPhysics, TheInertiaPrefilterRunsOnlyForLargeScaledOutputs) {
    struct Case {
        const char* what;
        int width, height;
        float renderScale;  // Render_Scale option
        float inertia;
        bool drawn;
        float fxInertiaPre;
    };
    const Case cases[] = {
        {"3840 x 2160", 3840, 2160, 0.0f, 1.0f, true, 1.0f},
        {"1920 x 1080", 1920, 1080, 0.0f, 1.0f, false, 0.0f},
        {"3840 x 2160 at 50%", 3840, 2160, 3.0f, 1.0f, false, 0.0f},
        {"3840 x 2160 without inertia", 3840, 2160, 0.0f, 0.0f, false, 1.0f},
    };
    for (const Case& c : cases) {
        PhysicsProbe effect;
        effect.SetParam("Render_Scale", c.renderScale);
        effect.SetParam("Inertia", c.inertia);
        vqtest::DirectRun run(effect, 32, 18);
        ASSERT_TRUE(run.ready());
        const FFGLViewportStruct output{0, 0, uint32_t(c.width), uint32_t(c.height)};
        ASSERT_EQ(effect.Resize(&output), ffgl::kSuccess);
        run.SetHostViewport(0, 0, c.width, c.height);
        const std::vector<uint8_t> pixels = FigureFrame(0);
        InputTexture input = InputTexture::Create(pixels.data(), kWidth, kHeight);
        ASSERT_EQ(run.Frame(input.descriptor(), 0.0), ffgl::kSuccess);
        FillWithSentinel(effect.physics.inertiaTarget);
        ASSERT_EQ(run.Frame(input.descriptor(), kStep), ffgl::kSuccess);
        input.Release();

        const std::vector<float> field =
            vqtest::ReadTextureFloats(effect.physics.inertiaTarget.texture(), effect.mask.fieldWidth(), effect.mask.fieldHeight());
        EXPECT_EQ(field[3] == 1.0f, c.drawn) << c.what;
        float flag = -1.0f;
        glGetUniformfv(effect.shader.GetGLID(), glGetUniformLocation(effect.shader.GetGLID(), "fxInertiaPre"), &flag);
        EXPECT_EQ(flag, c.fxInertiaPre) << c.what;
    }
}

// Both low-pass paths give the main pass the same displacement. The effect
// draws the offset the wrapper gave its position, scaled up (20 × 255 per uv,
// so one step is 0.0002 uv). A 3840 × 2160 and a 1920 × 1080 output see the
// same physics (the field is the same size); a viewport offset puts the
// middle of the picture, where the figure comes to rest, into the small
// framebuffers, which cover the same part of the picture.
TEST_F(BodyPhysics, ThePrefilteredDisplacementMatchesThePerPixelOne) {
    vqtest::TestEffectSetup setup;
    setup.glsl = "void main()\n{\n    fragColor = vec4( 0.5 + 20.0 * ( fxUV0 - i_uv ) / maxUV, 0.5, 1.0 );\n}\n";
    struct Output {
        int width, height, shownWidth, shownHeight;
    };
    const Output large{3840, 2160, 96, 54}, small{1920, 1080, 48, 27};
    PhysicsProbe prefiltered(setup), perPixel(setup);
    vqtest::DirectRun a(prefiltered, large.shownWidth, large.shownHeight);
    vqtest::DirectRun b(perPixel, small.shownWidth, small.shownHeight);
    ASSERT_TRUE(a.ready() && b.ready());
    for (auto [effect, run, output] : {std::tuple{&prefiltered, &a, large}, std::tuple{&perPixel, &b, small}}) {
        const FFGLViewportStruct viewport{0, 0, uint32_t(output.width), uint32_t(output.height)};
        ASSERT_EQ(effect->Resize(&viewport), ffgl::kSuccess);
        run->SetHostViewport(-(output.width - output.shownWidth) / 2, -(output.height - output.shownHeight) / 2,
                             output.width, output.height);
    }
    constexpr int w = 128, h = 72, start = 3, stop = 9;
    int strongest = 0;
    for (int frame = 0; frame < stop + 5; ++frame) {
        // A soft matte, so the flow is well posed; it comes to rest in the
        // middle of the picture.
        const float x = vqtest::StartStopPosition(frame, 52.0f, start, stop, 2.0f);
        const std::vector<uint8_t> pixels = vqtest::DrawMattedFigure(w, h, x, h * 0.5f, 8.0f, 4.0f);
        InputTexture input = InputTexture::Create(pixels.data(), w, h);
        ASSERT_EQ(a.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        ASSERT_EQ(b.Frame(input.descriptor(), frame * kStep), ffgl::kSuccess);
        input.Release();
        const std::vector<uint8_t> big = a.Output(), little = b.Output();
        // The per-pixel path filters the piecewise-linear field; the
        // prefiltered one interpolates the filtered field. They part where
        // the displacement has detail at the scale of a field texel, as it
        // has for a few frames after an abrupt stop.
        const float pixelTolerance = frame <= stop ? 2.0f : 12.0f;
        double sumNear[2] = {0.0, 0.0}, sumFar[2] = {0.0, 0.0};
        for (int y = 0; y < small.shownHeight; ++y)
            for (int x = 0; x < small.shownWidth; ++x)
                for (int c = 0; c < 2; ++c) {
                    const int near = little[(size_t(y) * small.shownWidth + x) * 4 + c];
                    // The 2 × 2 block of the larger output centred on this pixel.
                    float far = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        far += 0.25f * big[(size_t(2 * y + k / 2) * large.shownWidth + 2 * x + k % 2) * 4 + c];
                    ASSERT_NEAR(far, near, pixelTolerance) << "frame " << frame << " at " << x << ", " << y;
                    sumNear[c] += near;
                    sumFar[c] += far;
                    strongest = std::max(strongest, std::abs(near - 128));
                }
        const double count = small.shownWidth * small.shownHeight;
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(sumFar[c] / count, sumNear[c] / count, 1.0) << "mean, frame " << frame << " channel " << c;
    }
    EXPECT_GT(strongest, 50) << "the displacement was too weak to compare";
}

}  // namespace
