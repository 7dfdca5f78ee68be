// The debris step written out on the CPU, formula by formula, so GL tests can
// hold the GPU's piece state against it. Fields are given as functions of
// the position; tests upload the same functions into the field textures.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "debris/DebrisMaterial.h"

namespace vqtest {

// One piece: the texel of s0, s1, s2 and s3 in turn.
struct Piece {
    float posX = 0, posY = 0, velX = 0, velY = 0;
    float life = 0, grav = 0, ang = 0, spin = 0;
    float size = 0, sd = 0, spawned = 0, lifeS = 0;
    float z = 0, vz = 0, tilt = 0, tspd = 0;

    const float* stage(int s) const { return &posX + 4 * s; }
    float* stage(int s) { return &posX + 4 * s; }
};
static_assert(sizeof(Piece) == 16 * sizeof(float), "four texels");

using Texel = std::array<float, 4>;
using FieldFn = std::function<Texel(float u, float v)>;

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
    bool hit = false;
    void Check(float value, float threshold, float margin) {
        if (std::fabs(value - threshold) < margin) hit = true;
    }
};

inline Piece StepLiving(Piece p, float i, const StepEnv& env) {
    const debris::DebrisMaterial& m = env.material;
    const float collide = env.collide * m.mCollide;
    const float a = env.aspect, dt = env.dt;
    const float sizeMid = 0.5f * (m.mSizeMin + m.mSizeMax);
    const float tau = m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
    const float k = std::exp(-dt / tau);
    const float gvY = -p.grav * tau;
    const float vPrevX = p.velX, vPrevY = p.velY;
    p.velX = vPrevX * k;
    p.velY = gvY + (vPrevY - gvY) * k;
    const float turb = m.mTurb * std::sqrt(dt) * 4.0f;
    p.velX += (H21(i, env.seed) - 0.5f) * turb / a;
    p.velY += (H21(env.seed, i + 5.0f) - 0.5f) * turb;
    p.posX += vPrevX * tau * (1.0f - k);
    p.posY += gvY * dt + (vPrevY - gvY) * tau * (1.0f - k);

    const float age = (1.0f - p.life) * m.mLife;
    if (collide > 0.0f && age > 0.08f && std::fabs(p.z) < 0.28f) {
        const Texel F = env.mask(p.posX, p.posY);
        if (F[0] > 0.5f) {
            auto b = [&](float u, float v) { return env.mask(u, v)[2]; };
            const float gx = b(p.posX + 0.004f, p.posY) - b(p.posX - 0.004f, p.posY);
            const float gy = b(p.posX, p.posY + 0.004f) - b(p.posX, p.posY - 0.004f);
            const float gPx = gx / a, gPy = gy;
            const float gl = std::hypot(gPx, gPy);
            if (gl > 1e-6f) {
                const float nx = -gPx / gl, ny = -gPy / gl;
                const Texel body = env.phys(p.posX, p.posY);
                const float bx = 1.6f * body[0] * a, by = 1.6f * body[1];
                float vrx = p.velX * a - bx, vry = p.velY - by;
                const float vn = vrx * nx + vry * ny;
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
                const float pen = std::max((F[1] - 0.5f) * 0.03f, 0.0f) + 0.004f;
                p.posX += nx / a * pen * collide;
                p.posY += ny * pen * collide;
            }
        }
    }

    if (env.ground > 0.5f && collide > 0.0f && p.grav > 0.05f) {
        const float fy = 0.03f + 0.5f * p.size;
        if (p.posY < fy) {
            p.posY = fy;
            if (p.velY < 0.0f) {
                p.velY = -p.velY * m.mRest;
                if (p.velY < 0.06f) p.velY = 0.0f;
                p.velX *= 1.0f - 0.7f * m.mFric;
                p.spin *= 0.4f;
                p.tspd *= 0.3f;
            }
            p.velX *= std::exp(-dt * 6.0f * m.mFric);
            p.tilt = Mix(p.tilt, std::floor(p.tilt / 3.14159f + 0.5f) * 3.14159f, 0.25f);
        }
    }

    if (collide > 0.0f) {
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
    p.z = std::clamp(p.z + p.vz * dt, -1.1f, 3.0f);
    p.ang += p.spin * dt;
    p.spin *= std::exp(-dt / 1.5f);
    p.tilt += p.tspd * dt;
    p.tspd *= std::exp(-dt / 2.0f);

    p.life -= dt / (m.mLife * p.lifeS);
    if (p.posX < -0.2f || p.posX > 1.2f || p.posY < -0.2f || p.posY > 1.35f) p.life = 0.0f;
    return p;
}

inline Piece StepDead(Piece p, float i, const StepEnv& env, Borderline& border) {
    const debris::DebrisMaterial& m = env.material;
    const float a = env.aspect, seed = env.seed;
    const float chance = std::min(env.amount * 0.6f * m.mSpawn, 0.95f);
    const float lottery = H21(i, seed);
    border.Check(lottery, chance, 1e-4f);
    if (lottery >= chance) return p;

    for (int c = 0; c < 24; ++c) {
        const float kc = float(c);
        const float cu = H21(i * 1.37f + kc, seed * 1.1f), cv = H21(kc * 2.11f + i, seed * 1.7f + 3.0f);
        const Texel body = env.phys(cu, cv);
        const float bvx = 1.6f * body[0], bvy = 1.6f * body[1];
        const float spd = std::hypot(bvx * a, bvy);
        const float edge = 1.0f - std::fabs(env.mask(cu, cv)[2] - 0.5f) * 2.0f;
        const float mot = env.useMotion ? env.motion(cu, cv)[0] : 1.0f;
        const float alpha = env.effectAlpha(cu, cv);
        border.Check(edge, 0.35f, 1e-3f);
        border.Check(mot, 0.3f, 1e-3f);
        border.Check(alpha, 0.6f, 0.05f);  // 8-bit picture, filtered
        if (edge < 0.35f || mot < 0.3f || alpha < 0.6f) continue;

        auto b = [&](float u, float v) { return env.mask(u, v)[2]; };
        const float gx = b(cu + 0.004f, cv) - b(cu - 0.004f, cv);
        const float gy = b(cu, cv + 0.004f) - b(cu, cv - 0.004f);
        const float gl = std::hypot(gx, gy);
        const float nx = gl > 1e-5f ? -gx / gl : 0.0f, ny = gl > 1e-5f ? -gy / gl : 0.0f;
        border.Check(spd, 0.15f, 1e-3f);
        const bool drip = m.mDrip > 0.0f && ny < -0.55f && spd < 0.15f;
        if (spd < 0.15f && !drip) continue;
        if (drip && H21(i + 3.0f, seed * 2.3f) > 0.25f) continue;

        const float hx = H21(i, seed + 7.0f), hy = H21(i + 9.0f, seed), hz = H21(seed, i * 3.0f),
                    hw = H21(seed * 0.7f, i + 11.0f);
        const float strong = Smoothstep(0.15f, 1.2f, spd);
        p.posX = cu;
        p.posY = cv;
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
        p.grav = m.mG >= 0.0f && m.mG < 0.5f ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
        p.ang = 0.0f;
        p.spin = (hy - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
        p.tilt = 0.0f;
        p.tspd = (hz - 0.5f) * 2.0f * (1.2f * m.mSpin + 0.4f) * (0.4f + strong);

        const float sMid = 0.5f * (m.mSizeMin + m.mSizeMax);
        const float target = m.mSizeBy >= 0.0f ? m.mSizeMax : m.mSizeMin;
        float size = Mix(sMid, target, strong * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hz);
        size *= std::exp((hw - 0.5f) * 1.9f);
        p.size = std::clamp(size, 0.4f * m.mSizeMin, 2.0f * m.mSizeMax);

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
    p.lifeS = in.lifeS > 0.1f ? in.lifeS : 1.0f;
    const float i = float(index);
    p = p.life > 0.0f ? StepLiving(p, i, env) : StepDead(p, i, env, border ? *border : ignored);
    p.life = std::max(p.life, 0.0f);
    return p;
}

}  // namespace debrisref
}  // namespace vqtest
