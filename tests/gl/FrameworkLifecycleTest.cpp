// FXBase's programs over an instance's life: what the framework compiles for
// different kinds of effects, and that Clean gives every GL object back.
#include <gtest/gtest.h>

#include <memory>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "effects/quillorine/Ovik_Quillorine.h"
#include "host/core/GLNameCensus.h"
#include "host/core/InputTexture.h"
#include "support/TestEffects.h"

namespace {

using ffglhost::GLNameCensus;
using vqtest::TestEffect;
using vqtest::TestEffectSetup;

// SetUp makes the shared context current before each test body, because the name census and InitGL
// both need one.
class FrameworkLifecycle : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

// One test walks through all the variants, so `what` is streamed into each check to tell which one
// failed.
struct Variant {
    const char* what;
    TestEffectSetup setup;
};

std::vector<Variant> Variants() {
    TestEffectSetup memory;
    memory.glsl = vqtest::MemoryEffectGlsl();
    memory.pre = memory.state = true;
    memory.echo = 2;
    TestEffectSetup ownMotion;
    ownMotion.ownMotionSens = true;
    ownMotion.make3D = true;
    TestEffectSetup commentInertia;
    // The word inertia stands only in the GLSL comment and main() never reads it, which tests how
    // the framework treats a mention that is not a use.
    commentInertia.glsl = "// rides its own inertia\nvoid main()\n{\n    fragColor = srcPM( i_uv / maxUV );\n}\n";
    TestEffectSetup noParams;
    noParams.ownParams = false;
    noParams.make3D = true;
    return {{"pre-pass, state and echo", memory},
            {"own Motion_Sens", ownMotion},
            {"inertia only in a comment", commentInertia},
            {"no parameters of its own", noParams}};
}

TEST_F(FrameworkLifecycle, EveryKindOfEffectLinksAndCleansUp) {
    const FFGLViewportStruct viewport{0, 0, 64, 36};
    for (const Variant& v : Variants()) {
        // The baseline is taken anew for each variant and before its effect is built, so names
        // left by one variant are not charged to the next.
        const GLNameCensus before = GLNameCensus::Capture();
        TestEffect effect(v.setup);
        ASSERT_EQ(effect.InitGL(&viewport), ffgl::kSuccess) << v.what;
        // This keeps the last check of the loop from passing emptily: InitGL must really have
        // added names before their absence after DeInitGL means anything.
        EXPECT_FALSE(before.Added(GLNameCensus::Capture()).empty()) << v.what;
        effect.DeInitGL();
        EXPECT_TRUE(before.Added(GLNameCensus::Capture()).empty()) << v.what;
    }
}

TEST_F(FrameworkLifecycle, InitCleanInitRebuildsEverything) {
    const FFGLViewportStruct viewport{0, 0, 64, 36};
    TestEffectSetup setup;
    setup.glsl = vqtest::MemoryEffectGlsl();
    setup.pre = setup.state = true;
    TestEffect effect(setup);
    const GLNameCensus before = GLNameCensus::Capture();
    ASSERT_EQ(effect.InitGL(&viewport), ffgl::kSuccess);
    // Only the number of programs is kept, since GL may hand out different names the second time.
    // Both counts cover the whole context and are taken with the same effect initialised, so other
    // programs alive there cancel out.
    const size_t programs = GLNameCensus::Capture().names(ffglhost::GLObjectKind::Program).size();
    effect.DeInitGL();
    ASSERT_EQ(effect.InitGL(&viewport), ffgl::kSuccess);
    EXPECT_EQ(GLNameCensus::Capture().names(ffglhost::GLObjectKind::Program).size(), programs);
    effect.DeInitGL();
    EXPECT_TRUE(before.Added(GLNameCensus::Capture()).empty());
}

// The fixture has a context current even here. What is left out is InitGL, so the inner block
// covers construction and destruction alone.
TEST_F(FrameworkLifecycle, WithoutAContextNothingIsMade) {
    const GLNameCensus before = GLNameCensus::Capture();
    {
        Ovik_Quillorine effect;
        TestEffectSetup setup;
        setup.pre = setup.state = true;
        setup.glsl = vqtest::MemoryEffectGlsl();
        TestEffect memory(setup);
    }
    EXPECT_TRUE(before.Added(GLNameCensus::Capture()).empty());
    // Added finds a constructor that makes objects; Removed finds a destructor that deletes names
    // it never made.
    EXPECT_TRUE(before.Removed(GLNameCensus::Capture()).empty());
}

TEST_F(FrameworkLifecycle, AFailedInitLeavesNothingBehind) {
    const FFGLViewportStruct viewport{0, 0, 64, 36};
    TestEffectSetup broken;
    // undefinedFunction is declared nowhere in this text, so the GLSL cannot compile and InitGL
    // has to take its failure path.
    broken.glsl = "void main()\n{\n    fragColor = undefinedFunction( i_uv );\n}\n";
    const GLNameCensus before = GLNameCensus::Capture();
    TestEffect effect(broken);
    EXPECT_EQ(effect.InitGL(&viewport), ffgl::kFail);
    // DeInitGL is not called and the effect is still in scope, so InitGL itself must have released
    // whatever it made before failing.
    EXPECT_TRUE(before.Added(GLNameCensus::Capture()).empty());
}

// Counts each hook call and keeps the program passed to the brand hook. The using declaration
// makes brandEnabled public, so a test can switch it.
class HookCounter : public TestEffect {
public:
    int afterFields = 0, before = 0, after = 0, brandBefore = 0, brandAfter = 0;
    unsigned brandProgram = 0;
    using FXBase::brandEnabled;

    void AfterFieldPasses() override { ++afterFields; }
    void BeforeMainDraw() override { ++before; }
    void AfterMainDraw() override { ++after; }
    void BrandBeforeDraw(unsigned program) override {
        ++brandBefore;
        brandProgram = program;
    }
    void BrandAfterDraw() override { ++brandAfter; }
};

TEST_F(FrameworkLifecycle, HooksRunOncePerFrameAndBrandOnlyWhenEnabled) {
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(16, 16, 40, 80, 120, 255);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), 16, 16);
    for (bool brand : {false, true}) {
        // A new effect for each brand setting starts all counters at zero, so the totals below
        // belong to one setting only.
        HookCounter effect;
        effect.brandEnabled = brand;
        {
            // The run lives in an inner block, so it is torn down before the counters are read and
            // before the effect it refers to is destroyed.
            vqtest::DirectRun run(effect, 16, 16);
            ASSERT_TRUE(run.ready());
            for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(run.Frame(input.name(), 16, 16, frame / 60.0), ffgl::kSuccess);
            EXPECT_EQ(run.Frame(0, 16, 16, 1.0), ffgl::kFail);  // no input: the field passes are not reached
        }
        // Four frames were asked for but three are counted: the one without an input failed before
        // reaching any hook.
        EXPECT_EQ(effect.afterFields, 3);
        EXPECT_EQ(effect.before, 3);
        EXPECT_EQ(effect.after, 3);
        EXPECT_EQ(effect.brandBefore, brand ? 3 : 0);
        EXPECT_EQ(effect.brandAfter, brand ? 3 : 0);
        // brandProgram stays 0 unless BrandBeforeDraw ran, so a nonzero value is expected just
        // when the brand is enabled.
        EXPECT_EQ(effect.brandProgram != 0, brand);
    }
    input.Release();
}

}  // namespace
