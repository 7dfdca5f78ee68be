// PNG output for rendered frames, so a person can look at what a plugin drew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ffglhost {

// Writes width * height straight-alpha RGBA8 pixels. GL rows run bottom-up,
// PNG rows top-down: pass flipVertically for pixels read back from GL.
bool WritePngRGBA(const std::string& path, int width, int height, const uint8_t* rgba, bool flipVertically,
                  std::string* error = nullptr);

// The size a PNG file's header gives, without decoding it. False when the
// file is not a PNG.
bool ReadPngSize(const std::string& path, int* width, int* height);

// Decodes a PNG row by row into width * height premultiplied RGBA8, row 0 at
// the bottom, scaled on the way in: memory holds a few rows of the file and
// the result, whatever the file's size. False with one line in *error.
bool ReadPngScaled(const std::string& path, int width, int height, std::vector<uint8_t>* rgba, std::string* error);

// Premultiplied RGBA8 to straight RGBA8; fully transparent pixels become 0.
std::vector<uint8_t> Unpremultiply(const uint8_t* rgba, size_t pixelCount);
// The same into memory of the caller's (which may be `rgba` itself).
void UnpremultiplyRow(const uint8_t* rgba, uint8_t* straight, size_t pixelCount);

}  // namespace ffglhost
