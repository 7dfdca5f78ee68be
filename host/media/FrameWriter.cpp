/*
 * Puts rendered RGBA frames into either one media file or a folder of numbered images, behind the
 * one FrameWriter interface. OpenFrameWriter chooses by the output kind of the path: a media file
 * is forwarded to a MediaWriter, while a folder is created and handled here. In a folder, the
 * first Write clears the earlier set listed at construction, and each frame is then encoded under
 * a temporary name and committed to its final one. FrameSetIn and FramePath share kFramePattern,
 * so the files found as an earlier render are named like those written.
 */
#include "host/media/FrameWriter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/media/ImageSequence.h"
#include "host/media/PartialFile.h"
#include "host/media/Png.h"

namespace ffglhost {
namespace {

namespace fs = std::filesystem;

class MediaFileWriter : public FrameWriter {
public:
    explicit MediaFileWriter(std::unique_ptr<MediaWriter> writer) : writer_(std::move(writer)) {}
    // The index is dropped: frames in a media file are placed by their time, not by a number.
    bool Write(int, double time, const uint8_t* rgba, bool opaque, std::string* error) override {
        return writer_->Write(rgba, opaque, time, error);
    }
    bool Finish(std::string* error) override { return writer_->Finish(error); }
    std::string KeptOnStop(int) const override { return "a media file is not written"; }
    std::vector<std::string> Notes() const override {
        std::vector<std::string> notes;
        for (const std::string& note : {writer_->sizeNote(), writer_->audioNote()})
            if (!note.empty()) notes.push_back(note);
        return notes;
    }

private:
    std::unique_ptr<MediaWriter> writer_;
};

class FrameFolderWriter : public FrameWriter {
public:
    // Without `replace` the stale list stays empty, so nothing is removed up front and Commit is
    // told not to replace.
    FrameFolderWriter(std::string folder, int width, int height, bool replace)
        : folder_(std::move(folder)), width_(width), height_(height), replace_(replace) {
        // Replaced as the first new frame is written, not before.
        if (replace_) stale_ = FrameSetIn(folder_);
    }

    bool Write(int index, double, const uint8_t* rgba, bool, std::string* error) override {
        if (!RemoveStale(error)) return false;
        // PNG stores straight alpha, so the premultiplied colours are divided out first. The count
        // is in pixels, not bytes, and is multiplied as size_t to stay clear of int overflow.
        const std::vector<uint8_t> straight = Unpremultiply(rgba, size_t(width_) * size_t(height_));
        return WriteFrame(FramePath(folder_, index), straight, error);
    }
    // Nothing is left to flush, as each Write has already committed its own frame.
    bool Finish(std::string*) override { return true; }
    std::string KeptOnStop(int written) const override {
        if (written == 0) return "no frame was complete";
        return written == 1 ? "the complete frame in " + folder_ + " is kept"
                            : "the " + std::to_string(written) + " complete frames in " + folder_ + " are kept";
    }
    std::vector<std::string> Notes() const override { return {}; }

private:
    bool RemoveStale(std::string* error) {
        for (const std::string& stale : stale_) {
            std::error_code failure;
            // remove() also returns false for a file that is already gone; only a set error code
            // counts as failure, so a retry after a partial removal passes over the missing ones.
            if (!fs::remove(stale, failure) && failure) {
                *error = "cannot remove " + stale + " of the earlier render: " + failure.message();
                return false;
            }
        }
        // Emptied so that this runs once: new frames can have the same names as stale ones, and a
        // second pass would delete frames just written.
        stale_.clear();
        return true;
    }

    // Frames are moved into place whole: a full disk leaves no truncated one.
    bool WriteFrame(const std::string& path, const std::vector<uint8_t>& straight, std::string* error) const {
        PartialFile file;
        std::string reason;
        if (!file.Create(path, &reason)) {
            *error = "cannot write " + path + ": " + reason;
            return false;
        }
        if (!WritePngRGBA(file.temporary(), width_, height_, straight.data(), true, error)) {
            // Named as the user will look for it, not by its temporary name.
            for (size_t at; (at = error->find(file.temporary())) != std::string::npos;)
                error->replace(at, file.temporary().size(), path);
            return false;
        }
        if (!file.Commit(replace_, &reason)) {
            *error = "cannot write " + path + ": " + reason;
            return false;
        }
        return true;
    }

    std::string folder_;
    int width_, height_;
    bool replace_;
    std::vector<std::string> stale_;  // an earlier render's, removed before the first new frame
};

}  // namespace

std::unique_ptr<FrameWriter> OpenFrameWriter(const std::string& path, int width, int height, double fps,
                                             const WriterSettings& settings, std::string* error) {
    if (OutputKindOf(path) != OutputKind::Folder) {
        std::unique_ptr<MediaWriter> writer = MediaWriter::Open(path, width, height, fps, settings, error);
        if (!writer) return nullptr;
        return std::make_unique<MediaFileWriter>(std::move(writer));
    }
    std::error_code failure;
    fs::create_directories(path, failure);
    // create_directories returns false for a folder that already exists, so the error code is
    // tested instead.
    if (failure) {
        *error = "cannot create " + path + ": " + failure.message();
        return nullptr;
    }
    return std::make_unique<FrameFolderWriter>(path, width, height, settings.replace);
}

std::vector<std::string> FrameSetIn(const std::string& folder) {
    const SequencePattern frames = *SequencePattern::Parse(kFramePattern);
    std::vector<std::string> found;
    std::error_code failure;
    // A folder that cannot be opened gives an empty list rather than an error.
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        std::error_code ignored;
        if (!entry.is_directory(ignored) && frames.NumberOf(entry.path().filename().string()))
            found.push_back(entry.path().string());
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

std::string FramePath(const std::string& folder, int index) {
    char name[32];
    std::snprintf(name, sizeof name, kFramePattern, index);
    return (fs::path(folder) / name).string();
}

}  // namespace ffglhost
