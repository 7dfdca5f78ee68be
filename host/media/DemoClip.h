// A procedural stand-in for the footage an effect is used on: a bright figure
// with an alpha matte walking over a dark, half-transparent textured
// background. Deterministic in (size, time), pure CPU, so tests can reason
// about it and renders repeat exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace ffglhost {

struct DemoClipOptions {
    // Alpha of the background; the figure is opaque.
    float backgroundAlpha = 0.5f;
    // One walk from the left edge to the right and back.
    double periodSeconds = 6.0;
};

// A pixel rectangle [x0, x1) x [y0, y1), bottom-left origin.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// width * height premultiplied RGBA8, row 0 at the bottom of the picture.
// Figure colours have straight luma >= 0.35 and the background straight luma
// <= 0.08, so a luma key around 0.12 separates them.
std::vector<uint8_t> RenderDemoFrame(int width, int height, double timeSeconds,
                                     const DemoClipOptions& options = {});

// Every pixel the figure touches (including its soft edge) lies inside.
PixelRect DemoFigureBounds(int width, int height, double timeSeconds, const DemoClipOptions& options = {});

}  // namespace ffglhost
