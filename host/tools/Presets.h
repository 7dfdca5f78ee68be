// Parameter settings kept in a JSON file, so a look made on the command line
// can be used again or handed on:
//
//   {"plugin": {"id": "QEL6", "name": "Vire Quillorine"},
//    "parameters": {"Amp": 0.8, "Material": "Sparks",
//                   "Split": [{"time": 0, "value": 0.2}, {"time": 2.5, "value": 1}]}}
//
// A value is a number, a text (an option's label, a text parameter's text,
// or anything --set takes after the '='), true or false, or a list of
// keyframes whose values are numbers or labels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/core/ParameterTable.h"

namespace ffglrender {

struct Preset {
    std::string pluginId;  // empty when the file does not say
    std::string pluginName;
    std::vector<std::string> settings;  // NAME=VALUE, as --set takes them
};

// Nullopt with one line of reason in *error.
std::optional<Preset> ReadPreset(const std::string& path, std::string* error);

// The settings as a preset file, written to a temporary name beside `path`
// and moved into place once complete, over a file already there only when
// `replace`. False with one line of reason.
bool WritePreset(const std::string& path, const std::string& pluginId, const std::string& pluginName,
                 const std::vector<ffglhost::ResolvedSetting>& settings, bool replace, std::string* error);

// One setting per parameter: a later one replaces an earlier one in its
// place, so `--preset` values give way to `--set` on the command line.
std::vector<ffglhost::ResolvedSetting> LastOfEach(std::vector<ffglhost::ResolvedSetting> settings);

}  // namespace ffglrender
