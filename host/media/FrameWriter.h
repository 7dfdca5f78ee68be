// Where a rendered frame goes: a media file (MediaWriter) or a folder of PNG
// frames, behind one interface, so a frame leaves the tool into this library
// and stops here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/media/MediaWriter.h"

namespace ffglhost {

// How a folder output names its frames.
constexpr char kFramePattern[] = "frame_%04d.png";

class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    // Frame `index` of the render, shown at `time` seconds: width * height
    // premultiplied RGBA8, row 0 at the bottom; `opaque` (MediaFrame::opaque)
    // spares looking at every alpha.
    virtual bool Write(int index, double time, const uint8_t* rgba, bool opaque, std::string* error) = 0;
    // Completes the output.
    virtual bool Finish(std::string* error) = 0;
    // What a stop after `written` frames leaves of the output, for its message.
    virtual std::string KeptOnStop(int written) const = 0;
    // What the user should hear of the output as it opens: a size the codec
    // could not take, audio asked for that it does not carry.
    virtual std::vector<std::string> Notes() const = 0;
};

// A media file at `path` (its kind from its extension), or, for an output
// kind of Folder, a folder of PNG frames (created when missing; with
// settings.replace an earlier render's frame set there is removed as the
// first new frame is written, so a render that fails to start keeps it).
// Null with the reason in *error.
std::unique_ptr<FrameWriter> OpenFrameWriter(const std::string& path, int width, int height, double fps,
                                             const WriterSettings& settings, std::string* error);

// The frames of an earlier render in `folder` (kFramePattern), sorted.
std::vector<std::string> FrameSetIn(const std::string& folder);

// Frame `index`'s file in `folder`.
std::string FramePath(const std::string& folder, int index);

}  // namespace ffglhost
