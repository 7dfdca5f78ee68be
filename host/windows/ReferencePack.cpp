/*
 * Turns a plugin's answers, a run's settings and frame times, and raw pictures into files, and
 * reads those files back. DescribePlugin gives text lines, the manifest functions build on
 * WriteLines and ReadLines, and pictures go through WriteBytes and ReadBytes as bare bytes.
 * Floating-point values are written as the hex of their bits, so they survive the trip exactly,
 * with no decimal rounding. Readers check what they load and return false with a reason when it
 * does not fit.
 */
#include "host/windows/ReferencePack.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace winhost {
namespace {

using ffglhost::PluginLibrary;

constexpr const char* kManifestHeader = "ffgl-reference-pack 1";

// Callers may pass a null error when they only need the result.
void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Text beyond 511 characters is cut off, so strings of unknown length, such as plugin names and
// paths, are joined on outside the call.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t DoubleBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double BitsDouble(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Quoted so empty and null texts are told apart and spaces stay visible.
std::string Quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// The hex is the exact value and the %g text is for the reader, which may round: 0.5 gives
// "3f000000 (0.5)".
std::string FloatText(float value) { return Format("%08" PRIx32 " (%g)", FloatBits(value), double(value)); }

// These fields may fill their whole width with no terminating null, so the length is bounded by
// the width.
std::string Fixed(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

// Lines come in a fixed order, and a question that fails gets a line saying so instead of being
// left out.
std::vector<std::string> DescribePlugin(const PluginLibrary& plugin, FFInstanceID instance) {
    std::vector<std::string> lines;
    if (const PluginInfoStruct* info = plugin.GetInfo()) {
        lines.push_back("info id \"" + Fixed(info->PluginUniqueID, 4) + "\" name \"" + Fixed(info->PluginName, 16) +
                        Format("\" api %u.%u type %u", info->APIMajorVersion, info->APIMinorVersion, info->PluginType));
    } else {
        lines.push_back("info failed");
    }
    if (const PluginExtendedInfoStruct* extended = plugin.GetExtendedInfo()) {
        // Of the extended data only its size and whether the pointer is set are written, as an
        // address could differ from run to run.
        lines.push_back(Format("extended version %u.%u description ", extended->PluginMajorVersion,
                               extended->PluginMinorVersion) +
                        Quoted(extended->Description) + " about " + Quoted(extended->About) +
                        Format(" data %u %s", extended->FreeFrameExtendedDataSize,
                               extended->FreeFrameExtendedDataBlock ? "set" : "null"));
    } else {
        lines.push_back("extended failed");
    }
    lines.push_back(std::string("log callback ") + (plugin.HasLogCallback() ? "exported" : "missing"));
    for (uint32_t capability = 0; capability <= 20; ++capability)
        lines.push_back(Format("capability %u = %08x", capability, plugin.GetCapability(capability)));
    lines.push_back(Format("enable top-left = %08x", plugin.EnablePluginCap(ffgl::kCapTopLeftTextureOrientation, instance)));
    lines.push_back(Format("input status 0 = %08x, 1 = %08x", plugin.GetInputStatus(instance, 0),
                           plugin.GetInputStatus(instance, 1)));

    const uint32_t count = plugin.NumParameters();
    lines.push_back(Format("parameters %u", count));
    // A failed count is kFail itself, not a number to loop up to.
    if (count == ffgl::kFail) return lines;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = plugin.ParameterType(i);
        const ffglhost::RangeResult range = plugin.GetRange(i);
        // The default is a union: text types hold a pointer in it, the others the bits of a float.
        // The type must be checked before either is read.
        const bool text = type == ffgl::kTypeText || type == ffgl::kTypeFile;
        const FFMixed defaultValue = plugin.ParameterDefault(i);
        lines.push_back(Format("parameter %u name ", i) + Quoted(plugin.ParameterName(i)) +
                        Format(" type %u usage %u visible %u", type, plugin.ParameterUsage(i),
                               plugin.ParameterVisibility(instance, i)));
        lines.push_back(Format("parameter %u default ", i) +
                        (text ? Quoted(static_cast<const char*>(defaultValue.PointerValue))
                              : FloatText(PluginLibrary::AsFloat(defaultValue))) +
                        Format(" range %08x ", range.code) + FloatText(range.min) + " " + FloatText(range.max));
        // "(failed)" keeps a call that gave no answer apart from one that gave an empty name.
        lines.push_back(Format("parameter %u display name ", i) +
                        Quoted(plugin.ParameterDisplayName(instance, i).value_or("(failed)").c_str()) + " group " +
                        Quoted(plugin.ParameterGroup(i).value_or("(failed)").c_str()) + " shows " +
                        Quoted(plugin.ParameterDisplay(instance, i)));
        if (!text)
            lines.push_back(Format("parameter %u value ", i) + FloatText(plugin.GetParameterFloat(instance, i)));
        // Only option parameters are asked for elements, and a kFail count lists none.
        const uint32_t elements = type == ffgl::kTypeOption ? plugin.NumElements(i) : 0;
        for (uint32_t e = 0; e < elements && elements != ffgl::kFail; ++e)
            lines.push_back(Format("parameter %u element %u ", i, e) + Quoted(plugin.ElementName(i, e)) + " " +
                            FloatText(plugin.ElementDefaultFloat(i, e)));
        lines.push_back(Format("parameter %u files %u separators %u", i, plugin.NumFileExtensions(i),
                               plugin.NumElementSeparators(i)));
    }
    return lines;
}

bool WriteManifest(const std::string& folder, const Manifest& manifest, std::string* error) {
    std::vector<std::string> lines{kManifestHeader, Format("size %d %d", manifest.width, manifest.height)};
    for (const Setting& setting : manifest.settings)
        lines.push_back(Format("set %u %08" PRIx32 " ", setting.index, FloatBits(setting.value)) + setting.name);
    for (size_t frame = 0; frame < manifest.times.size(); ++frame)
        lines.push_back(Format("time %zu %016" PRIx64, frame, DoubleBits(manifest.times[frame])));
    return WriteLines(folder + "/manifest.txt", lines, error);
}

bool ReadManifest(const std::string& folder, Manifest& manifest, std::string* error) {
    std::vector<std::string> lines;
    if (!ReadLines(folder + "/manifest.txt", lines, error)) return false;
    if (lines.empty() || lines[0] != kManifestHeader) {
        SetError(error, folder + "/manifest.txt is not a reference pack manifest");
        return false;
    }
    // Clears whatever the caller's manifest held, since settings and times are appended below. A
    // later failure leaves it partly filled.
    manifest = Manifest();
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream line(lines[i]);
        std::string key;
        line >> key;
        bool ok = true;
        if (key == "size") {
            ok = static_cast<bool>(line >> manifest.width >> manifest.height);
        } else if (key == "set") {
            Setting setting;
            uint32_t bits = 0;
            // The index is decimal and the bits are hex, so std::hex comes between them. It does
            // not leak into the next line, which gets its own stream.
            ok = static_cast<bool>(line >> setting.index >> std::hex >> bits >> setting.name);
            setting.value = BitsFloat(bits);
            manifest.settings.push_back(setting);
        } else if (key == "time") {
            size_t frame = 0;
            uint64_t bits = 0;
            // Frames must be numbered 0, 1, 2 and so on. The number is compared with the count
            // read so far, so a gap, a repeat or a swap is refused.
            ok = static_cast<bool>(line >> frame >> std::hex >> bits) && frame == manifest.times.size();
            manifest.times.push_back(BitsDouble(bits));
        } else {
            ok = false;
        }
        if (!ok) {
            SetError(error, Format("manifest.txt line %zu not understood: ", i + 1) + lines[i]);
            return false;
        }
    }
    if (manifest.width <= 0 || manifest.height <= 0 || manifest.times.empty()) {
        SetError(error, "manifest.txt gives no size or no frames");
        return false;
    }
    return true;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, std::string* error) {
    // Binary mode stops Windows from turning each '\n' into "\r\n", so the same lines give the
    // same bytes on either platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) file << line << '\n';
    // Closing flushes what is still buffered, so testing the stream afterwards also catches a
    // write that fails late, as on a full disk.
    file.close();
    if (!file) {
        SetError(error, "cannot write " + path);
        return false;
    }
    return true;
}

// Binary mode keeps any '\r' as part of its line. A last line without a newline is still read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SetError(error, "cannot read " + path);
        return false;
    }
    lines.clear();
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return true;
}

// The number is padded to four digits, so names sort in frame order up to 9999: frame 7 ends in
// _0007.rgba.
std::string FramePath(const std::string& folder, const char* kind, int frame) {
    return folder + Format("/%s_%04d.rgba", kind, frame);
}

// No size or header is stored, so the reader has to know how many bytes to expect.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        SetError(error, "cannot write " + path);
        return false;
    }
    return true;
}

bool ReadBytes(const std::string& path, size_t expectedSize, std::vector<uint8_t>& bytes, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SetError(error, "cannot read " + path);
        return false;
    }
    // The buffer needs its full size before read fills it. If the check below fails, it holds what
    // was read, followed by zeros.
    bytes.assign(expectedSize, 0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(expectedSize));
    // The count catches a file that is too short, and peeking for the end catches one that is too
    // long.
    if (static_cast<size_t>(file.gcount()) != expectedSize || file.peek() != std::ifstream::traits_type::eof()) {
        SetError(error, path + Format(" does not hold exactly %zu bytes", expectedSize));
        return false;
    }
    return true;
}

}  // namespace winhost
