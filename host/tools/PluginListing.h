// What `--list` prints: the plugin's identity and its parameter table, as a
// table for people or, with --json, as one JSON document for scripts.
#pragma once

#include <string>
#include <vector>

#include "host/core/ParameterTable.h"
#include "host/core/PluginLibrary.h"

namespace ffglrender {

// The four-letter ID and the name from the plugin's info, empty without one.
std::string PluginId(const ffglhost::PluginLibrary& plugin);
std::string PluginName(const ffglhost::PluginLibrary& plugin);

void PrintIdentity(const ffglhost::PluginLibrary& plugin);
void PrintParameters(const std::vector<ffglhost::Parameter>& parameters);

// {"plugin": {...}, "parameters": [{...}, ...]} on standard output.
void PrintListingJson(const ffglhost::PluginLibrary& plugin, const std::vector<ffglhost::Parameter>& parameters);

}  // namespace ffglrender
