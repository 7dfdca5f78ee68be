/*
 * Redirects function calls in GLSL text by plain string search, without parsing, so comments are
 * searched like code. A match counts only if the bytes on both sides show a whole name being
 * called; accepted matches are replaced in place, one rule after another.
 */
#include "framework/SafeMath.h"

namespace framework {

namespace {

// C-locale letters and digits only: bytes from 128 up count as boundaries.
bool IsIdentifierByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool HasLeftBoundary(const std::string& text, size_t position) {
    if (position == 0) return true;
    const char before = text[position - 1];
    // The dot and underscore keep names such as "a.pow" and "my_pow" from matching at "pow".
    return !IsIdentifierByte(before) && before != '.' && before != '_';
}

bool IsCallAt(const std::string& text, size_t end) {
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    // This is also the right-hand boundary: "log" found in "log2(x)" is followed by "2", so it is
    // refused.
    return end < text.size() && text[end] == '(';
}

}  // namespace

void ReplaceCalls(std::string& text, const std::string& name, const std::string& replacement) {
    size_t position = text.find(name);
    while (position != std::string::npos) {
        if (HasLeftBoundary(text, position) && IsCallAt(text, position + name.size())) {
            text.replace(position, name.size(), replacement);
            // Resuming behind the inserted text keeps a replacement that contains the name from
            // being matched again.
            position = text.find(name, position + replacement.size());
        } else {
            position = text.find(name, position + 1);
        }
    }
}

std::string RewriteSafeMath(std::string text) {
    static const char* const kRules[][2] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
        {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
    };
    for (const auto& rule : kRules) ReplaceCalls(text, rule[0], rule[1]);
    return text;
}

}  // namespace framework
