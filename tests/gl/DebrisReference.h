// The debris step and draw written out on the CPU, formula by formula, so GL
// tests can hold the GPU's piece state and picture against them. Fields are
// given as functions of the position; tests upload the same functions into
// the field textures.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "debris/DebrisMaterial.h"

namespace vqtest {

// One piece: the texel of s0, s1, s2 and s3 in turn.
struct Piece {
    // The member order is the texture layout: one line per texel, so a reordered or added field
    // changes what stage() reads and writes.
    float posX = 0, posY = 0, velX = 0, velY = 0;
    float life = 0, grav = 0, ang = 0, spin = 0;
    float size = 0, sd = 0, spawned = 0, lifeS = 0;
    float z = 0, vz = 0, tilt = 0, tspd = 0;

    // Points at the four floats of texel s, with s from 0 to 3; stage(2) starts at size, eight
    // floats after posX.
    const float* stage(int s) const { return &posX + 4 * s; }
    float* stage(int s) { return &posX + 4 * s; }
};
static_assert(sizeof(Piece) == 16 * sizeof(float), "four texels");

using Texel = std::array<float, 4>;
using FieldFn = std::function<Texel(float u, float v)>;

// Inputs of one step. Positions run 0 to 1 across the picture on both axes, so x lengths are
// multiplied by aspect wherever they must compare with y. The field functions have no default: a
// std::function left empty throws when called. Only motion may stay unset, and only while
// useMotion is false.
struct StepEnv {
    debris::DebrisMaterial material{};
    float dt = 1.0f / 60.0f;
    float aspect = 16.0f / 9.0f;
    float seed = 1.61803f;
    float amount = 0.35f;
    float inertia = 1.0f;
    float collide = 1.0f;  // the Collide parameter
    float ground = 1.0f;
    bool useMotion = true;
    FieldFn mask;    // r mask, g light blur, b wide blur
    FieldFn phys;    // rg body velocity
    FieldFn motion;  // r trail
    std::function<float(float u, float v)> effectAlpha;
};

namespace debrisref {

inline float Fract(float x) { return x - std::floor(x); }

// A repeatable hash of two numbers, so the same piece index and seed decide the same way on CPU
// and GPU. The axes are scaled differently, so swapping the arguments gives another value. Fract
// magnifies rounding errors, so keep the order of the operations.
inline float H21(float x, float y) {
    float px = Fract(x * 123.34f), py = Fract(y * 456.21f);
    const float d = px * (px + 45.32f) + py * (py + 45.32f);
    px += d;
    py += d;
    return Fract(px * py);
}

inline float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

inline float Mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// Set when a decision of the step lies so close to its threshold that float
// rounding on another implementation could take the other branch.
struct Borderline {
    // Check only sets this and never clears it, so one Borderline can gather the verdict of many
    // pieces.
    bool hit = false;
    void Check(float value, float threshold, float margin) {
        if (std::fabs(value - threshold) < margin) hit = true;
    }
};

// Moves a living piece: drag and gravity, then the body, the floor and the side walls, then depth,
// rotation and ageing. Expects life above 0 and a lifeS that is not zero, which Step sees to.
inline Piece StepLiving(Piece p, float i, const StepEnv& env) {
    const debris::DebrisMaterial& m = env.material;
    const float collide = env.collide * m.mCollide;
    const float a = env.aspect, dt = env.dt;
    const float sizeMid = 0.5f * (m.mSizeMin + m.mSizeMax);
    // Drag time grows with size: a piece of middle size gets mTau itself, one twice as big 2 *
    // mTau, and the clamp bounds the extremes.
    const float tau = m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
    const float k = std::exp(-dt / tau);
    // The speed at which drag balances gravity. Velocity approaches it by the factor k, the exact
    // solution for constant drag, so a long dt cannot overshoot.
    const float gvY = -p.grav * tau;
    const float vPrevX = p.velX, vPrevY = p.velY;
    p.velX = vPrevX * k;
    p.velY = gvY + (vPrevY - gvY) * k;
    // Independent random kicks add up in variance, so scaling by the square root of dt keeps their
    // spread per second the same at any frame rate. With dt = 1/64 and mTurb = 1 the factor is
    // 0.5.
    const float turb = m.mTurb * std::sqrt(dt) * 4.0f;
    p.velX += (H21(i, env.seed) - 0.5f) * turb / a;
    p.velY += (H21(env.seed, i + 5.0f) - 0.5f) * turb;
    // The integral of the drag curve over dt, from the velocity before the step. The random kick
    // added above therefore moves the piece only from the next step on.
    p.posX += vPrevX * tau * (1.0f - k);
    p.posY += gvY * dt + (vPrevY - gvY) * tau * (1.0f - k);

    // Age in the material's nominal seconds, without lifeS. The first 0.08 are free of collision,
    // so a piece born on the body's edge can get away, and the z test lets pieces well in front or
    // behind pass.
    const float age = (1.0f - p.life) * m.mLife;
    if (collide > 0.0f && age > 0.08f && std::fabs(p.z) < 0.28f) {
        const Texel F = env.mask(p.posX, p.posY);
        if (F[0] > 0.5f) {
            // The direction comes from the wide blur, which still slopes where the mask itself is
            // flat. The central difference points into the body, so the normal is its negative.
            auto b = [&](float u, float v) { return env.mask(u, v)[2]; };
            const float gx = b(p.posX + 0.004f, p.posY) - b(p.posX - 0.004f, p.posY);
            const float gy = b(p.posX, p.posY + 0.004f) - b(p.posX, p.posY - 0.004f);
            const float gPx = gx / a, gPy = gy;
            const float gl = std::hypot(gPx, gPy);
            if (gl > 1e-6f) {
                const float nx = -gPx / gl, ny = -gPy / gl;
                const Texel body = env.phys(p.posX, p.posY);
                // The bounce is solved relative to the moving body, in units of picture height, so
                // a body sweeping into a resting piece throws it.
                const float bx = 1.6f * body[0] * a, by = 1.6f * body[1];
                float vrx = p.velX * a - bx, vry = p.velY - by;
                const float vn = vrx * nx + vry * ny;
                // Only an approaching piece bounces; turning round one that already leaves would
                // drive it back in. With vn = -0.5 and r = 0.4 it leaves at 0.2 along the normal.
                if (vn < 0.0f) {
                    const float vtx = vrx - vn * nx, vty = vry - vn * ny;
                    const float r = m.mRest * collide, fr = m.mFric * collide;
                    vrx = -r * vn * nx + vtx * (1.0f - fr);
                    vry = -r * vn * ny + vty * (1.0f - fr);
                    p.spin += (vtx * ny - vty * nx) * 40.0f * fr;
                    p.tspd += std::fabs(vn) * 6.0f * fr;
                    p.velX = (bx + vrx) / a;
                    p.velY = by + vry;
                }
                // Pushes the piece out even when it did not bounce, further the deeper it sits: a
                // light blur of 0.7 gives 0.006 + 0.004 = 0.01. The constant part guarantees
                // progress at the very edge.
                const float pen = std::max((F[1] - 0.5f) * 0.03f, 0.0f) + 0.004f;
                p.posX += nx / a * pen * collide;
                p.posY += ny * pen * collide;
            }
        }
    }

    // Pieces with little or upward gravity never land. The others rest with their centre half a
    // size above the floor line: a size of 0.12 stops at 0.09.
    if (env.ground > 0.5f && collide > 0.0f && p.grav > 0.05f) {
        const float fy = 0.03f + 0.5f * p.size;
        if (p.posY < fy) {
            p.posY = fy;
            if (p.velY < 0.0f) {
                p.velY = -p.velY * m.mRest;
                // Ends the bouncing: a rebound slower than 0.06 becomes rest instead of an endless
                // tremble.
                if (p.velY < 0.06f) p.velY = 0.0f;
                p.velX *= 1.0f - 0.7f * m.mFric;
                p.spin *= 0.4f;
                p.tspd *= 0.3f;
            }
            p.velX *= std::exp(-dt * 6.0f * m.mFric);
            // Eases the tilt a quarter of the way per step to the nearest multiple of pi, where
            // the piece lies flat. A tilt of 2.4 rounds to 3.14159 and becomes about 2.585.
            p.tilt = Mix(p.tilt, std::floor(p.tilt / 3.14159f + 0.5f) * 3.14159f, 0.25f);
        }
    }

    if (collide > 0.0f) {
        // The walls turn round only outward motion, so a piece already on its way back in is left
        // alone.
        if (p.posX < 0.0f && p.velX < 0.0f) {
            p.posX = 0.0f;
            p.velX = -p.velX * m.mRest;
        }
        if (p.posX > 1.0f && p.velX > 0.0f) {
            p.posX = 1.0f;
            p.velX = -p.velX * m.mRest;
        }
    }

    p.vz *= k;
    // The lower limit keeps the piece in front of the draw's camera: 2.0 - 1.1 leaves a distance
    // of 0.9.
    p.z = std::clamp(p.z + p.vz * dt, -1.1f, 3.0f);
    p.ang += p.spin * dt;
    p.spin *= std::exp(-dt / 1.5f);
    p.tilt += p.tspd * dt;
    p.tspd *= std::exp(-dt / 2.0f);

    // A full life lasts mLife * lifeS seconds: 2 with a lifeS of 0.6 gives 1.2 seconds.
    p.life -= dt / (m.mLife * p.lifeS);
    if (p.posX < -0.2f || p.posX > 1.2f || p.posY < -0.2f || p.posY > 1.35f) p.life = 0.0f;
    return p;
}

// Tries to give a dead piece a new life at a moving edge of the body. Every random number comes
// from the index, the seed and the candidate number, so the result is repeatable. A piece that
// loses the lottery or finds no place comes back unchanged and still dead.
inline Piece StepDead(Piece p, float i, const StepEnv& env, Borderline& border) {
    const debris::DebrisMaterial& m = env.material;
    const float a = env.aspect, seed = env.seed;
    // An amount of 0.35 with mSpawn = 1 gives a chance of 0.21 per step.
    const float chance = std::min(env.amount * 0.6f * m.mSpawn, 0.95f);
    const float lottery = H21(i, seed);
    border.Check(lottery, chance, 1e-4f);
    if (lottery >= chance) return p;

    // Up to 24 places are tried, and the first that passes every test below is taken.
    for (int c = 0; c < 24; ++c) {
        const float kc = float(c);
        const float cu = H21(i * 1.37f + kc, seed * 1.1f), cv = H21(kc * 2.11f + i, seed * 1.7f + 3.0f);
        const Texel body = env.phys(cu, cv);
        const float bvx = 1.6f * body[0], bvy = 1.6f * body[1];
        const float spd = std::hypot(bvx * a, bvy);
        // Is 1 where the wide blur is 0.5 and falls to 0 at blur 0 and 1. The limit of 0.35 below
        // accepts a blur between 0.175 and 0.825.
        const float edge = 1.0f - std::fabs(env.mask(cu, cv)[2] - 0.5f) * 2.0f;
        const float mot = env.useMotion ? env.motion(cu, cv)[0] : 1.0f;
        const float alpha = env.effectAlpha(cu, cv);
        // Checked before the tests below, because a narrowly rejected candidate can change the
        // outcome as much as an accepted one.
        border.Check(edge, 0.35f, 1e-3f);
        border.Check(mot, 0.3f, 1e-3f);
        border.Check(alpha, 0.6f, 0.05f);  // 8-bit picture, filtered
        if (edge < 0.35f || mot < 0.3f || alpha < 0.6f) continue;

        auto b = [&](float u, float v) { return env.mask(u, v)[2]; };
        const float gx = b(cu + 0.004f, cv) - b(cu - 0.004f, cv);
        const float gy = b(cu, cv + 0.004f) - b(cu, cv - 0.004f);
        const float gl = std::hypot(gx, gy);
        // A flat blur gives a zero normal: no push outwards, and no drip, which needs an edge
        // facing down.
        const float nx = gl > 1e-5f ? -gx / gl : 0.0f, ny = gl > 1e-5f ? -gy / gl : 0.0f;
        border.Check(spd, 0.15f, 1e-3f);
        const bool drip = m.mDrip > 0.0f && ny < -0.55f && spd < 0.15f;
        if (spd < 0.15f && !drip) continue;
        // This number does not depend on c, so a piece refused here is refused as a drip for all
        // candidates of the step; it can still be born at a fast edge.
        if (drip && H21(i + 3.0f, seed * 2.3f) > 0.25f) continue;

        // These four numbers feed several properties each, so the properties are correlated, and
        // taking a different one anywhere changes the piece.
        const float hx = H21(i, seed + 7.0f), hy = H21(i + 9.0f, seed), hz = H21(seed, i * 3.0f),
                    hw = H21(seed * 0.7f, i + 11.0f);
        const float strong = Smoothstep(0.15f, 1.2f, spd);
        p.posX = cu;
        p.posY = cv;
        // The speed taken over from the body is kept by itself, because the mass correction
        // further down treats it differently from the piece's own burst.
        const float baseX = bvx * m.mInherit * env.inertia, baseY = bvy * m.mInherit * env.inertia;
        if (drip) {
            p.velX = 0.0f;
            p.velY = -0.05f;
        } else {
            const float pop = m.mPop * (0.6f + 0.8f * hz) * (0.5f + strong) * env.inertia;
            p.velX = baseX + nx * pop / a + (hx - 0.5f) * (0.14f / a) * (0.5f + strong);
            p.velY = baseY + ny * pop + (hy - 0.5f) * 0.14f * (0.5f + strong);
        }
        p.z = 0.0f;
        p.vz = drip ? 0.0f : (hw - 0.5f) * 2.0f * (1.8f * m.mPop + 0.15f) * (0.4f + strong) * env.inertia;
        p.life = 1.0f;
        // A mG from 0 up to 0.5 is replaced by a light gravity between 0.02 and 0.14. Other values
        // are varied by a fifth either way, and a negative one makes the piece rise.
        p.grav = m.mG >= 0.0f && m.mG < 0.5f ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
        p.ang = 0.0f;
        p.spin = (hy - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
        p.tilt = 0.0f;
        p.tspd = (hz - 0.5f) * 2.0f * (1.2f * m.mSpin + 0.4f) * (0.4f + strong);

        const float sMid = 0.5f * (m.mSizeMin + m.mSizeMax);
        // The sign of mSizeBy picks the end that fast edges favour, and its magnitude how far they
        // go there. The exponential below then spreads sizes from about 0.39 to 2.6 times before
        // the clamp.
        const float target = m.mSizeBy >= 0.0f ? m.mSizeMax : m.mSizeMin;
        float size = Mix(sMid, target, strong * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hz);
        size *= std::exp((hw - 0.5f) * 1.9f);
        p.size = std::clamp(size, 0.4f * m.mSizeMin, 2.0f * m.mSizeMax);

        // Heavier pieces burst away more slowly: a massK of 2.25 divides their own speed by 1.5.
        // The inherited part is only varied, by 0.7 to 1.3.
        const float massK = std::clamp(p.size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
        if (!drip) {
            const float keep = 0.7f + 0.6f * Fract(5.3f * hy);
            p.velX = (p.velX - baseX) / std::sqrt(massK) + baseX * keep;
            p.velY = (p.velY - baseY) / std::sqrt(massK) + baseY * keep;
        }
        p.lifeS = 0.6f + 0.8f * Fract(7.31f * hx + hw);
        p.sd = 97.0f * hx;
        p.spawned = 1.0f;
        return p;
    }
    return p;
}

// One step of piece i, as all four stage passes write it together.
inline Piece Step(const Piece& in, int index, const StepEnv& env, Borderline* border = nullptr) {
    Borderline ignored;
    Piece p = in;
    p.spawned = 0.0f;
    // An empty texel holds a lifeS of 0, which would divide by zero when the piece ages; 1 stands
    // in for it.
    p.lifeS = in.lifeS > 0.1f ? in.lifeS : 1.0f;
    const float i = float(index);
    // One branch per step: a piece that dies here can be born again in the next step at the
    // earliest.
    p = p.life > 0.0f ? StepLiving(p, i, env) : StepDead(p, i, env, border ? *border : ignored);
    p.life = std::max(p.life, 0.0f);
    return p;
}

// ---- the draw pass ----------------------------------------------------------

using Rgba = std::array<float, 4>;
// A texture read with linear filtering and clamp to edge, uv 0 to 1.
using SamplerFn = std::function<Rgba(float u, float v)>;

// Inputs of the draw. The pieces are borrowed and must outlive the calls, and an index must stay
// below 96, the 12 by 8 tiles of the atlas. Both samplers must be set.
struct DrawEnv {
    debris::DebrisMaterial material{};
    float aspect = 16.0f / 9.0f;
    float lastDt = 1.0f / 60.0f;
    float ptime = 0.0f;
    SamplerFn effect;  // fxTex: the main pass's picture
    SamplerFn atlas;   // the newest atlas
    const Piece* pieces = nullptr;  // the newest state, kPieceCount of them
    int count = 0;
};

struct V2 {
    float x, y;
};
inline float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float Len(V2 a) { return std::sqrt(Dot(a, a)); }
// Premultiplied blending: a top layer with colour but zero alpha adds light without covering what
// is under it.
inline Rgba Over(const Rgba& top, const Rgba& under) {
    Rgba o;
    for (int c = 0; c < 4; ++c) o[size_t(c)] = top[size_t(c)] + under[size_t(c)] * (1.0f - top[3]);
    return o;
}
inline std::array<float, 3> Unpm(const Rgba& v, std::array<float, 3> fallback) {
    if (v[3] > 1e-3f) return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
    return fallback;
}
// GLSL leaves atan undefined at the origin, so the value there is fixed to 0.
inline float Satan(float y, float x) { return std::fabs(x) + std::fabs(y) < 1e-20f ? 0.0f : std::atan2(y, x); }
// Takes the sign of y, unlike std::fmod: GlslMod(-1, 3) is 2. The polygon below needs this for
// negative angles.
inline float GlslMod(float x, float y) { return x - y * std::floor(x / y); }

// One output pixel at uv of the debris draw, step by step as the pass is
// described: every piece in index order, then the composite.
inline Rgba DrawPixel(float u, float v, const DrawEnv& env) {
    const debris::DebrisMaterial& M = env.material;
    const float a = env.aspect;
    const Rgba f = env.effect(u, v);
    const V2 P{u * a, v}, Ctr{a * 0.5f, 0.5f};
    const float kDcam = 2.0f;
    const float Lk[3] = {-0.4472f, 0.6202f, 0.6202f};

    Rgba envS{0, 0, 0, 0};
    for (const V2 o : {V2{0.05f / a, 0}, V2{-0.05f / a, 0}, V2{0, 0.05f}, V2{0, -0.05f}}) {
        const Rgba t = env.effect(u + o.x, v + o.y);
        for (int c = 0; c < 4; ++c) envS[size_t(c)] += t[size_t(c)];
    }
    Rgba envQ;
    for (int c = 0; c < 4; ++c) envQ[size_t(c)] = envS[size_t(c)] * 0.25f;
    std::array<float, 3> envC = Unpm(envQ, {0, 0, 0});
    const float envK = std::min(envS[3] * 0.25f + 0.15f, 1.0f);
    for (float& c : envC) c *= envK;

    Rgba front{0, 0, 0, 0}, back{0, 0, 0, 0};
    float floorShadow = 0.0f;
    std::array<float, 3> glowF{0, 0, 0}, glowB{0, 0, 0};
    const int shape = M.mShape;
    const bool shiny = shape == 1 || shape == 3 || shape == 8;

    for (int id = 0; id < env.count; ++id) {
        const Piece& p = env.pieces[id];
        const float i = float(id);
        // Perspective scale: z = -0.5 gives 1.33, z = 0.4 gives 0.83. The lower bound on the
        // distance keeps the division finite.
        const float persp = kDcam / std::max(kDcam + p.z, 0.35f);
        const V2 cp{Ctr.x + (p.posX * a - Ctr.x) * persp, Ctr.y + (p.posY - Ctr.y) * persp};
        const V2 vP{p.velX * a * persp, p.velY * persp};
        const float spd = Len(vP);
        const float sz0 = p.size * persp;
        // The radius beyond which a piece is skipped, with room for stretch, growth, flutter and
        // blur. It can cut off soft tails, so it is part of the picture and not just a shortcut.
        const float ext = sz0 * (1.0f + M.mStretch * spd * 8.0f) * (1.0f + M.mExpand) * 1.7f + M.mFlutA * 0.2f +
                          spd * env.lastDt * 1.5f;
        const V2 dp0{P.x - cp.x, P.y - cp.y};

        const float hgt = p.posY - 0.03f;
        // Comes before the distance test, since the shadow lies on the floor away from its piece.
        // Multiplying y by 5 flattens it, and taking the maximum keeps overlapping shadows from
        // adding up.
        if (hgt < 0.2f && v < 0.08f) {
            const V2 sp{P.x - cp.x, (P.y - 0.03f) * 5.0f};
            const float alive = p.life >= 0.001f ? 1.0f : 0.0f;
            floorShadow = std::max(floorShadow, std::exp(-Dot(sp, sp) / std::max(2.0f * sz0 * sz0, 1e-6f)) *
                                                    std::exp(-std::max(hgt, 0.0f) * 12.0f) * alive * 0.5f);
        }
        if (Dot(dp0, dp0) > ext * ext) continue;
        const float life = p.life;
        if (life <= 0.0f) continue;

        const float age = (1.0f - life) * M.mLife;
        const float ph = p.sd;
        // Stays 0 down to half the life, is 0.5 at a life of 0.25 and reaches 1 at death.
        const float endB = 1.0f - Smoothstep(0.0f, 0.5f, life);
        const float sz = sz0 * (1.0f + M.mExpand * (1.0f - life)) * (1.0f + 0.35f * endB);

        V2 dp{dp0.x - M.mFlutA / std::max(M.mFlutW, 1e-3f) * std::sin(M.mFlutW * age + ph) * persp, dp0.y};
        const float blurLen = spd * env.lastDt * 0.5f / std::max(sz, 1e-4f);
        if (spd > 1e-4f && shape != 3 && shape != 6) {
            const V2 e{vP.x / spd, vP.y / spd};
            // Shrinking the offset along the motion lengthens the piece by 1 + blurLen. Shapes 3
            // and 6 are left out because they apply blurLen themselves.
            const float k = Dot(dp, e) * (1.0f - 1.0f / (1.0f + blurLen));
            dp = {dp.x - e.x * k, dp.y - e.y * k};
        }
        // Snaps the centre to a grid of the piece's own size, which also discards the flutter and
        // blur put into dp above.
        if (M.mQuant > 0.5f) {
            const float q = std::max(sz, 0.004f);
            dp = {P.x - (std::floor(cp.x / q) + 0.5f) * q, P.y - (std::floor(cp.y / q) + 0.5f) * q};
        }

        const float ang = p.ang + (M.mFlutW > 0.0f ? 0.7f * std::sin(M.mFlutW * age + 1.3f * ph) : 0.0f);
        const float tilt = p.tilt + (M.mFlutW > 0.0f ? 0.9f * std::sin(0.7f * M.mFlutW * age + ph) : 0.0f);
        const float ct = std::cos(tilt);
        const float fore = std::max(std::fabs(ct), shape == 2 ? 0.38f : 0.2f);
        const float ca = std::cos(ang), sa = std::sin(ang);
        // The pixel in the piece's own axes, in units of its size. Dividing by fore narrows a
        // tilted piece, and the lower bound on fore keeps it from vanishing edge-on.
        const V2 l{(ca * dp.x + sa * dp.y) / sz, (-sa * dp.x + ca * dp.y) / sz};
        const V2 lf{l.x / fore, l.y};

        float n[3] = {ca * std::sin(tilt), sa * std::sin(tilt), ct};
        const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n) c /= nl;
        const float dif = std::fabs(n[0] * Lk[0] + n[1] * Lk[1] + n[2] * Lk[2]);
        const float backside = ct < 0.0f ? 0.62f : 1.0f;

        // Each piece owns one tile: 17 is column 5, row 1. Clamping to 0.02 keeps linear filtering
        // out of the neighbours: in a 32 texel tile that is 0.64, past the first texel's centre.
        const float tileX = float(id % 12), tileY = float(id / 12);
        auto atlasAt = [&](float tx, float ty) { return env.atlas((tileX + tx) / 12.0f, (tileY + ty) / 8.0f); };
        const float tu = std::clamp(lf.x * 0.5f + 0.5f, 0.02f, 0.98f), tv = std::clamp(lf.y * 0.5f + 0.5f, 0.02f, 0.98f);
        const Rgba centre = atlasAt(0.5f, 0.5f);
        float emissive = 0.0f, thick = 0.0f, m = 0.0f;
        Rgba pc{0, 0, 0, 0};
        // The specular term of a normal nd against the key light, towards the viewer.
        auto specular = [&](const float nd[3], float power) {
            const float d = -(Lk[0] * nd[0] + Lk[1] * nd[1] + Lk[2] * nd[2]);
            const float rz = -Lk[2] - 2.0f * d * nd[2];  // reflect(-Lk, nd).z
            return std::pow(std::max(rz, 0.0f), power);
        };

        if (shape == 0) {
            const float th = Satan(lf.y, lf.x);
            const float rr = 0.72f + 0.14f * std::sin(3.0f * th + ph) + 0.08f * std::sin(5.0f * th + 1.7f * ph);
            const float r = Len(lf);
            m = 1.0f - Smoothstep(rr - 0.06f, rr, r);
            thick = 0.35f * Smoothstep(rr - 0.12f - 0.25f * (1.0f - fore), rr - 0.04f, r);
            pc = atlasAt(tu, tv);
        } else if (shape == 1) {
            const float nn = 3.0f + std::floor(3.0f * Fract(0.37f * ph));
            const float th = Satan(lf.y, lf.x) + ph;
            // The edge of a regular polygon in polar form, with 3 to 5 sides chosen by the piece's
            // phase.
            const float rp = std::cos(3.14159f / nn) / std::cos(GlslMod(th, 6.28318f / nn) - 3.14159f / nn);
            const float r = Len(lf);
            m = 1.0f - Smoothstep(0.82f * rp - 0.03f, 0.82f * rp, r);
            thick = Smoothstep(0.82f * rp - 0.1f - 0.35f * (1.0f - fore), 0.82f * rp - 0.02f, r);
            pc = atlasAt(tu, tv);
            for (int c = 0; c < 3; ++c) pc[size_t(c)] += 0.3f * thick * pc[3];
        } else if (shape == 2) {
            const float w = 0.42f * std::pow(std::max(1.0f - lf.y * lf.y, 0.0f), 0.7f);
            m = (1.0f - Smoothstep(w - 0.05f, w, std::fabs(lf.x))) * (std::fabs(lf.y) <= 1.0f ? 1.0f : 0.0f);
            thick = 0.25f * Smoothstep(w - 0.1f, w - 0.02f, std::fabs(lf.x));
            pc = atlasAt(tu, tv);
            const float shade = 0.85f + 0.3f * Smoothstep(-0.4f, 0.4f, lf.x);
            const float rib = std::exp(-90.0f * lf.x * lf.x) * pc[3];
            const float ribColour[3] = {0.12f, 0.14f, 0.05f};
            for (int c = 0; c < 3; ++c) pc[size_t(c)] = pc[size_t(c)] * shade + ribColour[c] * rib;
        } else if (shape == 3) {
            const V2 e = spd > 1e-4f ? V2{vP.x / spd, vP.y / spd} : V2{0.0f, -1.0f};
            V2 q{Dot(dp, e) / sz, (e.x * dp.y - e.y * dp.x) / sz};
            q.x /= 1.0f + M.mStretch * spd * 8.0f + blurLen;
            const float r = Len(q);
            m = 1.0f - Smoothstep(0.85f, 1.0f, r);
            const std::array<float, 3> body = Unpm(centre, {0.6f, 0.6f, 0.6f});
            const float nd[3] = {0.9f * q.x, 0.9f * q.y, std::sqrt(std::max(1.0f - 0.81f * Dot(q, q), 0.0f))};
            const float rim = 1.0f - nd[2];
            const float fr = rim * rim * rim;
            const float highlight = 1.6f * specular(nd, 50.0f);
            for (int c = 0; c < 3; ++c)
                pc[size_t(c)] = Mix(1.05f * body[size_t(c)] + 0.08f, envC[size_t(c)] + 0.6f * body[size_t(c)] + 0.25f, fr) + highlight;
            pc[3] = 0.85f + 0.15f * fr;
        } else if (shape == 4) {
            const float rot = age * (0.6f + 0.4f * Fract(ph));
            const V2 o1{0.45f * std::cos(ph + rot), 0.45f * std::sin(ph + rot)};
            const V2 o2{0.4f * std::cos(1.7f * ph - rot), 0.4f * std::sin(1.7f * ph - rot)};
            const float r = Len(l);
            const V2 d1{l.x - o1.x, l.y - o1.y}, d2{l.x - o2.x, l.y - o2.y};
            m = 0.32f * (std::exp(-2.2f * r * r) + 0.7f * std::exp(-3.0f * Dot(d1, d1)) + 0.6f * std::exp(-3.5f * Dot(d2, d2)));
            const std::array<float, 3> c = Unpm(atlasAt(std::clamp(0.15f * l.x + 0.5f, 0.02f, 0.98f),
                                                        std::clamp(0.15f * l.y + 0.5f, 0.02f, 0.98f)),
                                                {0.5f, 0.5f, 0.5f});
            pc = {c[0], c[1], c[2], 1.0f};
            emissive = M.mAdditive;
        } else if (shape == 5) {
            const float r = Len(l);
            const float tw = 0.55f + 0.45f * std::sin(env.ptime * (14.0f + 10.0f * Fract(ph)) + 5.0f * ph);
            m = (std::exp(-14.0f * r * r) + 0.5f * (std::exp(-22.0f * std::fabs(l.x)) * std::exp(-1.5f * l.y * l.y) +
                                                    std::exp(-22.0f * std::fabs(l.y)) * std::exp(-1.5f * l.x * l.x))) *
                Mix(1.0f, tw, M.mTwinkle);
            const std::array<float, 3> c = Unpm(centre, {1.0f, 1.0f, 1.0f});
            pc = {1.6f * Mix(c[0], 1.0f, 0.35f), 1.6f * Mix(c[1], 1.0f, 0.35f), 1.6f * Mix(c[2], 1.0f, 0.35f), 1.0f};
            emissive = 1.0f;
        } else if (shape == 6) {
            const V2 e = spd > 1e-4f ? V2{vP.x / spd, vP.y / spd} : V2{0.0f, 1.0f};
            const V2 q{Dot(dp, e) / sz, (e.x * dp.y - e.y * dp.x) / sz};
            const float len = 1.0f + M.mStretch * spd * 14.0f + blurLen;
            const float along = std::clamp(q.x / len, -1.0f, 0.3f);
            m = std::exp(-6.0f * q.y * q.y) * Smoothstep(-1.0f, -0.2f, along) * (1.0f - Smoothstep(0.0f, 0.3f, q.x / len)) *
                Mix(1.0f, 0.7f + 0.3f * std::sin(30.0f * env.ptime + 7.0f * ph), M.mTwinkle);
            const float cool = Smoothstep(0.0f, 1.0f, age / std::max(M.mLife, 1e-3f));
            const std::array<float, 3> c = Unpm(centre, {1.0f, 0.7f, 0.3f});
            const float white[3] = {1.0f, 0.95f, 0.8f}, red[3] = {1.0f, 0.35f, 0.08f};
            for (int k = 0; k < 3; ++k) pc[size_t(k)] = Mix(1.8f * Mix(c[size_t(k)], white[k], 0.4f), red[k], 0.6f * cool);
            pc[3] = 1.0f;
            emissive = 1.0f;
        } else if (shape == 7) {
            m = 1.0f - Smoothstep(0.7f, 1.0f, Len(l));
            const std::array<float, 3> c = Unpm(centre, {0.7f, 0.7f, 0.7f});
            const float grain = 0.8f + 0.4f * H21(i, 3.0f);
            pc = {c[0] * grain, c[1] * grain, c[2] * grain, 1.0f};
        } else {
            // Drops the whole piece for about 18 percent of the fifteenths of a second; its floor
            // shadow is already counted.
            if (H21(i, std::floor(15.0f * env.ptime)) < 0.18f) continue;
            const V2 lq{dp.x / sz, dp.y / sz};
            const float s = std::max(std::fabs(lq.x), std::fabs(lq.y));
            m = s <= 0.7f ? 1.0f : 0.0f;
            thick = s >= 0.55f ? 0.4f : 0.0f;
            pc = atlasAt(std::clamp(0.5f * lq.x + 0.5f, 0.02f, 0.98f), std::clamp(0.5f * lq.y + 0.5f, 0.02f, 0.98f));
        }

        // Glowing shapes skip the lighting, and shape 3 has shaded itself above.
        if (emissive < 0.5f && shape != 3) {
            const std::array<float, 3> alb = Unpm(pc, {0.5f, 0.5f, 0.5f});
            const float nearFloor = std::exp(-std::max(p.posY - 0.03f, 0.0f) * 10.0f);
            const std::array<float, 3> bounce = Unpm(env.effect(u, 0.04f), envC);
            const float highlight = shiny ? 0.8f * specular(n, 40.0f) : 0.0f;
            for (int c = 0; c < 3; ++c) {
                float col = alb[size_t(c)] * (0.34f + 0.8f * dif) * backside + envC[size_t(c)] * alb[size_t(c)] * 0.45f +
                            bounce[size_t(c)] * 0.25f * nearFloor * alb[size_t(c)];
                col = Mix(col, 0.55f * col, thick) + highlight;
                pc[size_t(c)] = std::min(col, 1.0f) * pc[3];
            }
        }
        const float variety = 0.72f + 0.56f * Fract(3.17f * ph);
        for (int c = 0; c < 3; ++c) pc[size_t(c)] *= variety;
        // Growth thins the cover by area: an mExpand of 1 at half life divides by 2.25.
        if (shape == 4) m /= std::pow(1.0f + M.mExpand * (1.0f - life), 2.0f);
        if (shape == 5) m += 0.18f / (1.0f + 10.0f * Dot(l, l));

        const float rb = Len(lf);
        const float blob = 0.85f * std::exp(-1.6f * rb * rb);
        // A dying piece dissolves into a soft blob, and at the end only 0.15 of its cover is left.
        m = Mix(m, std::min(m, blob) + 0.35f * blob, endB) * (1.0f - 0.85f * endB);
        const float dz = p.z;
        const float dof = std::clamp(0.35f * std::fabs(dz), 0.0f, 0.6f);
        m *= 1.0f - 0.35f * dof;
        if (dz > 0.0f)
            for (int c = 0; c < 3; ++c) pc[size_t(c)] *= 1.0f - std::clamp(0.18f * dz, 0.0f, 0.45f);
        m *= Smoothstep(0.0f, 0.3f, life) / (1.0f + 0.3f * blurLen);
        if (m <= 0.001f) continue;
        const bool isFront = dz < -0.05f;
        if (emissive > 0.0f) {
            std::array<float, 3>& glow = isFront ? glowF : glowB;
            // The emissive share is added as light and removed from the covering colour, so at 1
            // the piece hides nothing.
            for (int c = 0; c < 3; ++c) glow[size_t(c)] += pc[size_t(c)] * m * emissive;
            for (float& c : pc) c *= 1.0f - emissive;
        }
        for (float& c : pc) c *= m;
        // Later indices cover earlier ones within a layer; z decides only between front and back.
        if (isFront)
            front = Over(pc, front);
        else
            back = Over(pc, back);
    }

    auto glowLayer = [](const std::array<float, 3>& g) {
        return Rgba{g[0], g[1], g[2], std::clamp(std::max({g[0], g[1], g[2]}), 0.0f, 1.0f)};
    };
    // From the bottom up: floor shadow, rear glow, rear pieces, the effect, front glow, front
    // pieces.
    Rgba behind = Over(back, glowLayer(glowB));
    behind = Over(behind, Rgba{0, 0, 0, floorShadow});
    const Rgba res = Over(f, behind);
    const Rgba infront = Over(front, glowLayer(glowF));
    Rgba o = Over(infront, res);
    // Alpha is clamped first because it bounds the colours, which keeps the result validly
    // premultiplied.
    o[3] = std::clamp(o[3], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) o[size_t(c)] = std::clamp(o[size_t(c)], 0.0f, o[3]);
    return o;
}

}  // namespace debrisref
}  // namespace vqtest
