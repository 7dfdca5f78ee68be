/*
 * Turns preset files into the NAME=VALUE texts that --set takes, and resolved settings back into
 * such files. Reading goes through ValueText for single values and KeysText for keyframe lists;
 * writing mirrors this with ValueJson and SettingJson. Reading does not look at the plugin's
 * parameters, so names and values are not checked against them here. LastOfEach works on the
 * settings once resolved and reduces them to one per parameter.
 */
#include "host/tools/Presets.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/media/PartialFile.h"

namespace ffglrender {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Floats as the seven digits they hold: 0.8f is saved as 0.8, not 0.800000011920929.
double Tidy(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return std::strtod(text, nullptr);
}

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// One value as --set takes it; empty when it is none of the kinds a preset holds.
std::string ValueText(const json& value) {
    // An empty string in the file gives an empty result too, so a caller that accepts empty text
    // must check the JSON type itself, as ReadPreset does.
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    if (value.is_number())
        return NumberText(value.get<double>());
    if (value.is_string())
        return value.get<std::string>();
    return "";
}

// A list of {"time", "value"} keys as VALUE@TIME,...; empty when malformed.
std::string KeysText(const json& keys) {
    std::string text;
    for (const json& key : keys) {
        // Each key is checked with contains before it is read, because operator[] on a const json
        // is undefined for a missing key.
        if (!key.is_object() || !key.contains("time") || !key["time"].is_number() || !key.contains("value"))
            return "";
        const std::string value = ValueText(key["value"]);
        if (value.empty())
            return "";
        text += (text.empty() ? "" : ",") + value + "@" + NumberText(key["time"].get<double>());
    }
    return text;
}

// An option's value saved as its label, which survives a plugin reordering
// its options; other values as numbers.
ordered_json ValueJson(const ffglhost::Parameter& p, float value) {
    // Needs an exact match; the first option with the value gives the label. A value between
    // options is saved as a number.
    for (const ffglhost::Element& element : p.elements)
        if (element.value == value)
            return element.label;
    return Tidy(value);
}

ordered_json SettingJson(const ffglhost::ResolvedSetting& setting) {
    const ffglhost::Parameter& p = *setting.parameter;
    if (ffglhost::IsTextType(p.type))
        return setting.text;
    const std::vector<ffglhost::Keyframe>& keys = setting.track.keys();
    // One key at time 0 is a plain constant and is saved as a single value. One key at a later
    // time stays a list, or its time would be lost.
    if (keys.size() == 1 && keys[0].time == 0.0)
        return ValueJson(p, keys[0].value);
    ordered_json list = ordered_json::array();
    for (const ffglhost::Keyframe& key : keys)
        list.push_back({{"time", key.time}, {"value", ValueJson(p, key.value)}});
    return list;
}

}  // namespace

std::optional<Preset> ReadPreset(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read preset " + path + ": no such file or not readable";
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    json document;
    try {
        document = json::parse(text.str());
    } catch (const json::parse_error& failure) {
        // nlohmann's messages start with "[json.exception.parse_error.101] ".
        std::string what = failure.what();
        // Skips the bracket and the space after it; a message without a bracket is kept whole.
        what = what.substr(what.find(']') == std::string::npos ? 0 : what.find(']') + 2);
        *error = "preset " + path + " is not JSON: " + what;
        return std::nullopt;
    }
    const auto malformed = [&](const std::string& why) {
        *error = "preset " + path + ": " + why;
        return std::nullopt;
    };
    if (!document.is_object() || !document.contains("parameters") || !document["parameters"].is_object())
        return malformed("wants an object with \"parameters\": {\"NAME\": value, ...}");
    Preset preset;
    if (document.contains("plugin") && document["plugin"].is_object()) {
        const json& plugin = document["plugin"];
        preset.pluginId = plugin.value("id", "");
        preset.pluginName = plugin.value("name", "");
    }
    // json holds its objects sorted by key, so the settings come out in name order, not in the
    // file's order.
    for (const auto& [name, value] : document["parameters"].items()) {
        const std::string text = value.is_array() ? KeysText(value) : ValueText(value);
        // Empty text is a fault only when it did not come from a JSON string: "" is a valid value
        // for a text parameter, while an empty key list is refused.
        if (text.empty() && !value.is_string())
            return malformed("\"" + name + "\" wants a number, a text, true or false, or a list of "
                             "{\"time\": SECONDS, \"value\": VALUE} keys");
        preset.settings.push_back(name + "=" + text);
    }
    return preset;
}

bool WritePreset(const std::string& path, const std::string& pluginId, const std::string& pluginName,
                 const std::vector<ffglhost::ResolvedSetting>& settings, bool replace, std::string* error) {
    ordered_json document;
    document["plugin"] = {{"id", pluginId}, {"name", pluginName}};
    document["parameters"] = ordered_json::object();
    // Parameters are keyed by name, so a second setting for the same one replaces the first one's
    // value and keeps its position.
    for (const ffglhost::ResolvedSetting& setting : settings)
        document["parameters"][setting.parameter->name] = SettingJson(setting);

    ffglhost::PartialFile partial;
    std::string reason;
    if (!partial.Create(path, &reason)) {
        *error = "cannot write preset " + path + ": " + reason;
        return false;
    }
    std::ofstream file(partial.temporary(), std::ios::binary | std::ios::trunc);
    file << document.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
    // Closed before the test and the move: buffered data may reach the disk only now, so a full
    // disk can first show up here.
    file.close();
    if (!file) {
        *error = "cannot write preset " + path + ": the disk refused it";
        return false;
    }
    // An earlier failure has already returned, so only a fully written file takes the preset's
    // name.
    if (!partial.Commit(replace, &reason)) {
        *error = "cannot write preset " + path + ": " + reason;
        return false;
    }
    return true;
}

// Settings match when they point to the same Parameter, so all must be resolved against one table.
// The first mention fixes the place and the last one the value: A=1, B=2, A=3 becomes A=3, B=2.
std::vector<ffglhost::ResolvedSetting> LastOfEach(std::vector<ffglhost::ResolvedSetting> settings) {
    std::vector<ffglhost::ResolvedSetting> kept;
    for (ffglhost::ResolvedSetting& setting : settings) {
        bool replaced = false;
        for (ffglhost::ResolvedSetting& earlier : kept)
            if (earlier.parameter == setting.parameter) {
                earlier = std::move(setting);
                // The setting has been moved from by now; the flag keeps its empty shell from
                // being appended below.
                replaced = true;
                break;
            }
        if (!replaced)
            kept.push_back(std::move(setting));
    }
    return kept;
}

}  // namespace ffglrender
