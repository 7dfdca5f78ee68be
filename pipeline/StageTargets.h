// How every stage keeps its targets: listed once, where the stage declares
// them, with what each is and how it is made. The list makes them whole or
// not at all, says whether they are whole at a size, releases them and
// answers their size, which lives on the targets themselves. A pass never
// meets a partial set, and a stage that failed is made afresh on its next
// frame.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <functional>
#include <initializer_list>

#include "pipeline/FrameMath.h"
#include "sdk/RenderTarget.h"

namespace pipeline {

// What a made target holds: whatever the driver gives, for targets every
// frame writes before any pass reads them, or transparent black, for targets
// read without a warm-up gate.
enum class Contents { kWrittenFirst, kCleared };

// One target of a stage and how to make it: at the stage's size, or at a
// size of its own when `fixed` is given.
struct ListedTarget {
    ffglex::RenderTarget* target;
    GLenum format;
    Contents contents;
    PixelSize fixed{0, 0};
};

// Makes one target; the real one is RenderTarget::Create. Tests hand in one
// that fails on purpose.
using TargetMaker = std::function<bool(ffglex::RenderTarget&, int width, int height, unsigned format)>;

// A stage's targets, in the order they are made. A stage that uses only the
// first few in some settings (an echo ring of two, no inertia target) says
// how many; the rest stay empty. The list points into its stage, so neither
// is copied nor moved.
class StageTargets {
public:
    static constexpr size_t kCapacity = 10;

    StageTargets(std::initializer_list<ListedTarget> targets);
    StageTargets(const StageTargets&) = delete;
    StageTargets& operator=(const StageTargets&) = delete;

    // The first `used` exist, each at `size` or its own.
    bool Whole(const PixelSize& size, size_t used) const;
    bool Whole(const PixelSize& size) const { return Whole(size, count_); }
    // Makes the first `used` anew, in order, and releases the others. On a
    // failure the ones already made are released and the answer is false.
    bool Make(const PixelSize& size, size_t used, const TargetMaker& make = {});
    bool Make(const PixelSize& size, const TargetMaker& make = {}) { return Make(size, count_, make); }
    void Release();
    // The first target's size; 0 × 0 while it is not made.
    PixelSize Size() const;
    // The format the next Make gives target `index`.
    void SetFormat(size_t index, GLenum format) { targets_[index].format = format; }

private:
    ListedTarget targets_[kCapacity] = {};
    size_t count_ = 0;
};

}  // namespace pipeline
