/*
 * Builds the ordered list of host parameters that the framework adds to an effect, and derives
 * display text from a parameter's name. A position in the vector is a position in the host's
 * order, so each optional group shifts whatever is appended behind it. No state is kept between
 * calls: the result depends on the arguments and on the debris material table.
 */
#include "framework/FrameworkParams.h"

#include <algorithm>
#include <string>
#include <vector>

#include "debris/DebrisMaterial.h"
#include "framework/ParamNames.h"

namespace framework {

using ffglqs::ParamOption;
using ffglqs::ParamRange;

namespace {

// "None" switches debris off and "Auto" takes the effect's own preset; the
// presets follow in table order, which debris::PresetForOption relies on.
std::vector<std::string> MaterialOptions() {
    // These two take indices 0 and 1, so preset p sits at option p + 2; another fixed entry here
    // would shift every preset.
    std::vector<std::string> options{"None", "Auto"};
    for (int preset = 0; preset < debris::kMaterialCount; ++preset) options.push_back(debris::MaterialName(preset));
    return options;
}

}  // namespace

ffglqs::ParamVector MakeFrameworkParams(bool withMotion, bool make3D, int defaultMask) {
    ffglqs::ParamVector params;
    if (withMotion) {
        params.push_back(ParamOption::Create(names::kMotionMode, {"No Motion", "Motion"}, 0));
        params.push_back(ParamRange::Create(names::kMotion, 1.0f, {0.0f, 1.0f}));
        params.push_back(ParamRange::Create(names::kMotionSens, 0.6f, {0.0f, 1.0f}));
        // 0.99, not 1: a decay of 1 would keep motion forever.
        params.push_back(ParamRange::Create(names::kMotionDecay, 0.92f, {0.0f, 0.99f}));
    }
    if (make3D) params.push_back(ParamRange::Create(names::kStudio3D, 0.0f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create(names::kDebris, 0.35f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create(names::kCollide, 1.0f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create(names::kGround, 1.0f, {0.0f, 1.0f}));
    // Index 0 is "None", so a new instance shows no debris although the Debris amount starts at
    // 0.35.
    params.push_back(ParamOption::Create(names::kMaterial, MaterialOptions(), 0));
    params.push_back(ParamRange::Create(names::kEdgeSmooth, 0.8f, {0.0f, 1.0f}));
    params.push_back(ParamRange::Create(names::kInertia, 1.0f, {0.0f, 2.0f}));
    // One default sets two options: kMaskPersonLuma gives Person with Luma Key, kMaskPersonAlpha
    // gives Person with Alpha, and kMaskFullFrame leaves both at index 0.
    params.push_back(ParamOption::Create(names::kScope, {"Full Frame", "Person"}, defaultMask == kMaskFullFrame ? 0 : 1));
    params.push_back(
        ParamOption::Create(names::kMaskSource, {"Alpha (ZozAvuda)", "Luma Key"}, defaultMask == kMaskPersonLuma ? 1 : 0));
    params.push_back(ParamRange::Create(names::kLumaKey, 0.12f, {0.0f, 1.0f}));
    params.push_back(ParamOption::Create(names::kRenderScale, {"Auto", "Full", "75%", "50%"}, 0));
    return params;
}

std::string DisplayNameOf(const std::string& name) {
    std::string display = name;
    std::replace(display.begin(), display.end(), '_', ' ');
    return display;
}

}  // namespace framework
