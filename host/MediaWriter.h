// Rendered frames to a video or image file through FFmpeg's libraries, the
// format chosen by the file's extension. The file appears under its name only
// once it is complete: it is written beside it as NAME.partial and renamed by
// Finish, and removed when the writer is dropped unfinished.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ffglhost {

enum class OutputKind { Folder, Mp4, Mov, Gif, Png };

// By extension, any case; anything else is a folder of PNG frames.
OutputKind OutputKindOf(const std::string& path);
// How many frames a kind holds at most (a PNG is one still).
int MaxFramesOf(OutputKind kind);

class MediaWriter {
public:
    // Null with one line of reason in *error (no encoder, cannot open the
    // file, the size or pixel format not taken).
    static std::unique_ptr<MediaWriter> Open(const std::string& path, int width, int height, double fps,
                                             std::string* error);

    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // width * height premultiplied RGBA8, row 0 at the bottom, shown at `time`
    // seconds. Formats without alpha get the picture over black.
    bool Write(const uint8_t* rgba, double time, std::string* error);
    // Flushes the encoder, completes the file and moves it into place.
    bool Finish(std::string* error);

    struct State;

private:
    explicit MediaWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ffglhost
