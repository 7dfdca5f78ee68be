/*
 * Turns viewport, input and clock values into the sizes, rates and thresholds the passes share,
 * keeping no state between calls. The factor from RenderScale is what ScaleSize applies, and the
 * resulting ScaledSize feeds HistorySize and PreSize. Echo and state sizes start from the viewport
 * instead, but go through the same WithinBudget cut as the pre-pass.
 */
#include "pipeline/FrameMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pipeline {

int RoundHalfAway(double value) {
    // A parameter may hold any finite float: converting one beyond int's range
    // is undefined, so it saturates (and NaN counts as 0).
    if (std::isnan(value)) return 0;
    const double limit = double(std::numeric_limits<int>::max());
    return int(std::round(std::clamp(value, -limit, limit)));
}

int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight, int maxTextureSize) {
    const double w = std::max(1.0, double(viewportWidth));
    const double h = std::max(1.0, double(viewportHeight));
    // Bounded in double: the raw ratio of a 1 × 4e9 viewport does not fit an int.
    const double rows = std::min(double(std::min(kMaxFieldRows, maxTextureSize)), kFieldWidth * h / w);
    // The floor of 16 comes last, so it wins over a smaller texture limit. 1920 × 1080 gives 270
    // rows; 10000 × 100 gives 4.8, raised to 16.
    return std::max(16, RoundHalfAway(rows));
}

float RenderScale(bool hasParameter, float renderScaleValue, int width, int height) {
    switch (hasParameter ? RoundHalfAway(renderScaleValue) : 0) {
        case 1: return 1.0f;
        case 2: return 0.75f;
        case 3: return 0.5f;
        default: break;
    }
    const double pixels = double(width) * double(height);
    if (pixels > 1.0) {
        // The root is taken because the factor scales both sides: 7680 × 4320 has four times the
        // target pixels and gives 0.5. For 4096 × 2160 it is about 0.97, so full size stays.
        const double c = std::sqrt(8294400.0 / pixels);
        if (c < 0.92) return float(c);
    }
    return 1.0f;
}

ScaledSize ScaleSize(int width, int height, float renderScale) {
    ScaledSize size;
    size.width = std::max(16, RoundHalfAway(double(width) * renderScale));
    size.roundedHeight = RoundHalfAway(double(height) * renderScale);
    size.height = std::max(16, size.roundedHeight);
    return size;
}

float FrameInterval(double lastFrameTime, double hostTime) {
    if (lastFrameTime < 0.0 || lastFrameTime >= hostTime) return 1.0f / 60.0f;
    const double d = hostTime - lastFrameTime;
    if (d < 1.0 / 240.0) return 1.0f / 240.0f;
    if (d > 1.0 / 15.0) return 1.0f / 15.0f;
    return float(d);
}

// The exponent counts 60ths of a second, so the fade per second does not depend on the frame rate:
// 0.8 keeps 0.72 over 1/60 s and 0.72², about 0.52, over 1/30 s.
float EdgeKeep(float edgeSmooth, float frameDt) { return std::pow(0.9f * edgeSmooth, 60.0f * frameDt); }

float DecayPerFrame(float decay, float frameDt) {
    return std::pow(std::clamp(decay, 0.0f, 0.999f), 60.0f * frameDt);
}

bool UseInertiaPrefilter(bool genericInertia, int scaledWidth, int scaledHeight) {
    return genericInertia && double(scaledWidth) * double(scaledHeight) > 4000000.0;
}

float RevealThreshold(float motionSens) { return 0.14f - motionSens * 0.11f; }

PixelSize HistorySize(int hardwareWidth, int hardwareHeight, float renderScale, const ScaledSize& scaled) {
    PixelSize size{std::max(1, hardwareWidth), std::max(1, hardwareHeight)};
    if (renderScale < 0.999f) {
        size.width = std::min(size.width, scaled.width);
        size.height = std::min(size.height, scaled.height);
    }
    return size;
}

namespace {

// Both sides shrink by one factor so the aspect stays; truncation keeps the
// result within the budget.
PixelSize WithinBudget(PixelSize size, double budget) {
    const double pixels = double(size.width) * double(size.height);
    if (pixels > budget) {
        const double factor = 1.0 / std::sqrt(pixels / budget);
        size.width = std::max(8, int(double(size.width) * factor));
        size.height = std::max(8, int(double(size.height) * factor));
    }
    return size;
}

PixelSize ViewportFraction(int viewportWidth, int viewportHeight, float scale) {
    const PixelSize size{std::max(8, RoundHalfAway(double(viewportWidth) * scale)),
                         std::max(8, RoundHalfAway(double(viewportHeight) * scale))};
    return WithinBudget(size, 1920.0 * 1080.0);
}

}  // namespace

PixelSize EchoSize(int viewportWidth, int viewportHeight, float echoScale) {
    return ViewportFraction(viewportWidth, viewportHeight, echoScale);
}

PixelSize StateSize(int viewportWidth, int viewportHeight, float stateScale) {
    return ViewportFraction(viewportWidth, viewportHeight, stateScale);
}

PixelSize PreSize(const ScaledSize& scaled, float preScale, double pixelBudget, int fixedWidth, int fixedHeight) {
    if (fixedWidth > 0) return {fixedWidth, fixedHeight};
    const double lines = scaled.height;
    double s = preScale;
    // 1920 × 1080 at preScale 0.5 would have 540 lines, so s rises to 720 / 1080 and the size
    // before the budget cut is 1280 × 720.
    if (scaled.roundedHeight > 720 && lines * s < 720.0) s = 720.0 / lines;
    if (scaled.roundedHeight <= 720 && lines * s < lines) s = 1.0;
    const PixelSize size{std::max(8, RoundHalfAway(s * scaled.width)), std::max(8, RoundHalfAway(lines * s))};
    return WithinBudget(size, std::max(4096.0, pixelBudget));
}

int EchoSlot(int cursor, int count, int i) {
    // The newest slot is cursor - 1; adding count lifts a negative remainder back into range. With
    // cursor 0 and count 4, echo 0 reads slot 3, and echo 5 is held to 3 and reads slot 0. count
    // must be above zero.
    return ((cursor - 1 - std::min(i, count - 1)) % count + count) % count;
}

FieldSplit SplitFieldEdge(int width, int height, int band) {
    const int bottom = std::min(band, height);
    // The max stops the strips from overlapping on a small field: height 6 with band 4 gives
    // bottom 4 and top 4, so the interior is empty and the top strip has 2 rows.
    const int top = std::max(bottom, height - band);
    const int left = std::min(band, width);
    const int right = std::max(left, width - band);
    FieldSplit split;
    split.interior = {left, bottom, right - left, top - bottom};
    split.edge[0] = {0, 0, width, bottom};
    split.edge[1] = {0, top, width, height - top};
    // The side strips span only the rows between bottom and top, which leaves the corners to the
    // first two strips.
    split.edge[2] = {0, bottom, left, top - bottom};
    split.edge[3] = {right, bottom, width - right, top - bottom};
    return split;
}

}  // namespace pipeline
