/*
 * Splits a printf-like file pattern into a directory, a prefix, a digit width and a suffix, and
 * uses these both to spell the name of a number and to read a number back from a name. Scan puts
 * the folder's file names through that reverse step and keeps a sorted list of the numbers found,
 * on which the lookup, the count of gaps and their description rest.
 */
#include "host/media/ImageSequence.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace ffglhost {
namespace {

// Eighteen nines are below the int64_t maximum, so std::stoll in NumberOf cannot overflow.
constexpr int kMaxDigits = 18;  // an int64_t frame number
constexpr size_t kRunsNamed = 4;

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<SequencePattern> SequencePattern::Parse(const std::string& path) {
    const std::filesystem::path whole(path);
    const std::string name = whole.filename().string();
    SequencePattern pattern;
    pattern.directory_ = whole.has_parent_path() ? whole.parent_path().string() : ".";
    bool found = false;
    std::string* literal = &pattern.prefix_;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            literal->push_back(name[i]);
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            literal->push_back('%');
            ++i;
            continue;
        }
        // Reads the digits after the percent sign; a second number field, a letter other than d or
        // a width of three or more digits rejects the whole pattern. shot_%04d.png gives prefix
        // shot_, width 4 and suffix .png.
        size_t end = i + 1;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        // FFmpeg pads "%4d" with zeros just as "%04d".
        const std::string width = name.substr(i + 1, end - i - 1);
        if (found || end >= name.size() || name[end] != 'd' || width.size() > 2)
            return std::nullopt;
        pattern.digits_ = width.empty() ? 0 : std::min(std::stoi(width), kMaxDigits);
        found = true;
        literal = &pattern.suffix_;
        i = end;
    }
    if (!found)
        return std::nullopt;
    return pattern;
}

std::string SequencePattern::NameOf(int64_t number) const {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", digits_, static_cast<long long>(number));
    return prefix_ + digits + suffix_;
}

std::string SequencePattern::PathOf(int64_t number) const {
    return (std::filesystem::path(directory_) / NameOf(number)).string();
}

std::optional<int64_t> SequencePattern::NumberOf(const std::string& fileName) const {
    // The length test leaves at least one character for the number and keeps prefix and suffix
    // from overlapping in a short name.
    if (fileName.size() <= prefix_.size() + suffix_.size() || fileName.compare(0, prefix_.size(), prefix_) != 0 ||
        fileName.compare(fileName.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
        return std::nullopt;
    const std::string digits = fileName.substr(prefix_.size(), fileName.size() - prefix_.size() - suffix_.size());
    if (!AllDigits(digits) || digits.size() > static_cast<size_t>(kMaxDigits))
        return std::nullopt;
    const int64_t number = std::stoll(digits);
    // Only the spelling the pattern gives: shot_011.png is not frame 11 of shot_%04d.png.
    if (NameOf(number) != fileName)
        return std::nullopt;
    return number;
}

ImageSequence ImageSequence::Scan(const SequencePattern& pattern, std::optional<int64_t> startNumber) {
    ImageSequence sequence(pattern);
    // With an error code, a folder that cannot be opened yields no entries, hence an empty
    // sequence and no exception.
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(pattern.directory(), failure)) {
        std::error_code ignored;
        if (entry.is_directory(ignored))
            continue;
        const std::optional<int64_t> number = pattern.NumberOf(entry.path().filename().string());
        if (number && (!startNumber || *number >= *startNumber))
            sequence.present_.push_back(*number);
    }
    std::sort(sequence.present_.begin(), sequence.present_.end());
    // A sequence starts at its first file: FFmpeg's reader too takes the
    // start number as the first to look for, not as a frame to invent.
    sequence.first_ = sequence.present_.empty() ? startNumber.value_or(0) : sequence.present_.front();
    return sequence;
}

bool ImageSequence::Has(int64_t number) const {
    return std::binary_search(present_.begin(), present_.end(), number);
}

int64_t ImageSequence::MissingCount() const {
    // With 10, 13 and 15 present the length is 6, so 6 - 3 = 3 are missing. This needs each number
    // listed once, which the exact spelling in NumberOf ensures.
    return present_.empty() ? 0 : length() - static_cast<int64_t>(present_.size());
}

std::string ImageSequence::DescribeMissing() const {
    std::string text;
    size_t runs = 0;
    int64_t expected = first_;
    for (const int64_t number : present_) {
        // Numbers 10, 13 and 15 give the runs 11 and 12, then 14: two neighbours are joined by
        // "and", longer runs by "to".
        if (number > expected) {
            if (++runs > kRunsNamed)
                return text + ", ...";
            text += (text.empty() ? "" : ", ") + pattern_.NameOf(expected);
            if (number - 1 > expected)
                text += (number - 1 == expected + 1 ? " and " : " to ") + pattern_.NameOf(number - 1);
        }
        expected = number + 1;
    }
    return text;
}

}  // namespace ffglhost
