/*
 * Draws a walking figure over a dark textured background purely from size, time and options, with
 * no state kept between calls. WalkAt turns the time into a position and a step phase, FigureParts
 * poses a list of simple shapes from them, and the signed distance to each shape becomes a soft
 * coverage that is blended part after part. Bounds and pixels come from the same part list, which
 * is what lets rendering skip the figure work outside the rectangle. Coordinates are pixels with y
 * pointing up.
 */
#include "host/media/DemoClip.h"

#include <algorithm>
#include <cmath>

namespace ffglhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec2 {
    double x, y;
};

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

struct Colour {
    double r, g, b;
};

enum class Shape { Capsule, Disc, RoundedBox };

// One body part in pixel space. Capsule: segment a-b; disc: centre a;
// rounded box: centre a, half extents b.
struct Part {
    Shape shape;
    Vec2 a, b;
    double radius;
    Colour colour;
};

// Projects p onto the segment, clamped to its ends, and takes the radius off the distance to that
// point, so the result is negative inside. A segment of zero length uses h = 0 and acts as a disc,
// which also avoids a division by zero.
double CapsuleDistance(Vec2 p, Vec2 a, Vec2 b, double radius) {
    const Vec2 pa = p - a, ba = b - a;
    const double lengthSquared = Dot(ba, ba);
    const double h = lengthSquared > 0.0 ? std::clamp(Dot(pa, ba) / lengthSquared, 0.0, 1.0) : 0.0;
    return Length(pa - ba * h) - radius;
}

