/*
 * Keeps two constant tables: the ten material presets, and the list that ties each float field to
 * its uniform name and to the passes that read it. Callers turn an option into an index, then
 * fetch that preset's values or name; the passes loop over the uniform list and send only the
 * fields whose reader bits match theirs. Nothing here changes at run time, so returned references
 * and pointers stay valid throughout.
 */
#include "debris/DebrisMaterial.h"

#include <algorithm>

namespace debris {

namespace {

// The preset rows are filled by position, so a field added or removed must stop the build until
// the rows are revisited. Swapping two floats keeps the size and is not noticed.
static_assert(sizeof(DebrisMaterial) == 23 * 4, "23 fields of 32 bits");

// A preset's name is its Material option label.
struct NamedPreset {
    const char* name;
    DebrisMaterial material;
};

// clang-format off
constexpr NamedPreset kPresets[kMaterialCount] = {
    //                 mG    mTau  mInh  mPop  mSpin mFlA  mFlW  mStr  mExp  mTw   mAdd  mLife mSzMin  mSzMax mSpwn mDrip mQnt mTurb sh mSzBy mRest mFric mCol
    {"Fragment",   { 0.03f, 0.3f,  2.0f, 0.13f, 3.5f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f,  0,  0.3f, 0.25f, 0.4f,  1.0f}},
    {"Solid",      { 4.9f,  2.5f,  1.2f, 0.35f, 6.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f,  1.0f, 0.0f, 0.0f, 0.0f,  1,  1.0f, 0.45f, 0.3f,  1.0f}},
    {"Leaf Paper", { 4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.0f, 0.0f,  0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f,  2,  0.5f, 0.1f,  0.6f,  1.0f}},
    {"Water",      { 4.9f,  1.5f,  1.3f, 0.45f, 0.0f, 0.0f,  0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f,  3, -1.0f, 0.05f, 0.25f, 1.0f}},
    {"Viscous",    { 4.9f,  0.9f,  0.9f, 0.15f, 0.0f, 0.0f,  0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f,  3, -0.5f, 0.0f,  0.9f,  1.0f}},
    {"Gas Fire",   {-0.9f,  0.45f, 0.8f, 0.1f,  0.8f, 0.0f,  0.0f, 0.0f,  2.2f, 0.0f, 0.5f, 2.0f, 0.02f,  0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4,  1.0f, 0.0f,  0.05f, 1.0f}},
    {"Light",      { 0.0f,  0.35f, 0.7f, 0.08f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5,  0.0f, 0.0f,  0.0f,  0.0f}},
    {"Sparks",     { 2.2f,  0.7f,  1.6f, 0.3f,  0.0f, 0.0f,  0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f,  2.0f, 0.0f, 0.0f, 0.0f,  6, -0.3f, 0.5f,  0.2f,  1.0f}},
    {"Sand Dust",  { 4.9f,  0.22f, 1.1f, 0.15f, 0.0f, 0.0f,  0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7,  0.0f, 0.2f,  0.5f,  1.0f}},
    {"Digital",    { 3.0f,  0.6f,  1.0f, 0.12f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f,  1.2f, 0.0f, 1.0f, 0.0f,  8,  0.5f, 0.3f,  0.3f,  1.0f}},
};
// clang-format on

int Clamped(int index) { return std::clamp(index, 0, kMaterialCount - 1); }

}  // namespace

// 92 bytes make 23 fields, less mShape leaves 22. This checks the count, not the rows: a forgotten
// row would leave a null name at the end of the table.
static_assert(kMaterialUniformCount == sizeof(DebrisMaterial) / 4 - 1, "every field but mShape is a uniform");

// The last column is a bit mask: mLife carries 1 | 4 = 5, so both the simulation and the draw
// receive it. Reach fields go to the tile and draw passes alike through SetReach and need no draw
// bit.
const MaterialUniform kMaterialUniforms[kMaterialUniformCount] = {
    {"mG", &DebrisMaterial::mG, kSimulationReads},
    {"mTau", &DebrisMaterial::mTau, kSimulationReads},
    {"mInherit", &DebrisMaterial::mInherit, kSimulationReads},
    {"mPop", &DebrisMaterial::mPop, kSimulationReads},
    {"mSpin", &DebrisMaterial::mSpin, kSimulationReads},
    {"mFlutA", &DebrisMaterial::mFlutA, kReachReads},
    {"mFlutW", &DebrisMaterial::mFlutW, kDrawReads},
    {"mStretch", &DebrisMaterial::mStretch, kReachReads},
    {"mExpand", &DebrisMaterial::mExpand, kReachReads},
    {"mTwinkle", &DebrisMaterial::mTwinkle, kDrawReads},
    {"mAdditive", &DebrisMaterial::mAdditive, kDrawReads},
    {"mLife", &DebrisMaterial::mLife, kSimulationReads | kDrawReads},
    {"mSizeMin", &DebrisMaterial::mSizeMin, kSimulationReads},
    {"mSizeMax", &DebrisMaterial::mSizeMax, kSimulationReads},
    {"mSpawn", &DebrisMaterial::mSpawn, kSimulationReads},
    {"mDrip", &DebrisMaterial::mDrip, kSimulationReads},
    {"mQuant", &DebrisMaterial::mQuant, kDrawReads},
    {"mTurb", &DebrisMaterial::mTurb, kSimulationReads},
    {"mSizeBy", &DebrisMaterial::mSizeBy, kSimulationReads},
    {"mRest", &DebrisMaterial::mRest, kSimulationReads},
    {"mFric", &DebrisMaterial::mFric, kSimulationReads},
    {"mCollide", &DebrisMaterial::mCollide, kSimulationReads},
};

// Refers into the table without copying; index -1 gives "Fragment" and 12 gives "Digital".
const DebrisMaterial& MaterialPreset(int index) { return kPresets[Clamped(index)].material; }

const char* MaterialName(int index) { return kPresets[Clamped(index)].name; }

// With autoMaterial 5, option 1 gives preset 5, "Gas Fire"; option 5 gives preset 3, "Water".
// Option 0 would clamp from -2 to "Fragment", so the caller must catch it first.
int PresetForOption(int option, int autoMaterial) { return Clamped(option == 1 ? autoMaterial : option - 2); }

}  // namespace debris
