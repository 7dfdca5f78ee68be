// A frame as the host hands it to a plugin, and the few FFmpeg conventions the
// media reader and writer share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffglhost {

struct MediaFrame {
    int width = 0;
    int height = 0;
    double time = 0.0;          // seconds from the input's first frame
    std::vector<uint8_t> rgba;  // premultiplied RGBA8, row 0 at the bottom
    // Every alpha is 255, known without reading them again (the source has
    // no alpha, or a copy looked), so a writer need not look at each; false
    // says nothing either way.
    bool opaque = false;
};

// FFmpeg's own text for one of its error codes.
std::string MediaErrorText(int code);
// `what`, followed by that text in brackets when there is a code (not 0).
std::string WithMediaError(const std::string& what, int code);

// FFmpeg reads "name:rest" as a protocol ("http:", "concat:", "subfile:"):
// naming the file protocol keeps a user's path a plain file, whatever it holds.
std::string FileUrl(const std::string& path);

// The YUV matrix (an AVColorSpace) of a picture: its tag, else what players
// assume of an untagged one, BT.709 at HD sizes and BT.601 below. Some codecs
// (ProRes among them) lose the tag on the way, so the writer tags by the same
// rule and its files read back right anywhere.
int YuvMatrixOf(int colorspace, int width, int height);

// FFmpeg prints its own diagnostics on stderr; a tool that reports each
// failure itself in one line calls this first.
void QuietMediaLibraries();

// FFmpeg's name of one of its pixel formats.
std::string PixelFormatName(int format);

// GL rows run bottom-up, picture files top-down.
void FlipRows(uint8_t* rgba, int width, int height);

// Gives `picture` `bytes` of room, keeping its contents only when it had the
// room already. A picture at 4K is tens of megabytes, and the first touch of
// each small page of a new one costs a fault (on a virtual machine, seconds
// of a short render), so new buffers ask the system for large pages.
void SizePicture(std::vector<uint8_t>& picture, size_t bytes);

}  // namespace ffglhost
