#include "host/media/PartialFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace ffglhost {
namespace {

// Fixed slots, so a signal handler can walk them without taking a lock or
// touching the heap: a media file, a frame and a contact sheet at a time.
constexpr int kSlots = 8;
char gNames[kSlots][PATH_MAX];
std::atomic<bool> gUsed[kSlots];

int Register(const std::string& name) {
    if (name.size() >= PATH_MAX)
        return -1;
    // Outputs are written from one thread; the handler only reads.
    for (int slot = 0; slot < kSlots; ++slot)
        if (!gUsed[slot].load()) {
            std::memcpy(gNames[slot], name.c_str(), name.size() + 1);
            gUsed[slot].store(true);
            return slot;
        }
    return -1;
}

void Unregister(int slot) {
    if (slot < 0)
        return;
    gUsed[slot].store(false);
}

std::string Reason(int code) {
    return std::strerror(code);
}

// Why `path` cannot be created, in the words of the name the user gave: a
// missing folder is named as one, not as the temporary file's error.
std::string CreateReason(const std::string& path, int code) {
    if (code != ENOENT && code != ENOTDIR)
        return Reason(code);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return "its folder " + folder + (code == ENOENT ? " does not exist" : " is not a folder");
}

}  // namespace

bool PartialFile::Create(const std::string& path, std::string* error) {
    Discard();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string name = path + ".partial" + (attempt == 1 ? "" : "-" + std::to_string(attempt));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            *error = CreateReason(path, errno);
            return false;
        }
        ::close(fd);
        path_ = path;
        temporary_ = name;
        slot_ = Register(name);
        return true;
    }
    *error = "the hundred temporary names beside it (" + path + ".partial, ...) are all taken";
    return false;
}

PartialFile::~PartialFile() {
    Discard();
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::move(other.temporary_)), slot_(std::exchange(other.slot_, -1)) {
    other.temporary_.clear();
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
    if (this != &other) {
        Discard();
        path_ = std::move(other.path_);
        temporary_ = std::move(other.temporary_);
        slot_ = std::exchange(other.slot_, -1);
        other.temporary_.clear();
    }
    return *this;
}

namespace {

// rename() that keeps a file already at `to`. File systems without the
// no-replace flag (FAT on a USB stick, some network mounts) get a check first.
int RenameKeeping(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    struct stat there;
    if (::lstat(to, &there) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

}  // namespace

bool PartialFile::Commit(bool replace, std::string* error) {
    const int moved = replace ? ::rename(temporary_.c_str(), path_.c_str())
                              : RenameKeeping(temporary_.c_str(), path_.c_str());
    if (moved != 0) {
        const int code = errno;
        *error = code == EEXIST ? path_ + " already exists (--overwrite replaces it)"
                                : "the complete file cannot be moved to its name: " + Reason(code);
        return false;
    }
    Unregister(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

void PartialFile::Discard() {
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    Unregister(slot_);
    slot_ = -1;
    temporary_.clear();
}

void RemovePartialFiles() {
    for (int slot = 0; slot < kSlots; ++slot)
        if (gUsed[slot].load())
            ::unlink(gNames[slot]);
}

}  // namespace ffglhost
