// The mask field read back from the framework's own targets: the three mask
// modes, the two blurs and the smoothing over time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "GlslProbe.h"
#include "pipeline/FrameMath.h"
#include "support/TestEffects.h"

namespace {

using pipeline::kFieldWidth;

constexpr int kWidth = 64, kHeight = 36;  // a 480 × 270 field

class FieldProbe : public vqtest::TestEffect {
public:

    void SetParam(const char* name, float value) { FindParam(name)->SetValue(value); }
    // The mask field the passes after the field history read.
    std::vector<float> Field() const {
        return vqtest::ReadTextureFloats(mask.fieldHistoryTargets[mask.fieldHistoryIndex].texture(), mask.fieldWidth(), mask.fieldHeight());
    }
    std::vector<float> BlurredMask() const {
        return vqtest::ReadTextureFloats(mask.maskTarget.texture(), mask.fieldWidth(), mask.fieldHeight());
    }
};

// Three vertical stripes; each column of the picture takes the colour of its
// stripe. Colours are straight; the texture holds them premultiplied.
struct Stripe {
    float grey, alpha;
};
unsigned StripedInput(const Stripe (&stripes)[3]) {
    std::vector<float> texels(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Stripe& s = stripes[x * 3 / kWidth];
            float* t = &texels[(size_t(y) * kWidth + x) * 4];
            t[0] = t[1] = t[2] = s.grey * s.alpha;
            t[3] = s.alpha;
        }
    return vqtest::MakeFloatTexture(kWidth, kHeight, texels);
}

// Field texel in the middle of stripe k, half-way up.
float FieldAt(const std::vector<float>& field, int k, int channel) {
    const int x = (2 * k + 1) * kFieldWidth / 6, y = 135;
    return field[(size_t(y) * kFieldWidth + x) * 4 + channel];
}

class MaskField : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

TEST_F(MaskField, ModesGiveTheMaskAndTheLuma) {
    struct Case {
        const char* what;
        float scope, maskSource;
        Stripe stripes[3];
        float mask[3];
    };
    const Case cases[] = {
        {"luma key at 0.12", 1, 1, {{0.08f, 1}, {0.12f, 1}, {0.16f, 1}}, {0.0f, 0.5f, 1.0f}},
        {"luma key ignores transparent pixels", 1, 1, {{0.9f, 0}, {0.9f, 1e-5f}, {0.9f, 1}}, {0.0f, 0.0f, 1.0f}},
        {"alpha matte", 1, 0, {{0.5f, 0}, {0.5f, 0.5f}, {0.5f, 1}}, {0.0f, 0.5f, 1.0f}},
        {"full frame by scope, whatever the source", 0, 1, {{0.0f, 0}, {0.08f, 1}, {0.5f, 0.5f}}, {1, 1, 1}},
        {"source 1.6 rounds to the full frame", 1, 1.6f, {{0.0f, 0}, {0.08f, 1}, {0.5f, 0.5f}}, {1, 1, 1}},
        {"source 0.4 rounds to the alpha matte", 1, 0.4f, {{0.9f, 0}, {0.9f, 0.25f}, {0.9f, 1}}, {0, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        FieldProbe effect;
        effect.SetParam("Scope", c.scope);
        effect.SetParam("Mask_Source", c.maskSource);
        effect.SetParam("Luma_Key", 0.12f);
        effect.SetParam("Edge_Smooth", 0.0f);
        const unsigned input = StripedInput(c.stripes);
        {
            vqtest::DirectRun run(effect, kWidth, kHeight);
            ASSERT_TRUE(run.ready());
            ASSERT_EQ(run.Frame(input, kWidth, kHeight, 1.0), ffgl::kSuccess);
            ASSERT_EQ(effect.mask.fieldWidth(), kFieldWidth);
            ASSERT_EQ(effect.mask.fieldHeight(), 270);
            const std::vector<float> field = effect.Field();
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(FieldAt(field, k, 0), c.mask[k], 2e-3f) << c.what << ", stripe " << k;
                const float luma = c.stripes[k].grey * c.stripes[k].alpha;  // straight luma times alpha
                EXPECT_NEAR(FieldAt(field, k, 3), luma, 2e-3f) << c.what << ", stripe " << k;
            }
        }
        vqtest::DeleteTexture(input);
    }
}

// The two Gaussians the blur passes must produce from channel r, computed
// here from the field the GPU made (clamped at the field's edges).
float Blur(const std::vector<float>& field, int x, int y, int radius, int stride, float twoSigmaSquared) {
    auto r = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, kFieldWidth - 1);
        yy = std::clamp(yy, 0, 269);
        return field[(size_t(yy) * kFieldWidth + xx) * 4];
    };
    float sum = 0.0f, weights = 0.0f;
    for (int j = -radius; j <= radius; ++j) {
        float row = 0.0f, rowWeights = 0.0f;
        for (int i = -radius; i <= radius; ++i) {
            const float w = std::exp(-float(i * i) / twoSigmaSquared);
            row += w * r(x + i * stride, y + j * stride);
            rowWeights += w;
        }
        const float w = std::exp(-float(j * j) / twoSigmaSquared);
        sum += w * row / rowWeights;
        weights += w;
    }
    return sum / weights;
}

