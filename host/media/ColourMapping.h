// Footage whose colours are not SDR BT.709's, brought to them before the
// plugin sees it, as players show it: HDR (PQ or HLG) tone-mapped to SDR, and
// wide primaries (BT.2020, the P3 pair, ...) converted to BT.709's, through
// FFmpeg's zscale (libzimg) and tonemap filters. Ordinary SDR BT.709 and
// BT.601 footage needs none of it and keeps the own fast conversion.
#pragma once

#include <string>

struct AVStream;

namespace ffglhost {

// What a stream says of its colours, in FFmpeg's AVColor* codes.
struct StreamColour {
    int matrix = 2;     // AVColorSpace; 2: untagged
    int transfer = 2;   // AVColorTransferCharacteristic
    int primaries = 2;  // AVColorPrimaries
    bool fullRange = false;
    bool rgb = false;  // coded as RGB rather than YUV
    bool alpha = false;
    int width = 0, height = 0;  // what players guess the matrix of untagged footage by
    double peakNits = 0.0;  // the brightest it says it holds (its container's light levels); 0: unsaid
};

StreamColour ColourOf(const AVStream& stream);

struct ColourMapping {
    std::string chain;  // FFmpeg filter text ending in 8-bit RGB; empty: the picture is shown as coded
    std::string what;   // what the footage is and what is done, for a note ("HDR (HLG, ...): tone-mapped ...")
};

ColourMapping MappingFor(const StreamColour& colour);

}  // namespace ffglhost
