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

}  // namespace framework::names
