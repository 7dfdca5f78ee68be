// The framework parameters' names: the table that creates them and the frame
// that reads them use these, so a misspelt read cannot quietly take its
// fallback for ever.
#pragma once

#include <iterator>

namespace framework::names {

constexpr char kMotionMode[] = "Motion_Mode";
constexpr char kMotion[] = "Motion";
constexpr char kMotionSens[] = "Motion_Sens";
constexpr char kMotionDecay[] = "Motion_Decay";
constexpr char kStudio3D[] = "Studio_3D";
constexpr char kDebris[] = "Debris";
constexpr char kCollide[] = "Collide";
constexpr char kGround[] = "Ground";
constexpr char kMaterial[] = "Material";
constexpr char kEdgeSmooth[] = "Edge_Smooth";
constexpr char kInertia[] = "Inertia";
constexpr char kScope[] = "Scope";
constexpr char kMaskSource[] = "Mask_Source";
constexpr char kLumaKey[] = "Luma_Key";
constexpr char kRenderScale[] = "Render_Scale";

// Not the framework's: an effect that keeps past frames may declare its own
// echo delay, and the frame takes a fixed one without it.
constexpr char kDelay[] = "Delay";

// Where a parameter the frame reads comes from.
enum class Source {
    kAlways,       // the framework table, whatever the effect
    kWithMotion,   // the framework table, unless the effect handles motion itself
    kEffectOwned,  // never the framework table; the effect may declare it
};

// The parameters the frame reads, in the order of kFrameReads.
enum class FrameParam : int {
    kMotionMode, kMotion, kMotionSens, kMotionDecay, kDebris, kCollide, kGround, kMaterial,
    kEdgeSmooth, kInertia, kScope, kMaskSource, kLumaKey, kRenderScale, kDelay,
};
constexpr int kFrameParamCount = int(FrameParam::kDelay) + 1;

struct FrameRead {
    FrameParam param;
    const char* name;
    Source source;
};

// Every parameter the frame reads: FXBase::FindFrameParams looks each up by
// this name, and a unit test holds the list against the table
// MakeFrameworkParams builds, so a read the table cannot answer fails there
// rather than taking its fallback for ever.
constexpr FrameRead kFrameReads[] = {
    {FrameParam::kMotionMode, kMotionMode, Source::kWithMotion},
    {FrameParam::kMotion, kMotion, Source::kWithMotion},
    {FrameParam::kMotionSens, kMotionSens, Source::kWithMotion},
    {FrameParam::kMotionDecay, kMotionDecay, Source::kWithMotion},
    {FrameParam::kDebris, kDebris, Source::kAlways},
    {FrameParam::kCollide, kCollide, Source::kAlways},
    {FrameParam::kGround, kGround, Source::kAlways},
    {FrameParam::kMaterial, kMaterial, Source::kAlways},
    {FrameParam::kEdgeSmooth, kEdgeSmooth, Source::kAlways},
    {FrameParam::kInertia, kInertia, Source::kAlways},
    {FrameParam::kScope, kScope, Source::kAlways},
    {FrameParam::kMaskSource, kMaskSource, Source::kAlways},
    {FrameParam::kLumaKey, kLumaKey, Source::kAlways},
    {FrameParam::kRenderScale, kRenderScale, Source::kAlways},
    {FrameParam::kDelay, kDelay, Source::kEffectOwned},
};

constexpr bool EveryFrameParamInOrder() {
    for (int i = 0; i < kFrameParamCount; ++i)
        if (int(kFrameReads[i].param) != i) return false;
    return true;
}
static_assert(std::size(kFrameReads) == size_t(kFrameParamCount) && EveryFrameParamInOrder(),
              "one row per frame parameter, in the enum's order");

}  // namespace framework::names
