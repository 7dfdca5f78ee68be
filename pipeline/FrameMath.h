// The per-frame numbers the passes share, as pure functions so they can be
// checked without a GL context. Sizes round to nearest, halves away from zero.
#pragma once

#include <cstdint>

namespace pipeline {

// Rounds to the nearest integer, halves away from zero; saturates at int's
// limits, NaN gives 0.
int RoundHalfAway(double value);

// Field rows never exceed twice the field width, so a tall, narrow output
// (an LED strip, a 1-pixel-wide viewport) costs at most a 1:2 portrait
// output's field work, and never the context's texture size limit.
constexpr int kFieldWidth = 480;
constexpr int kMaxFieldRows = 2 * kFieldWidth;

// kFieldWidth × max(1, h) / max(1, w) rounded, at least 16, at most kMaxFieldRows
// and at most maxTextureSize.
int FieldHeight(uint32_t viewportWidth, uint32_t viewportHeight, int maxTextureSize);

// Render_Scale option (rounded): 1 Full, 2 75%, 3 50%; anything else, or no
// such parameter, picks the scale from the output size: about 3840 × 2160
// worth of pixels above 9.8 million, full size below.
float RenderScale(bool hasParameter, float renderScaleValue, int width, int height);

struct ScaledSize {
    int width;          // at least 16
    int height;         // at least 16
    int roundedHeight;  // h × scale rounded, before the lower bound
};
ScaledSize ScaleSize(int width, int height, float renderScale);

// Seconds between frames from the host's time: 1/60 without a previous time
// or when time stood still or went back, else clamped to 1/240 … 1/15.
float FrameInterval(double lastFrameTime, double hostTime);

// Share of the old mask field kept per frame: pow(0.9 × Edge_Smooth, 60 × dt).
float EdgeKeep(float edgeSmooth, float frameDt);

// Motion decay per frame for a decay given per 60th of a second.
float DecayPerFrame(float decay, float frameDt);

// The frame draws the inertia low-pass once at field size above this many
// scaled pixels.
bool UseInertiaPrefilter(bool genericInertia, int scaledWidth, int scaledHeight);

// Luma change the motion reveal counts as a change: 0.14 at sensitivity 0
// down to 0.03 at 1. (The motion field maps the same parameter in its shader,
// from 0.14 to 0.012.)
float RevealThreshold(float motionSens);

struct PixelSize {
    int width;
    int height;
};

// The input-resolution history covers the input's whole allocated texture,
// but never more than the reduced main pass when the output is scaled down.
PixelSize HistorySize(int hardwareWidth, int hardwareHeight, float renderScale, const ScaledSize& scaled);

// Echo frames and state memory: the host viewport times `scale`, at least 8,
// and kept within 1920 x 1080 worth of pixels.
PixelSize EchoSize(int viewportWidth, int viewportHeight, float echoScale);
PixelSize StateSize(int viewportWidth, int viewportHeight, float stateScale);

// The pre-pass: `preScale` of the scaled output, but at least 720 lines on
// outputs taller than that and full size on smaller ones, then cut to the
// pixel budget (never below 4096 pixels). A fixed width replaces all of it.
PixelSize PreSize(const ScaledSize& scaled, float preScale, double pixelBudget, int fixedWidth, int fixedHeight);

// The ring slot echo i (0 newest) reads: indexes beyond the kept count repeat
// the oldest frame.
int EchoSlot(int cursor, int count, int i);

struct TexelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// A field of width × height split into the texels at least `band` from
// every edge and the band's four strips (bottom, top, left, right; empty
// ones on small fields). Together they cover every texel once.
struct FieldSplit {
    TexelRect interior;
    TexelRect edge[4];
};
FieldSplit SplitFieldEdge(int width, int height, int band);

}  // namespace pipeline
