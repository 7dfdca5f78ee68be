// Frames from footage through FFmpeg's libraries: a video file, an image
// sequence (shot_%04d.png) or a still image, as premultiplied RGBA8 with their
// times, so any of them can be the input texture of a render.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/MediaFrame.h"

namespace ffglhost {

class MediaReader {
public:
    // fps times the frames of image sequences and stills, which carry none.
    // Null with one line of reason in *error when the input cannot be decoded.
    static std::unique_ptr<MediaReader> Open(const std::string& path, double fps, std::string* error);

    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // The next frame; false at the end of the input (*error left empty) or on
    // a failure (*error says what failed).
    bool Next(MediaFrame& frame, std::string* error);

    int width() const;
    int height() const;
    bool hasAlpha() const;
    // Frames per second the input plays at.
    double frameRate() const;
    // The frame count the container announces, 0 when it does not say.
    int64_t frameCountHint() const;

    struct State;

private:
    explicit MediaReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ffglhost
