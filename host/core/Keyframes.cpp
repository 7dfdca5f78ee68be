/*
 * Turns keyframe text into time-ordered keys and evaluates a track of keys at a host time.
 * SplitKeyframes leaves each value as text for its caller to convert, and At relies on the
 * strictly increasing times that SplitKeyframes enforces. Neither keeps state, and *error is
 * written only on failure.
 */
#include "host/core/Keyframes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ffglhost {
namespace {

bool ParseTime(const std::string& text, double& time) {
    char* end = nullptr;
    time = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(time);
}

}  // namespace

float ValueTrack::At(double time) const {
    if (keys_.empty())
        return 0.0f;
    // Finds the first key strictly after time, so at a key's exact time that key is already the
    // one before and its value applies.
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                       [](double t, const Keyframe& key) { return t < key.time; });
    if (next == keys_.begin())
        return keys_.front().value;
    if (next == keys_.end())
        return keys_.back().value;
    const Keyframe& before = *(next - 1);
    if (stepped_)
        return before.value;
    // Strictly increasing times keep the divisor above zero: 0@0,10@4 at time 1 gives f = 0.25 and
    // the value 2.5.
    const double f = (time - before.time) / (next->time - before.time);
    return static_cast<float>(before.value + (next->value - before.value) * f);
}

std::optional<std::vector<KeyText>> SplitKeyframes(const std::string& text, std::string* error) {
    if (text.find('@') == std::string::npos)
        return std::vector<KeyText>{{text, 0.0}};
    std::vector<KeyText> keys;
    std::string previous;
    size_t start = 0;
    // With <=, a trailing comma yields one last empty item, which is rejected below rather than
    // ignored.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t at = item.rfind('@');
        KeyText key{at == std::string::npos ? item : item.substr(0, at), 0.0};
        if (at == std::string::npos || key.value.empty() || !ParseTime(item.substr(at + 1), key.time)) {
            *error = "keyframe '" + item + "' is not VALUE@SECONDS";
            return std::nullopt;
        }
        if (!keys.empty() && key.time <= keys.back().time) {
            *error = "keyframe times must increase, but '" + item + "' follows '" + previous + "'";
            return std::nullopt;
        }
        keys.push_back(std::move(key));
        previous = item;
        start = comma + 1;
    }
    return keys;
}

}  // namespace ffglhost
