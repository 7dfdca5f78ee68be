// The Material option to preset rule and the preset table's shapes, which
// need no GL.
#include <gtest/gtest.h>

#include "debris/DebrisMaterial.h"
#include "debris/DebrisStage.h"

namespace {

TEST(DebrisMaterial, OptionsSelectPresets) {
    struct Case {
        int option, autoMaterial, preset;
    };
    const Case cases[] = {
        {1, 6, 6},                           // Auto: the effect's own (Light for Quillorine)
        {1, 0, 0},  {1, 9, 9},  {1, 12, 9},  // an effect's default is clamped too
        {2, 6, 0},                           // Fragment
        {7, 6, 5},                           // Gas Fire
        {11, 6, 9},                          // Digital
        {12, 6, 9}, {-3, 6, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debris::PresetForOption(c.option, c.autoMaterial), c.preset)
            << c.option << ", auto " << c.autoMaterial;
}

TEST(DebrisMaterial, PresetsCarryTheirShapesAndOnlyLightPassesThrough) {
    const int shapes[debris::kMaterialCount] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
    for (int preset = 0; preset < debris::kMaterialCount; ++preset) {
        const debris::DebrisMaterial& m = debris::MaterialPreset(preset);
        EXPECT_EQ(m.mShape, shapes[preset]) << debris::MaterialName(preset);
        EXPECT_EQ(m.mCollide, preset == 6 ? 0.0f : 1.0f) << debris::MaterialName(preset);
        EXPECT_LE(m.mSizeMin, m.mSizeMax) << debris::MaterialName(preset);
    }
    EXPECT_STREQ(debris::MaterialName(6), "Light");
}

TEST(DebrisMaterial, SeedAndAspect) {
    EXPECT_FLOAT_EQ(debris::StepSeed(1), 1.61803f);
    EXPECT_FLOAT_EQ(debris::StepSeed(9973), 1.0f);  // the counter's residue wraps
    EXPECT_FLOAT_EQ(debris::StepSeed(9974), 1.61803f);
    debris::DebrisStage state;
    EXPECT_FLOAT_EQ(debris::StoredAspect(state), 1.7778f);  // nothing stored yet
    state.width = 64, state.height = 16;
    EXPECT_FLOAT_EQ(debris::StoredAspect(state), 4.0f);
}

}  // namespace
