#include "host/media/Png.h"

#include <png.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/media/MediaFrame.h"

namespace ffglhost {
namespace {

struct ErrorState {
    char message[256] = "unknown libpng error";
    int systemError = 0;  // errno of a failed write: a full disk is named as one
};

// Where an encoded PNG goes. libpng's own writer reports any failure as
// "Write Error"; this one keeps the reason.
struct PngSink {
    std::FILE* file;
    ErrorState* state;
};

void WriteToFile(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->file) != length) {
        sink->state->systemError = errno;
        png_error(png, "Write Error");
    }
}

void FlushFile(png_structp png) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        sink->state->systemError = errno;
        png_error(png, "Write Error");
    }
}

void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, which must not cross C++ objects with
// destructors: this function holds plain C state only.
bool Encode(PngSink* sink, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink->state, OnPngError, OnPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, WriteToFile, FlushFile);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Square pixels said out loud, as every other output says them.
    png_set_pHYs(png, info, 1, 1, PNG_RESOLUTION_UNKNOWN);
    // Frames are written by the hundred and read by people, not archived:
    // light compression keeps a render dominated by the plugin, not by zlib.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Rows are decoded this many at a time and handed to the scaler as a slice.
constexpr int kSliceRows = 32;

// What a scaled read works with, allocated before libpng starts so nothing
// with a destructor lives where its longjmp lands.
struct ScaledRead {
    png_uint_32 width, height;
    SwsContext* scaler;
    uint8_t* slice;  // kSliceRows rows of the file as RGBA8
    uint8_t* picture;  // the scaled result, top-down
    int pictureStride;
    bool interlaced;
};

void PremultiplyRow(uint8_t* row, png_uint_32 width) {
    for (png_uint_32 x = 0; x < width; ++x, row += 4) {
        const unsigned alpha = row[3];
        for (int c = 0; c < 3; ++c)
            row[c] = static_cast<uint8_t>((row[c] * alpha + 127) / 255);
    }
}

bool DecodeScaled(std::FILE* file, ScaledRead* read, ErrorState* state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Interlaced rows come in seven passes over the whole picture: no slices.
    read->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (read->interlaced || png_get_image_width(png, info) != read->width ||
        png_get_image_height(png, info) != read->height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Any PNG to RGBA8, as FFmpeg's decoder gives it: palettes and grey
    // expanded, 16 bits rounded to 8, opaque alpha added where there is none.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const size_t stride = static_cast<size_t>(read->width) * 4;
    for (png_uint_32 y = 0; y < read->height;) {
        const png_uint_32 rows = std::min<png_uint_32>(kSliceRows, read->height - y);
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, read->slice + r * stride, nullptr);
            PremultiplyRow(read->slice + r * stride, read->width);
        }
        const uint8_t* source = read->slice;
        const int sourceStride = static_cast<int>(stride);
        sws_scale(read->scaler, &source, &sourceStride, static_cast<int>(y), static_cast<int>(rows), &read->picture,
                  &read->pictureStride);
        y += rows;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool ReadPngSize(const std::string& path, int* width, int* height) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char header[24];
    const bool whole = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!whole || std::memcmp(header, kSignature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
        return false;
    const auto bigEndian = [&](int at) {
        return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) | (uint32_t{header[at + 2]} << 8) |
               header[at + 3];
    };
    const uint32_t w = bigEndian(16), h = bigEndian(20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

bool ReadPngScaled(const std::string& path, int width, int height, std::vector<uint8_t>* rgba, std::string* error) {
    int fileWidth = 0, fileHeight = 0;
    if (!ReadPngSize(path, &fileWidth, &fileHeight)) {
        *error = "not a PNG file";
        return false;
    }
    std::vector<uint8_t> slice(static_cast<size_t>(fileWidth) * 4 * kSliceRows);
    rgba->assign(static_cast<size_t>(width) * height * 4, 0);
    ScaledRead read{static_cast<png_uint_32>(fileWidth),
                    static_cast<png_uint_32>(fileHeight),
                    sws_getContext(fileWidth, fileHeight, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr),
                    slice.data(),
                    rgba->data(),
                    width * 4,
                    false};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ErrorState state;
    const bool ok = read.scaler && file && DecodeScaled(file, &read, &state);
    if (file)
        std::fclose(file);
    sws_freeContext(read.scaler);
    if (!ok) {
        *error = read.interlaced ? "an interlaced PNG this large is not read; save it non-interlaced"
                                 : std::string("a broken PNG: ") + state.message;
        return false;
    }
    FlipRows(rgba->data(), width, height);
    return true;
}

bool WritePngRGBA(const std::string& path, int width, int height, const uint8_t* rgba, bool flipVertically,
                  std::string* error) {
    if (width <= 0 || height <= 0 || !rgba) {
        if (error)
            *error = "nothing to write to " + path;
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const int source = flipVertically ? height - 1 - y : y;
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba + source * stride);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error)
            *error = "cannot open " + path + " for writing: " + std::strerror(errno);
        return false;
    }
    ErrorState state;
    PngSink sink{file, &state};
    bool ok = Encode(&sink, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), rows.data());
    // What stays in the buffer is written as the file closes, where a full
    // disk may show first.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        state.systemError = errno;
    }
    if (!ok && error)
        *error = "cannot write " + path + ": " + (state.systemError ? std::strerror(state.systemError) : state.message);
    return ok;
}

namespace {

// Every straight value once: colour c under alpha a is table[a][c]. Frames
// are millions of pixels; a division each would cost more than the encoder.
const uint8_t* StraightTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 256, 0);
        for (unsigned alpha = 1; alpha < 256; ++alpha)
            for (unsigned c = 0; c < 256; ++c)
                t[alpha * 256 + c] = static_cast<uint8_t>(std::min(255u, (c * 255u + alpha / 2) / alpha));
        return t;
    }();
    return table.data();
}

}  // namespace

void UnpremultiplyRow(const uint8_t* rgba, uint8_t* straight, size_t pixelCount) {
    const uint8_t* table = StraightTable();
    for (size_t i = 0; i < pixelCount * 4; i += 4) {
        const uint8_t* row = table + rgba[i + 3] * 256;
        straight[i] = row[rgba[i]];
        straight[i + 1] = row[rgba[i + 1]];
        straight[i + 2] = row[rgba[i + 2]];
        straight[i + 3] = rgba[i + 3];
    }
}

std::vector<uint8_t> Unpremultiply(const uint8_t* rgba, size_t pixelCount) {
    std::vector<uint8_t> straight(pixelCount * 4);
    UnpremultiplyRow(rgba, straight.data(), pixelCount);
    return straight;
}

}  // namespace ffglhost
