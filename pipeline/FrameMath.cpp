#include "pipeline/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace pipeline {

int RoundHalfAway(double value) { return int(std::round(value)); }

int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight) {
    const double w = std::max(1.0, double(viewportWidth));
    const double h = std::max(1.0, double(viewportHeight));
    return std::max(16, RoundHalfAway(480.0 * h / w));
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

float EdgeKeep(float edgeSmooth, float frameDt) { return std::pow(0.9f * edgeSmooth, 60.0f * frameDt); }

float DecayPerFrame(float decay, float frameDt) {
    return std::pow(std::clamp(decay, 0.0f, 0.999f), 60.0f * frameDt);
}

bool UseInertiaPrefilter(bool genericInertia, int scaledWidth, int scaledHeight) {
    return genericInertia && double(scaledWidth) * double(scaledHeight) > 4000000.0;
}

}  // namespace pipeline
