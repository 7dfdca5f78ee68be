/*
 * Reads a plugin's parameters into a table and turns user-typed settings into values checked
 * against it. ResolveSetting drives the second half: it splits the setting at '=', finds the
 * parameter, splits the value into keyframes and converts each one through NumericValue, which
 * hands parameters with elements to OptionValue. Failures travel back as an empty result with the
 * reason in *error, so error must not be null. A ResolvedSetting points into the table it was
 * resolved against, which must therefore outlive it and stay unmodified.
 */
#include "host/core/ParameterTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ffglhost {
namespace {

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// Lower case, with '_' as ' ': "Render_Scale" and "render scale" are one name.
std::string Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded)
        c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Levenshtein distance in a single row: after round i, row[j] is the cost of turning the first i
// characters of a into the first j of b. "sped" to "speed" costs 1, one insertion.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's row[j - 1], which the inner loop has overwritten by the time
        // a substitution needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Accepts text only when strtod consumes all of it, so "1.5x" and "" fail, as do "nan" and "inf",
// which strtod itself would take.
bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

std::string Labels(const Parameter& p) {
    std::string labels;
    for (const Element& element : p.elements)
        labels += (labels.empty() ? "\"" : ", \"") + element.label + "\"";
    return labels;
}

// A label without its closing note: "Alpha (ZozAvuda)" is "Alpha" to a user
// who types what a host's menu or a readme shows first.
std::string WithoutNote(const std::string& label) {
    // The last " (" is the one cut at, so a label with two notes loses only the closing one.
    const size_t open = label.rfind(" (");
    return open != std::string::npos && !label.empty() && label.back() == ')' ? label.substr(0, open) : label;
}

// Tries the readings from strictest to loosest: exact label, folded label, label without its note,
// then index. Labels come before indices, so an element labelled "2" wins over the element at
// index 2. The result is the element's own value, which need not equal its index. Needs at least
// one element, which NumericValue ensures.
std::optional<float> OptionValue(const Parameter& p, const std::string& text, std::string* error) {
    for (const Element& element : p.elements)
        if (element.label == text)
            return element.value;
    for (const Element& element : p.elements)
        if (Folded(element.label) == Folded(text))
            return element.value;
    const Element* shortened = nullptr;
    int matches = 0;
    for (const Element& element : p.elements)
        if (Folded(WithoutNote(element.label)) == Folded(text)) {
            shortened = &element;
            ++matches;
        }
    // A shortened label counts only when it is unique. With "Alpha (A)" and "Alpha (B)", typing
    // "alpha" matches twice and falls through to the error that lists both.
    if (matches == 1)
        return shortened->value;
    double index = 0.0;
    if (!ParseNumber(text, index)) {
        std::vector<std::string> labels;
        for (const Element& element : p.elements)
            labels.push_back(element.label);
        const std::string hint = ClosestMatch(text, labels);
        *error = "'" + text + "' is not an option of " + p.name +
                 (hint.empty() ? "; its options are " : "; did you mean '" + hint + "'? Its options are ") + Labels(p);
        return std::nullopt;
    }
    // The floor test refuses fractions such as 1.5 instead of truncating them, and the bounds are
    // tested while index is still a double, so the cast below stays within the vector.
    if (index != std::floor(index) || index < 0.0 || index >= static_cast<double>(p.elements.size())) {
        *error = p.name + "=" + text + " is not an option index: " + p.name + " has options 0 to " +
                 std::to_string(p.elements.size() - 1) + " (" + Labels(p) + ")";
        return std::nullopt;
    }
    return p.elements[static_cast<size_t>(index)].value;
}

// Converts one value text to the float the plugin is sent. Booleans and events take words as well
// as numbers; a word not in the lists goes on to ParseNumber and fails there.
std::optional<float> NumericValue(const Parameter& p, const std::string& text, std::string* error) {
    if (!p.elements.empty())
        return OptionValue(p, text, error);
    if (p.type == ffgl::kTypeBoolean || p.type == ffgl::kTypeEvent) {
        const std::string word = Folded(text);
        if (word == "true" || word == "on" || word == "yes")
            return 1.0f;
        if (word == "false" || word == "off" || word == "no")
            return 0.0f;
    }
    double value = 0.0;
    if (!ParseNumber(text, value)) {
        *error = "'" + text + "' is not a number, as " + p.name + " needs";
        return std::nullopt;
    }
    // Both limits are inclusive. When the plugin gave no usable range, a finite number passes
    // without a limit.
    if (p.range.ok() && (value < p.range.min || value > p.range.max)) {
        *error = p.name + "=" + text + " is outside its range " + RangeText(p);
        return std::nullopt;
    }
    return static_cast<float>(value);
}

}  // namespace

bool IsTextType(uint32_t type) {
    return type == ffgl::kTypeText || type == ffgl::kTypeFile;
}

const char* TypeName(uint32_t type) {
    switch (type) {
        case ffgl::kTypeBoolean: return "boolean";
        case ffgl::kTypeEvent: return "event";
        case ffgl::kTypeRed: return "red";
        case ffgl::kTypeGreen: return "green";
        case ffgl::kTypeBlue: return "blue";
        case ffgl::kTypeXPos: return "x";
        case ffgl::kTypeYPos: return "y";
        case ffgl::kTypeStandard: return "standard";
        case ffgl::kTypeOption: return "option";
        case ffgl::kTypeBuffer: return "buffer";
        case ffgl::kTypeInteger: return "integer";
        case ffgl::kTypeFile: return "file";
        case ffgl::kTypeText: return "text";
        case ffgl::kTypeHue: return "hue";
        case ffgl::kTypeSaturation: return "saturation";
        case ffgl::kTypeBrightness: return "brightness";
        case ffgl::kTypeAlpha: return "alpha";
        default: return "?";
    }
}

