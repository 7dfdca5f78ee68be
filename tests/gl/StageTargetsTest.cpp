// A stage's target list, driven directly on the shared context: made whole
// or not at all, whole only at the size asked, sized by its targets, and
// released to nothing.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "pipeline/StageTargets.h"
#include "sdk/RenderTarget.h"

namespace {

using pipeline::Contents;
using pipeline::PixelSize;
using pipeline::StageTargets;

// Four targets as a stage lists them: a cleared pair, one written first, and
// one of a size of its own.
struct FourTargets {
    // The list below points at these members and makes or releases them through those pointers, so
    // a FourTargets is built in place and not copied.
    ffglex::RenderTarget pair[2];
    ffglex::RenderTarget scratch;
    ffglex::RenderTarget fixed;
    // Order matters: a count passed to Make or Whole takes targets from the front. The first three
    // follow the stage's size, while the last keeps its own 7 x 3.
    StageTargets targets{{&pair[0], GL_RGBA16F, Contents::kCleared},
                         {&pair[1], GL_RGBA16F, Contents::kCleared},
                         {&scratch, GL_RGBA8, Contents::kWrittenFirst},
                         {&fixed, GL_RGBA32F, Contents::kCleared, {7, 3}}};
    // Lets the tests look at the targets themselves instead of relying on what the list reports.
    std::vector<const ffglex::RenderTarget*> all() const { return {&pair[0], &pair[1], &scratch, &fixed}; }
};

class StageTargetsTest : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

TEST_F(StageTargetsTest, MadeWholeAtTheStageSizeAndTheirOwn) {
    FourTargets stage;
    EXPECT_EQ(stage.targets.Size().width, 0) << "nothing made yet";
    EXPECT_FALSE(stage.targets.Whole({32, 16}));
    // The host's clear colour must not reach a cleared target.
    glClearColor(0.3f, 0.6f, 0.9f, 1.0f);
    // The clear colour is context state, so clearing with whatever is set would fill the targets
    // with 0.3, 0.6, 0.9, 1 instead of zeros.
    ASSERT_TRUE(stage.targets.Make({32, 16}));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(stage.targets.Whole({32, 16}));
    EXPECT_FALSE(stage.targets.Whole({32, 17})) << "whole only at the size it was made";
    EXPECT_EQ(stage.targets.Size().width, 32);
    EXPECT_EQ(stage.targets.Size().height, 16);
    EXPECT_EQ(stage.scratch.internalFormat(), unsigned(GL_RGBA8));
    EXPECT_EQ(stage.fixed.width(), 7) << "a fixed size is kept whatever the stage's";
    EXPECT_EQ(stage.fixed.height(), 3);
    // The scratch target is left out: it is written before it is read, so nothing is promised
    // about its first contents.
    for (const ffglex::RenderTarget* cleared : {&stage.pair[0], &stage.pair[1], &stage.fixed}) {
        const std::vector<float> texels =
            vqtest::ReadTextureFloats(cleared->texture(), cleared->width(), cleared->height());
        EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](float v) { return v == 0.0f; }));
    }
    stage.targets.Release();
    for (const ffglex::RenderTarget* target : stage.all()) EXPECT_FALSE(target->Exists());
    EXPECT_EQ(stage.targets.Size().height, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StageTargetsTest, OnlyTheTargetsInUseAreMadeAndAsked) {
    FourTargets stage;
    ASSERT_TRUE(stage.targets.Make({32, 16}));
    // Fewer in use: the ones beyond are released, and whole asks the rest only.
    ASSERT_TRUE(stage.targets.Make({8, 8}, 2));
    // The count of 2 keeps the pair, remade at 8 x 8, and drops the last two that the first Make
    // had created.
    EXPECT_TRUE(stage.pair[0].Exists() && stage.pair[1].Exists());
    EXPECT_FALSE(stage.scratch.Exists() || stage.fixed.Exists());
    EXPECT_TRUE(stage.targets.Whole({8, 8}, 2));
    EXPECT_FALSE(stage.targets.Whole({8, 8})) << "all four are not made";
    EXPECT_TRUE(stage.targets.Whole({8, 8}, 0)) << "none in use is always whole";
    stage.targets.Release();
}

TEST_F(StageTargetsTest, AFailureLeavesNoneMade) {
    // Each position gets its turn to fail, from nothing made yet (0) to all but the last made (3).
    for (int failAt = 0; failAt < 4; ++failAt) {
        FourTargets stage;
        // A complete set exists beforehand, so the test also shows that a failed remake doesn't
        // leave the old one in place.
        ASSERT_TRUE(stage.targets.Make({16, 16}));
        std::vector<GLuint> made;
        int calls = 0;
        const bool ok = stage.targets.Make({32, 16}, [&](ffglex::RenderTarget& target, int w, int h, unsigned format) {
            // With failAt 2, calls 0 and 1 create their targets and the third returns false,
            // leaving calls at 3, which is failAt + 1. A higher count would mean that Make carried
            // on.
            if (calls++ == failAt) return false;
            const bool created = target.Create(w, h, format);
            // Names are noted here because the targets forget them on release, and GL must still
            // be asked whether the textures are gone.
            made.push_back(target.texture());
            return created;
        });
        EXPECT_FALSE(ok) << "failing at target " << failAt;
        EXPECT_EQ(calls, failAt + 1) << "went on after a failure";
        EXPECT_FALSE(stage.targets.Whole({16, 16})) << "the old set is gone too";
        // Size 0 lets a caller tell that there is no usable set, just as before the first Make.
        EXPECT_EQ(stage.targets.Size().width, 0) << "a failed set has no size";
        for (const ffglex::RenderTarget* target : stage.all()) EXPECT_FALSE(target->Exists());
        for (GLuint texture : made) EXPECT_FALSE(glIsTexture(texture)) << "failing at target " << failAt;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