TEST_F(MaskField, BlursAreTheSmallAndTheWideGaussian) {
    // A disc of alpha in the middle: edges in every direction.
    std::vector<float> texels(size_t(kWidth) * kHeight * 4, 0.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float dx = (x + 0.5f - kWidth / 2.0f) / kHeight, dy = (y + 0.5f - kHeight / 2.0f) / kHeight;
            float* t = &texels[(size_t(y) * kWidth + x) * 4];
            t[3] = dx * dx + dy * dy < 0.09f ? 1.0f : 0.0f;
            t[0] = t[1] = t[2] = 0.5f * t[3];
        }
    const unsigned input = vqtest::MakeFloatTexture(kWidth, kHeight, texels);
    FieldProbe effect;
    effect.SetParam("Scope", 1.0f);
    effect.SetParam("Edge_Smooth", 0.0f);
    {
        vqtest::DirectRun run(effect, kWidth, kHeight);
        ASSERT_EQ(run.Frame(input, kWidth, kHeight, 1.0), ffgl::kSuccess);
        const std::vector<float> field = effect.BlurredMask();
        const std::vector<float> smoothed = effect.Field();
        for (size_t i = 0; i < field.size(); ++i)  // no smoothing with Edge_Smooth 0, up to half-float rounding
            ASSERT_NEAR(field[i], smoothed[i], 1e-3f) << "texel " << i / 4 << " channel " << i % 4;
        const int points[][2] = {{240, 135}, {240, 60}, {240, 50}, {150, 135}, {155, 120}, {100, 135}, {30, 30}};
        for (const auto& p : points) {
            const float* texel = &field[(size_t(p[1]) * kFieldWidth + p[0]) * 4];
            EXPECT_NEAR(texel[1], Blur(field, p[0], p[1], 4, 1, 8.0f), 3e-3f) << p[0] << "," << p[1];
            EXPECT_NEAR(texel[2], Blur(field, p[0], p[1], 7, 3, 32.0f), 3e-3f) << p[0] << "," << p[1];
        }
        // The wide blur reaches further out than the small one.
        const float* outside = &field[(size_t(135) * kFieldWidth + 150) * 4];
        EXPECT_LT(outside[1], 0.01f);
        EXPECT_GT(outside[2], 0.05f);
    }
    vqtest::DeleteTexture(input);
}

TEST_F(MaskField, HistoryWarmsUpThenSmoothsWithEdgeSmooth) {
    const Stripe opaque[3] = {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}};
    const Stripe fainter[3] = {{0.5f, 0.9f}, {0.5f, 0.9f}, {0.5f, 0.9f}};
    const unsigned a = StripedInput(opaque), b = StripedInput(fainter);
    struct Case {
        float edgeSmooth;
        float expected;  // field r on the first smoothed frame, going from 0.9 back to 1
    };
    // amin = 1 − (0.9 × 0.8)^(60 / 60); the channel moves by at least amin,
    // more where it changed more (here 0.1).
    const float t = (0.1f - 0.06f) / 0.29f;
    const float step = std::clamp(0.28f + t * t * (3.0f - 2.0f * t), 0.0f, 1.0f);
    const Case cases[] = {{0.8f, 0.9f + 0.1f * step}, {0.0f, 1.0f}};
    for (const Case& c : cases) {
        FieldProbe effect;
        effect.SetParam("Scope", 1.0f);
        effect.SetParam("Edge_Smooth", c.edgeSmooth);
        vqtest::DirectRun run(effect, kWidth, kHeight);
        // Right after allocation the history blends nothing for two frames.
        ASSERT_EQ(run.Frame(a, kWidth, kHeight, 1.0), ffgl::kSuccess);
        ASSERT_EQ(run.Frame(b, kWidth, kHeight, 1.0 + 1.0 / 60.0), ffgl::kSuccess);
        EXPECT_NEAR(FieldAt(effect.Field(), 1, 0), 0.9f, 2e-3f) << c.edgeSmooth;
        ASSERT_EQ(run.Frame(a, kWidth, kHeight, 1.0 + 2.0 / 60.0), ffgl::kSuccess);
        EXPECT_NEAR(FieldAt(effect.Field(), 1, 0), c.expected, 2e-3f) << c.edgeSmooth;
    }
    vqtest::DeleteTexture(a);
    vqtest::DeleteTexture(b);
}

}  // namespace
