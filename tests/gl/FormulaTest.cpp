// Formulas held against their written values on the real GL: the guarded
// maths as an effect's code reaches them, the `resolution` the main pass sees
// at each render scale, the history switched off and on by Edge_Smooth, and
// the effect's alpha beside a transparent region.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "GlslProbe.h"
#include "PluginSession.h"
#include "host/core/InputTexture.h"
#include "support/TestEffects.h"

namespace {

using ffglhost::InputTexture;

class Formula : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

// Written with the built-in names, as effect code is: the rewrite turns each
// into its guarded form. Pixel k evaluates case k; `zero` keeps the compiler
// from folding the constants.
TEST_F(Formula, GuardedMathsGiveTheirValuesOnTheGpu) {
    struct Case {
        const char* expression;  // a vec4
        std::array<float, 4> expected;
    };
    const float kPi = 3.14159265f;
    const Case cases[] = {
        {"vec4( normalize( vec3( zero ) ), 9.0 )", {0, 0, 1, 9}},
        {"vec4( normalize( vec2( zero ) ), 9.0, 9.0 )", {0, 0, 9, 9}},
        {"normalize( vec4( zero ) )", {0, 0, 0, 0}},
        {"vec4( atan( zero, zero ), atan( zero, -1.0 + zero ), atan( 1.0 + zero, zero ), 9.0 )", {0, kPi, kPi / 2, 9}},
        {"vec4( sqrt( -1.0 + zero ), sqrt( vec2( -4.0 + zero, 4.0 ) ), 9.0 )", {0, 0, 2, 9}},
        {"vec4( smoothstep( 0.5, 0.5, 0.49 + zero ), smoothstep( 0.5, 0.5, 0.5 + zero ),"
         " smoothstep( 1.0, 0.0, 0.25 + zero ), smoothstep( 0.0, 1.0, 0.25 + zero ) )",
         {0, 1, 0.84375f, 0.15625f}},
        {"vec4( log( zero ), log2( zero ), log( vec3( 1.0 + zero ) ).x, 9.0 )", {-69.07755f, -99.65784f, 0, 9}},
        {"vec4( pow( -2.0 + zero, 2.0 ), pow( 2.0 + zero, 3.0 ), pow( vec2( -1.0 + zero ), vec2( 0.5 ) ) )",
         {0, 8, 0, 0}},
    };
    std::string tail = "uniform float zero;\nvoid main()\n{\n    int k = int( gl_FragCoord.x );\n    fragColor = vec4( -1.0 );\n";
    for (size_t k = 0; k < std::size(cases); ++k)
        tail += "    if( k == " + std::to_string(k) + " ) fragColor = " + cases[k].expression + ";\n";
    tail += "}\n";
    vqtest::GlslProbe probe(vqtest::CommonLibraryProgram(vqtest::LibraryParams(), tail));
    ASSERT_TRUE(probe.compiled());
    probe.Set("zero", {0.0f});
    const std::vector<float> out = probe.Run(int(std::size(cases)), 1);
    for (size_t k = 0; k < std::size(cases); ++k)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(out[k * 4 + size_t(c)], cases[k].expected[size_t(c)],
                        1e-4f * std::max(1.0f, std::fabs(cases[k].expected[size_t(c)])))
                << cases[k].expression << " component " << c;
}

// An effect that paints green where `resolution` is exactly the expected size
// and red elsewhere; the blit (below full scale) passes the verdict through.
TEST_F(Formula, ResolutionIsTheSizeTheMainPassDrawsAt) {
    constexpr int w = 80, h = 40;
    struct Case {
        float option;  // Render_Scale: 1 Full, 2 75 %, 3 50 %
        int width, height;
    };
    const Case cases[] = {{1.0f, 80, 40}, {2.0f, 60, 30}, {3.0f, 40, 20}};
    const std::vector<uint8_t> grey = vqtest::SolidPixels(w, h, 90, 90, 90, 255);
    InputTexture input = InputTexture::Create(grey.data(), w, h);
    for (const Case& c : cases) {
        SCOPED_TRACE("Render_Scale " + std::to_string(c.option));
        vqtest::TestEffectSetup setup;
        setup.glsl = "void main()\n{\n    fragColor = all( equal( resolution, vec2( " + std::to_string(c.width) +
                     ".0, " + std::to_string(c.height) +
                     ".0 ) ) ) ? vec4( 0.0, 1.0, 0.0, 1.0 ) : vec4( 1.0, 0.0, 0.0, 1.0 );\n}\n";
        vqtest::TestEffect effect(setup);
        effect.FindParam("Render_Scale")->SetValue(c.option);
        vqtest::DirectRun run(effect, w, h);
        ASSERT_TRUE(run.ready());
        ASSERT_EQ(run.Frame(input.name(), w, h, 1.0), ffgl::kSuccess);
        const std::vector<uint8_t> out = run.Output();
        for (size_t i = 0; i < out.size(); i += 4) {
            ASSERT_EQ(out[i], 0) << "pixel " << i / 4;
            ASSERT_EQ(out[i + 1], 255) << "pixel " << i / 4;
        }
    }
    input.Release();
}

// With the reveal off nothing a host sees reads the input history, so the
// test reads its newest entry back.
class HistoryProbe : public vqtest::TestEffect {
public:
    HistoryProbe() { FindParam("Scope")->SetValue(1.0f); }  // a person: the history is wanted

