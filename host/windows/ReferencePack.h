// The reference pack: what the Linux build of the plugin said and drew, so the
// Windows build can be held to the same answers for the same input, settings
// and clock. The Linux side writes it (ffgl-reference-pack); the Windows host
// reads it under Wine (ffgl-winhost).
//
// Layout of the pack folder:
//   manifest.txt        size, settings and the host time of every frame
//   identity.txt        DescribePlugin's lines
//   input_NNNN.rgba     the input picture of frame NNNN
//   output_NNNN.rgba    what the plugin drew into the host framebuffer
// Pictures are width * height premultiplied RGBA8, rows bottom-up, as GL
// reads them; times and floats travel as their bits so nothing is rounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/PluginLibrary.h"

namespace winhost {

struct Setting {
    uint32_t index = 0;
    std::string name;
    float value = 0.0f;
};

struct Manifest {
    int width = 0;
    int height = 0;
    std::vector<Setting> settings;  // applied right after instantiation, in order
    std::vector<double> times;      // host time of each frame, seconds
};

// Everything the plugin reports about itself and its parameters, one fact a
// line, floats as their bits. Needs an instance for the per-instance texts
// (display values and display names at their defaults).
std::vector<std::string> DescribePlugin(const ffglhost::PluginLibrary& plugin, FFInstanceID instance);

bool WriteManifest(const std::string& folder, const Manifest& manifest, std::string* error);
bool ReadManifest(const std::string& folder, Manifest& manifest, std::string* error);

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, std::string* error);
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string* error);

// folder/kind_NNNN.rgba
std::string FramePath(const std::string& folder, const char* kind, int frame);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
bool ReadBytes(const std::string& path, size_t expectedSize, std::vector<uint8_t>& bytes, std::string* error);

}  // namespace winhost
