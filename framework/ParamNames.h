// The framework parameters' names: the table that creates them and the frame
// that reads them use these, so a misspelt read cannot quietly take its
// fallback for ever.
#pragma once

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

struct FrameRead {
    const char* name;
    Source source;
};

// Every parameter FXBase::FindFrameParams looks up. A unit test holds this
// list against the table MakeFrameworkParams builds, so a read the table
// cannot answer fails there rather than taking its fallback for ever.
constexpr FrameRead kFrameReads[] = {
    {kMotionMode, Source::kWithMotion},
    {kMotion, Source::kWithMotion},
    {kMotionSens, Source::kWithMotion},
    {kMotionDecay, Source::kWithMotion},
    {kDebris, Source::kAlways},
    {kCollide, Source::kAlways},
    {kGround, Source::kAlways},
    {kMaterial, Source::kAlways},
    {kEdgeSmooth, Source::kAlways},
    {kInertia, Source::kAlways},
    {kScope, Source::kAlways},
    {kMaskSource, Source::kAlways},
    {kLumaKey, Source::kAlways},
    {kRenderScale, Source::kAlways},
    {kDelay, Source::kEffectOwned},
};

}  // namespace framework::names
