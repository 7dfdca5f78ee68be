/*
 * Writes 8-bit RGBA pixels to a PNG file and turns premultiplied colours back into straight ones.
 * WritePngRGBA checks its input, builds a table of rows and opens the file, and Encode runs libpng
 * over it. A libpng error jumps back into Encode, with its text left in the caller's ErrorState.
 */
#include "host/Png.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace ffglhost {
namespace {

struct ErrorState {
    char message[256] = "unknown libpng error";
};

// libpng requires that an error handler does not return. The text is copied first because the jump
// abandons the call that supplied it.
void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, which must not cross C++ objects with
// destructors: this function holds plain C state only.
bool Encode(std::FILE* file, png_uint_32 width, png_uint_32 height, png_bytepp rows, ErrorState* state) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 at first; a later libpng error comes back to this point with 1, so this
    // cleanup serves the whole encode.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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

}  // namespace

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
        // Flipping only reorders the row pointers, without copying pixels: at height 3, file row 0
        // takes source row 2.
        const int source = flipVertically ? height - 1 - y : y;
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba + source * stride);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error)
            *error = "cannot open " + path + " for writing";
        return false;
    }
    ErrorState state;
    bool ok = Encode(file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), rows.data(), &state);
    // fclose comes first in the expression so the file is closed even after a failed encode, and a
    // failed last flush counts as a failed write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok && error)
        *error = "cannot write " + path + ": " + state.message;
    return ok;
}

std::vector<uint8_t> Unpremultiply(const uint8_t* rgba, size_t pixelCount) {
    std::vector<uint8_t> straight(pixelCount * 4, 0);
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint8_t* in = rgba + i * 4;
        uint8_t* out = straight.data() + i * 4;
        const unsigned alpha = in[3];
        out[3] = in[3];
        if (alpha == 0)
            continue;
        // Adding alpha / 2 rounds to the nearest value: 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128. A colour above its alpha would pass 255 and is capped.
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<uint8_t>(std::min(255u, (in[c] * 255u + alpha / 2) / alpha));
    }
    return straight;
}

}  // namespace ffglhost
