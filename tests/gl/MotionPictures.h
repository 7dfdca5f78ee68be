// Synthetic input sequences for the motion and body-physics tests: a still
// textured picture with a bright square that can move a known number of
// pixels per frame, and an alpha-matted figure that starts moving and stops.
// Pixels are premultiplied RGBA8, row 0 at the bottom.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vqtest {

// An opaque picture: a background of two close greys in a fixed pattern (so
// it has texture but no motion) and, when size > 0, an opaque square of
// `level` with its bottom-left corner at (x, y).
struct SquareScene {
    int width = 64, height = 36;
    uint8_t background = 60;
    uint8_t level = 250;
    int x = 0, y = 0, size = 0;
};

inline std::vector<uint8_t> DrawSquareScene(const SquareScene& scene) {
    std::vector<uint8_t> pixels(size_t(scene.width) * size_t(scene.height) * 4);
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            const bool inSquare = x >= scene.x && x < scene.x + scene.size && y >= scene.y && y < scene.y + scene.size;
            const uint8_t grey = inSquare ? scene.level : uint8_t(scene.background + ((x / 3 + y / 2) % 2) * 6);
            uint8_t* p = &pixels[(size_t(y) * size_t(scene.width) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    return pixels;
}

// A transparent picture with one opaque, light figure: a square of side
// 2 × half centred on (cx, cy), its alpha ramping over `edge` pixels at the
// outline (at least one, so sub-pixel positions show).
inline std::vector<uint8_t> DrawMattedFigure(int width, int height, float cx, float cy, float half,
                                             float edge = 1.0f) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float dx = std::fabs(x + 0.5f - cx) - half, dy = std::fabs(y + 0.5f - cy) - half;
            const float alpha = std::clamp(0.5f - std::max(dx, dy) / edge, 0.0f, 1.0f);
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const uint8_t a = uint8_t(std::lround(alpha * 255.0f));
            p[0] = uint8_t(std::lround(alpha * 230.0f));
            p[1] = uint8_t(std::lround(alpha * 200.0f));
            p[2] = uint8_t(std::lround(alpha * 170.0f));
            p[3] = a;
        }
    return pixels;
}

// Where a figure is at frame k when it rests until frame `start`, then moves
// `step` pixels per frame until frame `stop`, and rests again.
inline float StartStopPosition(int frame, float origin, int start, int stop, float step) {
    return origin + step * float(std::clamp(frame, start, stop) - start);
}

}  // namespace vqtest
