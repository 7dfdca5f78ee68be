/*
 * Prints a plugin's identity and parameters, either as aligned text or as one JSON document. Both
 * forms draw on the same helpers for IDs, names, type words and defaults, so a change there shows
 * in both. Plugin text passes through guards for null pointers and unterminated fields before it
 * becomes a string. Information the plugin does not supply is left out or marked instead of
 * stopping the listing.
 */
#include "host/tools/PluginListing.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

namespace ffglrender {
namespace {

using ffglhost::Parameter;
using ffglhost::PluginLibrary;
using nlohmann::ordered_json;

// Building a std::string from a null pointer is undefined, so a missing text becomes an empty one.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// %g keeps six significant digits and drops trailing zeros: 0.5f gives "0.5" and 1234567 gives
// "1.23457e+06".
std::string FloatText(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Floats as the seven digits they hold: 0.65f is 0.65 to a script, not 0.649999976.
double Tidy(float value) {
    return std::strtod(FloatText(value).c_str(), nullptr);
}

// The failure test comes first, so that a failed query's result is not followed as a pointer.
std::string DefaultString(const Parameter& p) {
    return PluginLibrary::IsFail(p.defaultValue) ? std::string()
                                                 : Text(static_cast<const char*>(p.defaultValue.PointerValue));
}

// The quotes keep an empty text default visible in the table.
std::string DefaultText(const Parameter& p) {
    if (ffglhost::IsTextType(p.type))
        return "\"" + DefaultString(p) + "\"";
    return FloatText(PluginLibrary::AsFloat(p.defaultValue));
}

const char* PluginTypeName(uint32_t type) {
    switch (type) {
        case ffgl::kPluginTypeEffect: return "effect";
        case ffgl::kPluginTypeSource: return "source";
        case ffgl::kPluginTypeMixer: return "mixer";
        default: return "unknown";
    }
}

// ordered_json keeps keys in the order they are added, so the output has a fixed layout. Which
// keys follow depends on the parameter: text has only a default, options add their list, and other
// values add a range when it is valid.
ordered_json ParameterJson(const Parameter& p) {
    ordered_json entry = {{"index", p.index},
                          {"name", p.name},
                          {"display_name", p.displayName},
                          {"group", p.group},
                          {"type", ffglhost::TypeName(p.type)}};
    if (ffglhost::IsTextType(p.type)) {
        entry["default"] = DefaultString(p);
        return entry;
    }
    // Kept as the raw float because the option values below are compared with it exactly; only the
    // printed numbers are tidied.
    const float value = PluginLibrary::AsFloat(p.defaultValue);
    entry["default"] = Tidy(value);
    if (!p.elements.empty()) {
        ordered_json options = ordered_json::array();
        for (size_t e = 0; e < p.elements.size(); ++e) {
            options.push_back({{"index", e}, {"label", p.elements[e].label}, {"value", Tidy(p.elements[e].value)}});
            // When several options share the default's value, the last one's label stays, as each
            // match overwrites the one before. Without a match the key is absent.
            if (p.elements[e].value == value)
                entry["default_label"] = p.elements[e].label;
        }
        entry["options"] = options;
    } else if (p.range.ok()) {
        entry["min"] = Tidy(p.range.min);
        entry["max"] = Tidy(p.range.max);
    }
    return entry;
}

}  // namespace

// The ID sits in a fixed-size array and may fill it with no terminator; strnlen stops at the
// array's end. PluginName reads its field the same way.
std::string PluginId(const PluginLibrary& plugin) {
    const PluginInfoStruct* info = plugin.GetInfo();
    return info ? std::string(info->PluginUniqueID, strnlen(info->PluginUniqueID, sizeof info->PluginUniqueID)) : "";
}

std::string PluginName(const PluginLibrary& plugin) {
    const PluginInfoStruct* info = plugin.GetInfo();
    return info ? std::string(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName)) : "";
}

void PrintIdentity(const PluginLibrary& plugin) {
    const PluginInfoStruct* info = plugin.GetInfo();
    // The path is still printed, so the user can tell which file gave no info.
    if (!info) {
        std::printf("plugin: %s (no info)\n", plugin.path().c_str());
        return;
    }
    std::printf("plugin: %s\n  ID %s, name \"%s\", FFGL API %u.%u, type %u (%s)\n", plugin.path().c_str(),
                PluginId(plugin).c_str(), PluginName(plugin).c_str(), info->APIMajorVersion, info->APIMinorVersion,
                info->PluginType, PluginTypeName(info->PluginType));
    if (const PluginExtendedInfoStruct* extended = plugin.GetExtendedInfo()) {
        const std::string description = Text(extended->Description);
        // The colon appears only when a description follows it.
        std::printf("  version %u.%u%s%s\n", extended->PluginMajorVersion, extended->PluginMinorVersion,
                    description.empty() ? "" : ": ", description.c_str());
    }
}

void PrintParameters(const std::vector<Parameter>& parameters) {
    std::printf("%u parameters\n", static_cast<unsigned>(parameters.size()));
    std::printf("%3s  %-24s %-24s %-14s %-9s %-10s %s\n", "#", "name", "display name", "group", "type", "default",
                "range");
    // The widths here repeat those of the heading above; change both together or the columns drift
    // apart.
    for (const Parameter& p : parameters) {
        std::printf("%3u  %-24s %-24s %-14s %-9s %-10s %s\n", p.index, p.name.c_str(), p.displayName.c_str(),
                    p.group.c_str(), ffglhost::TypeName(p.type), DefaultText(p).c_str(),
                    ffglhost::RangeText(p).c_str());
        // An element's value is its index in plugins of this SDK; others may differ.
        for (size_t e = 0; e < p.elements.size(); ++e) {
            const ffglhost::Element& element = p.elements[e];
            std::string value;
            // A value is shown only when it differs from the index: option 2 with value 2 prints
            // just its label, while option 2 with value 0.5 gets " = 0.5".
            if (element.value != static_cast<float>(e))
                value = " = " + FloatText(element.value);
            std::printf("%33s %zu: \"%s\"%s\n", "option", e, element.label.c_str(), value.c_str());
        }
    }
}

void PrintListingJson(const PluginLibrary& plugin, const std::vector<Parameter>& parameters) {
    ordered_json identity = {{"path", plugin.path()}};
    // Without info these keys are missing, not null or empty, so a script should test for them.
    if (const PluginInfoStruct* info = plugin.GetInfo()) {
        identity["id"] = PluginId(plugin);
        identity["name"] = PluginName(plugin);
        identity["type"] = PluginTypeName(info->PluginType);
        identity["api_version"] = std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion);
    }
    if (const PluginExtendedInfoStruct* extended = plugin.GetExtendedInfo()) {
        identity["version"] =
            std::to_string(extended->PluginMajorVersion) + "." + std::to_string(extended->PluginMinorVersion);
        identity["description"] = Text(extended->Description);
        identity["about"] = Text(extended->About);
    }
    ordered_json list = ordered_json::array();
    for (const Parameter& p : parameters)
        list.push_back(ParameterJson(p));
    const ordered_json document = {{"plugin", identity}, {"parameters", list}};
    // Plugin text may not be valid UTF-8, and dump throws on that by default; the replace handler
    // substitutes a replacement character and the document still comes out.
    std::printf("%s\n", document.dump(2, ' ', false, ordered_json::error_handler_t::replace).c_str());
}

}  // namespace ffglrender