// The half extents already include the rounding, so the radius comes off them first to give an
// inner box, then off the result. At the middle of a side qx equals the radius and the distance is
// 0. The radius must not exceed either half extent.
double RoundedBoxDistance(Vec2 p, Vec2 centre, Vec2 halfExtents, double radius) {
    const double qx = std::abs(p.x - centre.x) - (halfExtents.x - radius);
    const double qy = std::abs(p.y - centre.y) - (halfExtents.y - radius);
    const double outside = Length({std::max(qx, 0.0), std::max(qy, 0.0)});
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double Distance(const Part& part, Vec2 p) {
    switch (part.shape) {
        case Shape::Capsule: return CapsuleDistance(p, part.a, part.b, part.radius);
        case Shape::Disc: return Length(p - part.a) - part.radius;
        case Shape::RoundedBox: return RoundedBoxDistance(p, part.a, part.b, part.radius);
    }
    return 1e9;
}

// A soft edge about 1.5 px wide, centred on the shape's outline.
double Coverage(double signedDistance) {
    // On the outline t and the coverage are both 0.5; from 0.75 px outside the coverage is exactly
    // 0, from 0.75 px inside exactly 1.
    const double t = std::clamp(0.5 - signedDistance / 1.5, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

PixelRect PartBounds(const Part& part) {
    // The 2 px exceed the 0.75 px the soft edge reaches beyond the outline, so no covered pixel is
    // lost.
    const double margin = part.radius + 2.0;
    double x0, y0, x1, y1;
    if (part.shape == Shape::RoundedBox) {
        x0 = part.a.x - part.b.x - 2.0;
        x1 = part.a.x + part.b.x + 2.0;
        y0 = part.a.y - part.b.y - 2.0;
        y1 = part.a.y + part.b.y + 2.0;
    } else {
        const Vec2 b = part.shape == Shape::Capsule ? part.b : part.a;
        x0 = std::min(part.a.x, b.x) - margin;
        x1 = std::max(part.a.x, b.x) + margin;
        y0 = std::min(part.a.y, b.y) - margin;
        y1 = std::max(part.a.y, b.y) + margin;
    }
    return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)),
            static_cast<int>(std::ceil(y1))};
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelRect ClampToFrame(PixelRect r, int width, int height) {
    r.x0 = std::clamp(r.x0, 0, width);
    r.x1 = std::clamp(r.x1, 0, width);
    r.y0 = std::clamp(r.y0, 0, height);
    r.y1 = std::clamp(r.y1, 0, height);
    return r;
}

// Where the walk has got to: horizontal centre, direction and step phase.
struct Gait {
    double centreX;
    double facing;     // +1 walking right, -1 walking left
    double stepPhase;  // radians, advances with distance walked so feet keep pace
    double stride;     // 0 standing still at the turns, 1 at full speed
};

Gait WalkAt(int width, double scale, double time, double period) {
    const double phase = 2.0 * kPi * time / std::max(period, 1e-3);
    // Keeps the figure off both edges: at 640x360 the scale is 259.2 and the centre swings 203.68
    // px either side of 320. In a frame too narrow for that it is 0 and the figure stays in the
    // middle.
    const double amplitude = std::max(0.0, 0.5 * width - 0.35 * scale - 0.04 * width);
    const double halfTurns = std::floor(phase / kPi);
    // The length of path walked, not the position: each half turn adds 2 * amplitude and the
    // cosine restarts there, so the value has no jump and keeps growing when the walk reverses.
    // One step cycle therefore takes 0.55 * scale pixels in either direction.
    const double distance = amplitude * (2.0 * halfTurns + 1.0 - std::cos(phase - halfTurns * kPi));
    const double velocity = std::sin(phase);
    Gait gait;
    gait.centreX = 0.5 * width - amplitude * std::cos(phase);
    gait.facing = velocity >= 0.0 ? 1.0 : -1.0;
    gait.stepPhase = 2.0 * kPi * distance / (0.55 * scale);
    // Reaches 1 once |velocity| is 0.625 and fades to 0 at the turns, so swing and knee bend are
    // gone when facing flips.
    gait.stride = std::min(1.0, 1.6 * std::abs(velocity));
    return gait;
}

// A two-segment limb swinging about its root; angles from straight down,
// positive towards the walking direction.
void AddLimb(std::vector<Part>& parts, Vec2 root, double upperAngle, double lowerAngle, double segment,
             double radius, double facing, Colour colour) {
    const Vec2 joint = root + Vec2{std::sin(upperAngle) * facing, -std::cos(upperAngle)} * segment;
    const Vec2 end = joint + Vec2{std::sin(lowerAngle) * facing, -std::cos(lowerAngle)} * segment;
    parts.push_back({Shape::Capsule, root, joint, radius, colour});
    parts.push_back({Shape::Capsule, joint, end, radius, colour});
}

// Back to front. Every colour has Rec. 709 luma well above 0.35.
std::vector<Part> FigureParts(int width, int height, double time, const DemoClipOptions& options) {
    const double scale = 0.72 * height;  // pixels per figure unit; the figure is ~1 unit tall
    const Gait gait = WalkAt(width, scale, time, options.periodSeconds);
    const double swing = 0.45 * gait.stride;
    // Twice the step phase, because the body rises each time the legs pass (s = 0) and sinks when
    // they are furthest apart.
    const double bob = 0.015 * scale * gait.stride * std::cos(2.0 * gait.stepPhase);
    const Vec2 base{gait.centreX, 0.12 * height + bob};
    const auto at = [&](double x, double y) { return base + Vec2{x * gait.facing, y} * scale; };

    const Colour nearArm{1.0, 0.62, 0.12}, farArm{0.86, 0.5, 0.1};
    const Colour nearLeg{0.25, 0.6, 1.0}, farLeg{0.2, 0.48, 0.86};
    const Colour torso{1.0, 0.28, 0.35}, head{1.0, 0.85, 0.55};
    const double s = std::sin(gait.stepPhase);
    const double kneeBend = 0.5 * gait.stride;

    std::vector<Part> parts;
    const Vec2 shoulder = at(0.0, 0.74), hip = at(0.0, 0.44);
    // The order of the calls is the paint order, later parts covering earlier ones. Each arm
    // swings with the opposite leg, hence the same sign here as for the near leg.
    AddLimb(parts, shoulder, swing * s, swing * s + 0.35, 0.17 * scale, 0.034 * scale, gait.facing, farArm);
    // The knee bends only while the thigh is forward. At s = -1 and full stride the far thigh is
    // at 0.45 and the shin at 0.45 - 0.5 = -0.05.
    AddLimb(parts, hip, -swing * s, -swing * s - kneeBend * std::max(0.0, -s), 0.22 * scale, 0.045 * scale,
            gait.facing, farLeg);
    parts.push_back({Shape::RoundedBox, at(0.0, 0.6), Vec2{0.1, 0.18} * scale, 0.06 * scale, torso});
    parts.push_back({Shape::Disc, at(0.02, 0.88), {}, 0.09 * scale, head});
    AddLimb(parts, hip, swing * s, swing * s - kneeBend * std::max(0.0, s), 0.22 * scale, 0.045 * scale,
            gait.facing, nearLeg);
    AddLimb(parts, shoulder, -swing * s, -swing * s + 0.35, 0.17 * scale, 0.034 * scale, gait.facing, nearArm);
    return parts;
}

// Unsigned arithmetic wraps by definition, so a pixel gets the same grain on every run.
uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Stripes, a faint checker and per-pixel grain, all dark: straight luma stays
// below 0.075 so a luma key cannot mistake it for the figure. It does not move,
// so anything moving in the clip is the figure.
Colour BackgroundAt(int x, int y, int height) {
    const double unit = std::max(1.0, height / 12.0);
    const double stripe = 0.5 + 0.5 * std::sin((x + y) * 2.0 * kPi / unit);
    const int checker = (static_cast<int>(x / (2.0 * unit)) + static_cast<int>(y / (2.0 * unit))) & 1;
    const double grain = (Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 0xFFFF) / 65536.0;
    return {0.022 + 0.015 * stripe + 0.01 * grain, 0.028 + 0.015 * stripe + 0.008 * checker + 0.01 * grain,
            0.045 + 0.015 * stripe + 0.015 * checker + 0.01 * grain};
}

uint8_t ToByte(double value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

PixelRect DemoFigureBounds(int width, int height, double timeSeconds, const DemoClipOptions& options) {
    const std::vector<Part> parts = FigureParts(width, height, timeSeconds, options);
    // FigureParts returns ten parts whatever its arguments, so front() exists.
    PixelRect bounds = PartBounds(parts.front());
    for (const Part& part : parts)
        bounds = Union(bounds, PartBounds(part));
    return ClampToFrame(bounds, width, height);
}

std::vector<uint8_t> RenderDemoFrame(int width, int height, double timeSeconds, const DemoClipOptions& options) {
    if (width <= 0 || height <= 0)
        return {};
    const double backgroundAlpha = std::clamp(static_cast<double>(options.backgroundAlpha), 0.0, 1.0);
    const std::vector<Part> parts = FigureParts(width, height, timeSeconds, options);
    const PixelRect figure = DemoFigureBounds(width, height, timeSeconds, options);

    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour background = BackgroundAt(x, y, height);
            // The background is premultiplied here, so the blend below can treat colour and alpha
            // alike.
            double r = background.r * backgroundAlpha, g = background.g * backgroundAlpha,
                   b = background.b * backgroundAlpha, a = backgroundAlpha;
            if (figure.contains(x, y)) {
                // Distances are measured from the pixel's centre.
                const Vec2 p{x + 0.5, y + 0.5};
                for (const Part& part : parts) {
                    // Each part is opaque, so its coverage serves as its alpha: half covering a
                    // background of alpha 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
                    const double c = Coverage(Distance(part, p));
                    r = part.colour.r * c + r * (1.0 - c);
                    g = part.colour.g * c + g * (1.0 - c);
                    b = part.colour.b * c + b * (1.0 - c);
                    a = c + a * (1.0 - c);
                }
            }
            uint8_t* out = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            out[0] = ToByte(r);
            out[1] = ToByte(g);
            out[2] = ToByte(b);
            out[3] = ToByte(a);
        }
    }
    return pixels;
}

}  // namespace ffglhost