    uint8_t NewestHistoryAlpha() const {
        const ffglex::RenderTarget& target = history.historyTargets[history.historyIndex];
        std::vector<uint8_t> texels(size_t(target.width()) * size_t(target.height()) * 4);
        glBindTexture(GL_TEXTURE_2D, target.texture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels[3];
    }
};

// Edge_Smooth 0 switches the input history off (no pass: the newest entry
// stays as it was); turning it up again starts over with two warm-up frames,
// which take the new picture alone instead of blending the stale one.
TEST_F(Formula, EdgeSmoothZeroSwitchesTheHistoryOffAndItWarmsUpOnTheWayBack) {
    constexpr int w = 32, h = 16;
    const std::vector<uint8_t> opaque = vqtest::SolidPixels(w, h, 200, 100, 50, 255);
    const std::vector<uint8_t> lighter = vqtest::SolidPixels(w, h, 160, 80, 40, 204);  // alpha 0.8
    InputTexture first = InputTexture::Create(opaque.data(), w, h);
    InputTexture second = InputTexture::Create(lighter.data(), w, h);
    HistoryProbe probe;
    vqtest::DirectRun run(probe, w, h);
    ASSERT_TRUE(run.ready());
    double t = 1.0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(run.Frame(first.name(), w, h, t += 1.0 / 60.0), ffgl::kSuccess);
    EXPECT_EQ(probe.NewestHistoryAlpha(), 255);

    probe.FindParam("Edge_Smooth")->SetValue(0.0f);
    ASSERT_EQ(run.Frame(second.name(), w, h, t += 1.0 / 60.0), ffgl::kSuccess);
    EXPECT_EQ(probe.NewestHistoryAlpha(), 255) << "the history pass ran";

    probe.FindParam("Edge_Smooth")->SetValue(0.8f);
    ASSERT_EQ(run.Frame(second.name(), w, h, t += 1.0 / 60.0), ffgl::kSuccess);
    // Blending would keep about 0.9 of the old alpha's weight here (230).
    EXPECT_EQ(probe.NewestHistoryAlpha(), 204);
    ASSERT_EQ(run.Frame(first.name(), w, h, t += 1.0 / 60.0), ffgl::kSuccess);
    EXPECT_EQ(probe.NewestHistoryAlpha(), 255) << "the second warm-up frame blends nothing either";
    ASSERT_EQ(run.Frame(second.name(), w, h, t += 1.0 / 60.0), ffgl::kSuccess);
    const int blended = probe.NewestHistoryAlpha();
    EXPECT_GT(blended, 204) << "warm from the third frame: the last picture weighs in";
    EXPECT_LT(blended, 255);
    first.Release();
    second.Release();
}

// Red and blue are read sp to either side of green; the alpha is the largest
// of the three samples', so opaque content shifted over a transparent region
// brings its alpha along. Amp 0 leaves only the split: at Split 1 inside a
// band, sp is up to 0.025 of the width.
TEST_F(Formula, AlphaIsTheLargestOfTheThreeSamples) {
    constexpr int w = 200, h = 8;
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + size_t(x)) * 4];
            p[0] = 200, p[1] = 200, p[2] = 200, p[3] = 255;
        }
    InputTexture input = InputTexture::Create(pixels.data(), w, h);
    vqtest::PluginSession session(w, h);
    ASSERT_TRUE(session.ok());
    const std::pair<const char*, float> settings[] = {{"Amp", 0.0f}, {"Split", 1.0f}, {"Darken", 0.0f},
                                                      {"Speed", 0.0f}, {"Studio_3D", 0.0f}, {"Mix", 1.0f}};
    for (const auto& [name, value] : settings) session.Set(name, value);
    // Time 0, speed 0: band = smoothstep(0.2, 1, |sin(3.1 v)|), strong in the
    // middle rows, where sp is about 0.025 × 0.85 of the width (4 pixels).
    const std::vector<uint8_t> out = session.Render(input, 0.0);
    const int row = h / 2;
    auto at = [&](int x) { return &out[(size_t(row) * w + size_t(x)) * 4]; };
    // Just right of the edge, green and red are read in the transparent
    // region and blue on the opaque side: alpha 1, blue kept, red lost.
    for (int x = w / 2; x < w / 2 + 3; ++x) {
        EXPECT_EQ(at(x)[3], 255) << "x " << x;
        EXPECT_GT(at(x)[2], 150) << "x " << x << ": blue, shifted from the opaque side";
        EXPECT_EQ(at(x)[0], 0) << "x " << x << ": red, read further right in the transparent region";
    }
    // Well beyond the split's reach the picture stays transparent.
    EXPECT_EQ(at(w / 2 + 12)[3], 0);
    // Just left of the edge: red reads into the transparent region, alpha stays 1.
    EXPECT_EQ(at(w / 2 - 2)[3], 255);
    EXPECT_EQ(at(w / 2 - 2)[0], 0);
    input.Release();
}

}  // namespace
