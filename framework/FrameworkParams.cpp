#include "framework/FrameworkParams.h"

#include <algorithm>

namespace framework {

using ffglqs::ParamOption;
using ffglqs::ParamRange;

ffglqs::ParamVector MakeFrameworkParams(bool withMotion, bool make3D, int defaultMask) {
    ffglqs::ParamVector params;
    if (withMotion) {
        params.push_back(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        params.push_back(ParamRange::Create("Motion", 1.0f, {0.0f, 1.0f}));
        params.push_back(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        // 0.99, not 1: a decay of 1 would keep motion forever.
        params.push_back(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
    }
    if (make3D) params.push_back(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
    params.push_back(ParamOption::Create("Material",
                                         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                          "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                                         0));
    params.push_back(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
    params.push_back(ParamOption::Create("Scope", {"Full Frame", "Person"}, defaultMask == kMaskFullFrame ? 0 : 1));
    params.push_back(
        ParamOption::Create("Mask_Source", {"Alpha (ZozAvuda)", "Luma Key"}, defaultMask == kMaskPersonLuma ? 1 : 0));
    params.push_back(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    params.push_back(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));
    return params;
}

std::string DisplayNameOf(const std::string& name) {
    std::string display = name;
    std::replace(display.begin(), display.end(), '_', ' ');
    return display;
}

}  // namespace framework
