// Parameter values that change over a render: `NAME=V0@T0,V1@T1,...` moves a
// parameter through values at host times in seconds, so one render previews a
// sweep instead of one render per value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ffglhost {

struct Keyframe {
    double time;
    float value;
};

// A value per host time: the first key's value before it, the last key's
// after it; in between linear, or held until the next key when stepped (an
// option has no values between its elements).
class ValueTrack {
public:
    ValueTrack() = default;
    ValueTrack(std::vector<Keyframe> keys, bool stepped) : keys_(std::move(keys)), stepped_(stepped) {}

    float At(double time) const;
    bool animated() const { return keys_.size() > 1; }
    const std::vector<Keyframe>& keys() const { return keys_; }

private:
    std::vector<Keyframe> keys_;
    bool stepped_ = false;
};

// One `VALUE@TIME` of a keyframe list, the value still as text.
struct KeyText {
    std::string value;
    double time;
};

// A text holding '@' is a keyframe list: comma-separated VALUE@TIME items with
// finite times in strictly increasing order. Returns nullopt with the reason in
// *error when it is malformed; a text without '@' is one key at time 0.
std::optional<std::vector<KeyText>> SplitKeyframes(const std::string& text, std::string* error);

}  // namespace ffglhost
