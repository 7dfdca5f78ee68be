// A numbered image sequence named as FFmpeg names one (shot_%04d.png), found
// on disk: where it starts, where it ends and which numbers are missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ffglhost {

class SequencePattern {
public:
    // A pattern holds one %d or %0Nd (%% is a plain %); anything else is not one.
    static std::optional<SequencePattern> Parse(const std::string& path);

    const std::string& directory() const { return directory_; }
    // The file name of one number, as FFmpeg's image reader spells it.
    std::string NameOf(int64_t number) const;
    std::string PathOf(int64_t number) const;
    // The number a file name stands for, when the pattern names it.
    std::optional<int64_t> NumberOf(const std::string& fileName) const;

private:
    std::string directory_;  // "." for a bare pattern
    std::string prefix_, suffix_;
    int digits_ = 0;
};

class ImageSequence {
public:
    // The numbered files present in the pattern's folder from startNumber
    // on (all when absent), from the lowest of them to the highest. Empty
    // when none is found.
    static ImageSequence Scan(const SequencePattern& pattern, std::optional<int64_t> startNumber);

    bool empty() const { return present_.empty(); }
    int64_t first() const { return first_; }
    int64_t last() const { return present_.empty() ? first_ - 1 : present_.back(); }
    int64_t length() const { return last() - first_ + 1; }
    bool Has(int64_t number) const;
    // How many numbers between first and last have no file.
    int64_t MissingCount() const;
    // "shot_0011.png to shot_0012.png, shot_0020.png": runs of missing
    // numbers, the first few of them.
    std::string DescribeMissing() const;

    const SequencePattern& pattern() const { return pattern_; }

private:
    explicit ImageSequence(const SequencePattern& pattern) : pattern_(pattern) {}

    SequencePattern pattern_;
    int64_t first_ = 0;
    std::vector<int64_t> present_;  // sorted
};

}  // namespace ffglhost
