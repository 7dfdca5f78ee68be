// An output file that appears under its name only once it is complete: it is
// written beside it under a temporary name and moved into place at the end,
// so a failed, interrupted or disk-full write never leaves a truncated file
// where a finished one is expected.
#pragma once

#include <string>

namespace ffglhost {

class PartialFile {
public:
    PartialFile() = default;
    // Creates an empty NAME.partial (NAME.partial-2, ... when taken: a file
    // that is there is never written over) beside `path`. False with the
    // reason in *error, for the caller to give after the name the user gave.
    bool Create(const std::string& path, std::string* error);

    ~PartialFile();
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // The name to write to.
    const std::string& temporary() const { return temporary_; }
    const std::string& path() const { return path_; }

    // Moves the complete file to its name. Without `replace` a file already
    // there is kept and the commit refused, even one that appeared meanwhile.
    // False with the reason in *error, as Create.
    bool Commit(bool replace, std::string* error);
    // Removes the temporary file.
    void Discard();

private:
    std::string path_, temporary_;
    int slot_ = -1;
};

// Removes every temporary file not yet committed or discarded. Safe to call
// from a signal handler.
void RemovePartialFiles();

}  // namespace ffglhost
