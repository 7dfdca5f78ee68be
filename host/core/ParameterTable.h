// A plugin's parameters as a host lists them, and `NAME=VALUE` settings
// resolved against them. Without an instance, everything here uses the
// global calls only, so bad settings are caught before any GL context exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Keyframes.h"
#include "host/core/PluginLibrary.h"

namespace ffglhost {

struct Element {
    std::string label;
    float value;
};

struct Parameter {
    uint32_t index;
    std::string name;
    std::string displayName;  // needs an instance: empty until filled in
    std::string group;
    uint32_t type;
    FFMixed defaultValue;
    RangeResult range;
    std::vector<Element> elements;
};

bool IsTextType(uint32_t type);
const char* TypeName(uint32_t type);
std::string RangeText(const Parameter& p);

// The table as the plugin answers it, or as `instance` answers it when given
// (display names are then filled in too).
std::vector<Parameter> ReadParameters(const PluginLibrary& plugin, FFInstanceID instance = nullptr);

// Exact name first, then ignoring case with '_' and ' ' alike (so display
// names match too). Null with the reason, and a close name when there is one,
// in *error.
const Parameter* FindParameter(const std::vector<Parameter>& parameters, const std::string& name,
                               std::string* error);

// The closest of candidates to word by edit distance, ignoring case, or empty
// when none is close enough to be a likely typo.
std::string ClosestMatch(const std::string& word, const std::vector<std::string>& candidates);

// A setting ready to send: a text, or a value track over host time.
struct ResolvedSetting {
    const Parameter* parameter = nullptr;
    std::string text;  // text and file parameters
    ValueTrack track;  // everything else
};

// Parses `NAME=VALUE` or `NAME=V0@T0,V1@T1,...`. Option values are an element
// label (any case) or an element index; other values must lie in the
// parameter's range. Nullopt with one line of reason in *error.
std::optional<ResolvedSetting> ResolveSetting(const std::vector<Parameter>& parameters, const std::string& setting,
                                              std::string* error);

}  // namespace ffglhost
