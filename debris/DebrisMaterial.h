// The ten debris materials: how pieces fall, tumble, collide and look. Every
// field goes to the debris programs as a uniform of its own name.
#pragma once

#include <cstdint>

namespace debris {

struct DebrisMaterial {
    float mG;         // gravity; 0 to 0.5 means a weak random gravity per piece
    float mTau;       // drag time constant, seconds
    float mInherit;   // share of the body's velocity a piece takes along
    float mPop;       // outward burst speed
    float mSpin;      // spin rate scale
    float mFlutA;     // flutter amplitude
    float mFlutW;     // flutter angular frequency
    float mStretch;   // stretch along the velocity
    float mExpand;    // growth over life
    float mTwinkle;   // twinkle strength
    float mAdditive;  // glow share of the gas shape
    float mLife;      // life time, seconds
    float mSizeMin;   // smallest nominal size
    float mSizeMax;   // largest nominal size
    float mSpawn;     // spawn-rate factor
    float mDrip;      // drips from undersides when > 0
    float mQuant;     // pixel-grid snapping when > 0.5
    float mTurb;      // turbulence strength
    int32_t mShape;   // shape number 0 to 8
    float mSizeBy;    // violence of motion biases size: > 0 larger, < 0 smaller
    float mRest;      // restitution
    float mFric;      // friction
    float mCollide;   // collision strength, 0 for none
};

constexpr int kMaterialCount = 10;

// The presets by name, in table order: what an effect hands the framework as
// the material "Auto" picks.
enum class Preset : int { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };
static_assert(int(Preset::kDigital) + 1 == kMaterialCount, "one name per preset");

// The debris programs that read a material field.
enum MaterialReaders : unsigned { kSimulationReads = 1u, kReachReads = 2u, kDrawReads = 4u };

// A float field of the material, the uniform of its own name and the
// programs that read it; mShape is a compile-time choice, not a uniform.
struct MaterialUniform {
    const char* name;
    float DebrisMaterial::*field;
    unsigned readers;
};
constexpr int kMaterialUniformCount = 22;
extern const MaterialUniform kMaterialUniforms[kMaterialUniformCount];

// Preset 0 "Fragment" to 9 "Digital", in the order of the Material options
// after "None" and "Auto". Out-of-range indices are clamped.
const DebrisMaterial& MaterialPreset(int index);
const char* MaterialName(int index);

// The preset a Material option selects: "Auto" (1) takes the effect's own
// default, option m from 2 on takes preset m − 2. Option 0 ("None") switches
// debris off and is the caller's to handle.
int PresetForOption(int option, int autoMaterial);

}  // namespace debris
