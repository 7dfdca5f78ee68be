/*
 * Decides whether an output path would destroy an input or an existing file, and answers with one
 * line of reason or nothing. OutputRefusal describes the input as either a file's identity or a
 * frame pattern, then puts the named outputs through FileRefusal or FolderRefusal. Clashes with
 * the input are tested before the overwrite option is looked at, so -y does not unlock them. The
 * first refusal found is the one returned.
 */
#include "host/tools/OutputGuard.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "host/media/FrameWriter.h"
#include "host/media/ImageSequence.h"
#include "host/media/MediaWriter.h"

namespace ffglrender {
namespace {

namespace fs = std::filesystem;
using ffglhost::OutputKind;
using ffglhost::SequencePattern;

// The frame numbers a folder output is checked against when the input is a
// pattern: far more than a render writes, cheap to spell out.
constexpr int64_t kFramesChecked = 100000;

// An inode number is unique only within its device, so both must match.
struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

// The same file however it is named: a link, "./", another spelling.
std::optional<Identity> IdentityOf(const std::string& path) {
    struct stat status;
    // stat follows symbolic links, so a link yields its target's identity. Any failure, not just a
    // missing file, gives nothing.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

std::string ParentOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // "out.png" has no parent part and stat fails on an empty path, so the current folder stands
    // in.
    return parent.empty() ? "." : parent.string();
}

bool SameFolder(const std::string& a, const std::string& b) {
    const auto first = IdentityOf(a), second = IdentityOf(b);
    // Two empty optionals compare equal, so a plain first == second would call two missing folders
    // the same.
    return first && second && *first == *second;
}

// What the input reads: one file, or the frames a pattern names.
struct Input {
    std::optional<Identity> file;
    std::optional<SequencePattern> sequence;
};

Input InputOf(const Options& o) {
    Input input;
    if (o.input.empty())
        return input;
    // A path that exists counts as a file; the pattern is tried only when stat finds nothing, so
    // at most one of the two members is set.
    input.file = IdentityOf(o.input);
    if (!input.file)
        input.sequence = SequencePattern::Parse(o.input);
    return input;
}

std::optional<std::string> FileRefusal(const std::string& path, const char* option, const Input& input, bool overwrite) {
    const std::optional<Identity> there = IdentityOf(path);
    if (there && input.file && *there == *input.file)
        return std::string(option) + " " + path + " is the input; choose another name";
    // Holds for a file that does not exist yet too: a new name that fits the pattern would join
    // the input's frames.
    if (input.sequence && SameFolder(ParentOf(path), input.sequence->directory()) &&
        input.sequence->NumberOf(fs::path(path).filename().string()))
        return std::string(option) + " " + path + " is a frame of the input sequence; choose another name";
    std::error_code ignored;
    if (there && fs::is_directory(path, ignored))
        return std::string(option) + " " + path + " is a folder; name a file";
    if (there && !overwrite)
        return std::string(option) + " " + path + " already exists; -y (--overwrite) replaces it";
    return std::nullopt;
}

std::optional<std::string> FolderRefusal(const std::string& folder, const Input& input, bool overwrite) {
    const std::vector<std::string> previous = ffglhost::FrameSetIn(folder);
    const auto refusal = [&] {
        return "--out " + folder + " holds the input's frames; choose another folder";
    };
    const SequencePattern frames = *SequencePattern::Parse(ffglhost::kFramePattern);
    // Compared by identity, so a frame here that links to the input is caught. input.file is set,
    // so a frame whose stat fails compares unequal.
    if (input.file)
        for (const std::string& frame : previous)
            if (IdentityOf(frame) == input.file)
                return refusal();
    if (input.sequence && SameFolder(folder, input.sequence->directory())) {
        // Tries names 0 to 99999 against the input's pattern whether or not the files exist, then
        // the earlier set's own frames below.
        for (int64_t number = 0; number < kFramesChecked; ++number)
            if (input.sequence->NumberOf(frames.NameOf(number)))
                return refusal();
        for (const std::string& frame : previous)
            if (input.sequence->NumberOf(fs::path(frame).filename().string()))
                return refusal();
    }
    if (!previous.empty() && !overwrite)
        return "--out " + folder + " already holds " + std::to_string(previous.size()) + " frame" +
               (previous.size() == 1 ? "" : "s") + " of an earlier render; -y (--overwrite) replaces the whole set";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OutputRefusal(const Options& o) {
    // A mixer's second input is kept as safe as the first.
    if (!o.secondInput.empty()) {
        // The copy has no second input of its own, so the recursion ends after one level.
        Options second = o;
        second.input = o.secondInput;
        second.secondInput.clear();
        if (auto refusal = OutputRefusal(second))
            return refusal;
    }
    const Input input = InputOf(o);
    std::error_code ignored;
    // Compared as paths because neither file need exist yet, and IdentityOf would then find
    // nothing.
    if (!o.out.empty() && !o.contactSheet.empty() &&
        fs::weakly_canonical(o.out, ignored) == fs::weakly_canonical(o.contactSheet, ignored))
        return "--out and --contact-sheet name the same file";
    if (!o.contactSheet.empty())
        if (auto refusal = FileRefusal(o.contactSheet, "--contact-sheet", input, o.overwrite))
            return refusal;
    if (!o.savePreset.empty()) {
        // Tested before FileRefusal, so -y cannot replace the preset being read.
        const auto preset = IdentityOf(o.preset), saved = IdentityOf(o.savePreset);
        if (preset && saved && *preset == *saved)
            return "--save-preset " + o.savePreset + " is the --preset file; save under another name";
        if (auto refusal = FileRefusal(o.savePreset, "--save-preset", input, o.overwrite))
            return refusal;
    }
    if (o.out.empty())
        return std::nullopt;
    if (ffglhost::OutputKindOf(o.out) != OutputKind::Folder)
        return FileRefusal(o.out, "--out", input, o.overwrite);
    return FolderRefusal(o.out, input, o.overwrite);
}

}  // namespace ffglrender