// Elements are looked at first, so the size() - 1 below cannot wrap around at zero.
std::string RangeText(const Parameter& p) {
    if (!p.elements.empty())
        return "options 0-" + std::to_string(p.elements.size() - 1);
    if (!p.range.ok())
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "[%g, %g]", p.range.min, p.range.max);
    return buffer;
}

// Queries the plugin once per property and index, and copies the texts, so the table does not
// depend on strings the plugin holds. A failed or absent text becomes an empty string.
std::vector<Parameter> ReadParameters(const PluginLibrary& plugin, FFInstanceID instance) {
    std::vector<Parameter> parameters;
    const uint32_t count = plugin.NumParameters(instance);
    // The count and the failure code share one integer, so a failure has to be caught before it
    // serves as a loop bound.
    if (PluginLibrary::IsFail(PluginLibrary::MakeU32(count)))
        return parameters;
    for (uint32_t i = 0; i < count; ++i) {
        Parameter p;
        p.index = i;
        p.name = Text(plugin.ParameterName(i, instance));
        if (instance)
            p.displayName = plugin.ParameterDisplayName(instance, i).value_or("");
        p.group = plugin.ParameterGroup(i, instance).value_or("");
        p.type = plugin.ParameterType(i, instance);
        p.defaultValue = plugin.ParameterDefault(i, instance);
        p.range = plugin.GetRange(i, instance);
        // Only option parameters get elements, which is why other code can test elements.empty()
        // to tell a list of choices from a plain number.
        if (p.type == ffgl::kTypeOption) {
            const uint32_t elements = plugin.NumElements(i, instance);
            // The test against kFail stops a failed count from running the loop as if it were a
            // real number of elements.
            for (uint32_t e = 0; e < elements && elements != ffgl::kFail; ++e)
                p.elements.push_back(
                    {Text(plugin.ElementName(i, e, instance)), plugin.ElementDefaultFloat(i, e, instance)});
        }
        parameters.push_back(std::move(p));
    }
    return parameters;
}

std::string ClosestMatch(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    // Starts one above the largest distance accepted, which is a third of the word's length but at
    // least 2: a 5-letter word allows 2 edits, a 12-letter word 4. On a tie the earlier candidate
    // stays.
    size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = EditDistance(Folded(word), Folded(candidate));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

const Parameter* FindParameter(const std::vector<Parameter>& parameters, const std::string& name,
                               std::string* error) {
    // A full exact pass comes first, so a name that differs from an earlier one only in case can
    // still be reached. Within either pass the first match in table order wins.
    for (const Parameter& p : parameters)
        if (p.name == name)
            return &p;
    for (const Parameter& p : parameters)
        if (Folded(p.name) == Folded(name) || (!p.displayName.empty() && Folded(p.displayName) == Folded(name)))
            return &p;
    // Only names are offered as hints, although display names are accepted above.
    std::vector<std::string> names;
    for (const Parameter& p : parameters)
        names.push_back(p.name);
    const std::string hint = ClosestMatch(name, names);
    *error = "unknown parameter '" + name + "'" + (hint.empty() ? "" : "; did you mean '" + hint + "'?") +
             " (--list shows them all)";
    return nullptr;
}

std::optional<ResolvedSetting> ResolveSetting(const std::vector<Parameter>& parameters, const std::string& setting,
                                              std::string* error) {
    // Splits at the first '=', so the value may contain more of them. An empty name is refused
    // here, while an empty value is left to the parameter's type to judge.
    const size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0) {
        *error = "--set wants NAME=VALUE, got '" + setting + "'";
        return std::nullopt;
    }
    ResolvedSetting resolved;
    resolved.parameter = FindParameter(parameters, setting.substr(0, equals), error);
    if (!resolved.parameter)
        return std::nullopt;
    const Parameter& p = *resolved.parameter;
    const std::string text = setting.substr(equals + 1);
    // Text is taken verbatim before any keyframe parsing, so a file name with '@' or ',' arrives
    // whole.
    if (IsTextType(p.type)) {
        resolved.text = text;
        return resolved;
    }
    const std::optional<std::vector<KeyText>> keyTexts = SplitKeyframes(text, error);
    if (!keyTexts) {
        *error = p.name + ": " + *error;
        return std::nullopt;
    }
    // One bad key fails the whole setting. A value without '@' comes through as a single key at
    // time 0, which makes a constant track.
    std::vector<Keyframe> keys;
    for (const KeyText& key : *keyTexts) {
        const std::optional<float> value = NumericValue(p, key.value, error);
        if (!value)
            return std::nullopt;
        keys.push_back({key.time, *value});
    }
    // These types hold each value until the next key, since a blend such as 0.5 between off and on
    // would have no meaning for them. Mode=0@0,1@2 therefore stays at 0 until second 2.
    resolved.track = ValueTrack(std::move(keys), !p.elements.empty() || p.type == ffgl::kTypeBoolean ||
                                                     p.type == ffgl::kTypeEvent || p.type == ffgl::kTypeInteger);
    return resolved;
}

}  // namespace ffglhost
