// The main-pass wrapper's stages on the real GL, through an effect in this
// process: the inertia ride's dead zone and limit, and the 3D studio's
// threshold and the shadow it casts.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "host/core/InputTexture.h"
#include "support/TestEffects.h"

namespace {

using ffglhost::InputTexture;

// Shows how far the wrapper moved the effect's coordinate: red is
// 0.8 + 20 × (shift in uv along x), so no shift is 204 and 0.04 uv is 0.
const char* kShiftProbe =
    "void main()\n{\n    float d = i_uv.x / maxUV.x - gl_FragCoord.x / resolution.x;\n"
    "    fragColor = vec4( clamp( 0.8 + 20.0 * d, 0.0, 1.0 ), 0.0, 0.0, 1.0 );\n}\n";

// The body's inertial displacement is what the physics passes leave in
// physField's blue and green... here replaced by a constant, so the nine-tap
// low-pass returns it unchanged.
class InertiaProbe : public vqtest::TestEffect {
public:
    explicit InertiaProbe(float displacement) : vqtest::TestEffect(Setup()), displacement_(displacement) {}
    static vqtest::TestEffectSetup Setup() {
        vqtest::TestEffectSetup setup;
        setup.glsl = kShiftProbe;
        return setup;
    }
    void AfterFieldPasses() override {
        const ffglex::RenderTarget& target = physics.physTargets[physics.physIndex];
        std::vector<float> texels(size_t(target.width()) * size_t(target.height()) * 4, 0.0f);
        for (size_t i = 0; i < texels.size(); i += 4) texels[i + 2] = displacement_;
        glBindTexture(GL_TEXTURE_2D, target.texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, target.width(), target.height(), GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

private:
    float displacement_;
};

class Wrapper : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

// The picture rides the body's displacement D times Inertia, eased in over a
// dead zone (smoothstep 0.0015 to 0.005 of |D|) and limited to 0.02 uv.
TEST_F(Wrapper, InertiaRideHasADeadZoneAndALimit) {
    constexpr int w = 64, h = 36;
    const std::vector<uint8_t> grey = vqtest::SolidPixels(w, h, 90, 90, 90, 255);
    InputTexture input = InputTexture::Create(grey.data(), w, h);
    struct Case {
        float displacement, inertia;
        float shift;  // expected, uv: the effect reads at uv - shift
    };
    const Case cases[] = {
        {0.001f, 1.0f, 0.0f},          // inside the dead zone
        {0.00325f, 1.0f, 0.001625f},   // half way through it: smoothstep gives 0.5
        {0.01f, 1.0f, 0.01f},          // passes unchanged
        {0.05f, 1.0f, 0.02f},          // limited
        {0.05f, 2.0f, 0.04f},          // limited before Inertia scales it
        {0.01f, 0.0f, 0.0f},           // Inertia 0: no ride
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("displacement " + std::to_string(c.displacement) + ", Inertia " + std::to_string(c.inertia));
        InertiaProbe effect(c.displacement);
        effect.FindParam("Inertia")->SetValue(c.inertia);
        vqtest::DirectRun run(effect, w, h);
        ASSERT_TRUE(run.ready());
        ASSERT_EQ(run.Frame(input.name(), w, h, 1.0), ffgl::kSuccess);
        const std::vector<uint8_t> out = run.Output();
        const uint8_t red = out[(size_t(h / 2) * w + size_t(w / 2)) * 4];
        EXPECT_NEAR(int(red), std::lround(255.0f * (0.8f - 20.0f * c.shift)), 2);
    }
    input.Release();
}

// An opaque disc on a transparent frame, seen as a person by its alpha: the
// studio lights it only above a Studio_3D of 0.001, and then casts a drop
// shadow on the transparent frame, deeper at a higher Studio_3D.
TEST_F(Wrapper, StudioThresholdAndShadowStrength) {
    constexpr int w = 96, h = 54;
    std::vector<uint8_t> disc(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::hypot((x - w / 2) / float(h), (y - h / 2) / float(h)) < 0.25f) {
                uint8_t* p = &disc[(size_t(y) * w + size_t(x)) * 4];
                p[0] = 180, p[1] = 120, p[2] = 60, p[3] = 255;
            }
    InputTexture input = InputTexture::Create(disc.data(), w, h);
    auto render = [&](float studio) {
        vqtest::TestEffectSetup setup;
        setup.make3D = true;
        vqtest::TestEffect effect(setup);
        effect.FindParam("Scope")->SetValue(1.0f);  // a person, by the alpha matte
        effect.FindParam("Studio_3D")->SetValue(studio);
        vqtest::DirectRun run(effect, w, h);
        EXPECT_TRUE(run.ready());
        for (int frame = 0; frame < 4; ++frame) run.Frame(input.name(), w, h, 1.0 + frame / 30.0);
        return run.Output();
    };
    const std::vector<uint8_t> off = render(0.0f);
    EXPECT_EQ(render(0.001f), off) << "at 0.001 the studio is still off";
    // The darkest pure shadow (black) on the transparent frame.
    auto darkest = [&](const std::vector<uint8_t>& lit) {
        int alpha = 0;
        for (size_t i = 0; i < lit.size(); i += 4)
            if (disc[i + 3] == 0 && lit[i] == 0 && lit[i + 1] == 0 && lit[i + 2] == 0)
                alpha = std::max(alpha, int(lit[i + 3]));
        return alpha;
    };
    const std::vector<uint8_t> full = render(1.0f), half = render(0.5f);
    EXPECT_NE(full, off);
    EXPECT_EQ(darkest(off), 0);
    EXPECT_GT(darkest(half), 30);
    EXPECT_GT(darkest(full), darkest(half) + 30);
    EXPECT_LE(darkest(full), int(255 * 0.9f) + 1) << "the shadow's cap";
    input.Release();
}

}  // namespace
