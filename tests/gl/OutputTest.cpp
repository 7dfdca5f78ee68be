// Where the main pass draws: straight to the host, or at reduced resolution
// into the shared pool and stretched back by the blit.
#include <gtest/gtest.h>

#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "PluginSession.h"
#include "host/core/InputTexture.h"
#include "pipeline/TargetPool.h"
#include "support/TestEffects.h"

namespace {

constexpr int kWidth = 64, kHeight = 36;

// A smooth horizontal ramp: reduced and stretched back it stays a ramp.
std::vector<uint8_t> Ramp() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const int x = int(i / 4) % kWidth;
        pixels[i] = pixels[i + 1] = pixels[i + 2] = uint8_t(30 + 3 * x);
        pixels[i + 3] = 255;
    }
    return pixels;
}

class ScaleProbe : public vqtest::ConfiguredEffect {
public:
    void SetParam(const char* name, float value) { FindParam(name)->SetValue(value); }
};

class Output : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

TEST_F(Output, ReducedResolutionDrawsIntoThePoolAndBlits) {
    const std::vector<uint8_t> pixels = Ramp();
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), kWidth, kHeight);
    struct Case {
        float option;
        int width, height;  // of the main pass; 0 when it draws to the host
    };
    // The size itself is what `resolution` tells the main pass (FormulaTest);
    // here, that a reduced pass holds one pooled target and the blit brings
    // its picture back.
    const Case cases[] = {{3.0f, 32, 18}, {2.0f, 48, 27}, {1.0f, 0, 0}, {0.0f, 0, 0}};
    for (const Case& c : cases) {
        const size_t poolBefore = pipeline::PooledTargetCount();
        ScaleProbe effect;
        effect.SetParam("Render_Scale", c.option);
        {
            vqtest::DirectRun run(effect, kWidth, kHeight);
            ASSERT_EQ(run.Frame(input.name(), kWidth, kHeight, 1.0), ffgl::kSuccess);
            EXPECT_EQ(pipeline::PooledTargetCount(), poolBefore + (c.width > 0 ? 1 : 0));
            const std::vector<uint8_t> drawn = run.Output();
            for (int y = 2; y < kHeight - 2; ++y)
                for (int x = 2; x < kWidth - 2; ++x)
                    ASSERT_NEAR(drawn[(size_t(y) * kWidth + x) * 4], pixels[(size_t(y) * kWidth + x) * 4], 2)
                        << "option " << c.option << " at " << x << "," << y;
        }
        EXPECT_EQ(pipeline::PooledTargetCount(), poolBefore) << "Clean gives the pooled target back";
    }
    input.Release();
}

TEST_F(Output, ReducedFramesKeepTheHostContract) {
    const std::vector<uint8_t> pixels = Ramp();
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), kWidth, kHeight);
    {
        vqtest::PluginSession first(kWidth, kHeight), second(kWidth, kHeight);
        for (vqtest::PluginSession* session : {&first, &second}) {
            session->Set("Render_Scale", 3.0f);
            uint32_t result = 0;
            session->Render(input, 1.0, &result);
            EXPECT_EQ(result, ffgl::kSuccess);
        }
        // Sessions report contract violations when they end.
    }
    input.Release();
}

}  // namespace
