// How every stage of the frame makes its targets: all of them or none. A
// pass never meets a partial set, and a stage that failed is made afresh on
// its next frame.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <functional>
#include <initializer_list>

#include "sdk/RenderTarget.h"

namespace pipeline {

// What a made target holds: whatever the driver gives, for targets every
// frame writes before any pass reads them, or transparent black, for targets
// read without a warm-up gate.
enum class Contents { kWrittenFirst, kCleared };

// One target of a stage and how to make it.
struct WantedTarget {
    ffglex::RenderTarget* target;
    int width, height;
    GLenum format;
    Contents contents;
};

// Makes one target; the real one is RenderTarget::Create. Tests hand in one
// that fails on purpose.
using TargetMaker = std::function<bool(ffglex::RenderTarget&, int width, int height, unsigned format)>;

// Makes every target anew, in order. On a failure the ones already made are
// released and the answer is false.
bool MakeTargets(const WantedTarget* targets, size_t count, const TargetMaker& make = {});
inline bool MakeTargets(std::initializer_list<WantedTarget> targets, const TargetMaker& make = {}) {
    return MakeTargets(targets.begin(), targets.size(), make);
}

// Releases every target of a ring or a pair.
template <size_t N>
void ReleaseTargets(ffglex::RenderTarget (&targets)[N]) {
    for (ffglex::RenderTarget& target : targets) target.Release();
}

}  // namespace pipeline
