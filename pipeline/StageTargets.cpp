/*
 * Keeps a stage's targets as one set that is either made in full or released. Whole compares each
 * used target with its wanted size, and Make rebuilds the set in list order. Size reads the first
 * target, so it answers zero again after Release or a failed Make.
 */
#include "pipeline/StageTargets.h"

#include <cassert>

#include "pipeline/PassScope.h"

namespace pipeline {
namespace {

PixelSize SizeOf(const ListedTarget& listed, const PixelSize& size) {
    // The width alone decides: the default 0 × 0 means the stage's size.
    return listed.fixed.width > 0 ? listed.fixed : size;
}

}  // namespace

StageTargets::StageTargets(std::initializer_list<ListedTarget> targets) {
    assert(targets.size() <= kCapacity);
    for (const ListedTarget& listed : targets)
        if (count_ < kCapacity) targets_[count_++] = listed;
}

bool StageTargets::Whole(const PixelSize& size, size_t used) const {
    for (size_t i = 0; i < used && i < count_; ++i) {
        const ffglex::RenderTarget& target = *targets_[i].target;
        const PixelSize wanted = SizeOf(targets_[i], size);
        if (!target.Exists() || target.width() != wanted.width || target.height() != wanted.height) return false;
    }
    return true;
}

bool StageTargets::Make(const PixelSize& size, size_t used, const TargetMaker& make) {
    // Releases the whole list, not just the first `used`: going from three targets to two leaves
    // the third empty.
    Release();
    for (size_t i = 0; i < used && i < count_; ++i) {
        const ListedTarget& listed = targets_[i];
        const PixelSize wanted = SizeOf(listed, size);
        const bool made = make ? make(*listed.target, wanted.width, wanted.height, listed.format)
                               : listed.target->Create(wanted.width, wanted.height, listed.format);
        if (!made) {
            Release();
            return false;
        }
        // Targets marked kWrittenFirst skip this and keep undefined contents until a pass writes
        // them.
        if (listed.contents == Contents::kCleared) ClearTarget(*listed.target);
    }
    return true;
}

void StageTargets::Release() {
    for (size_t i = 0; i < count_; ++i) targets_[i].target->Release();
}

PixelSize StageTargets::Size() const {
    const ffglex::RenderTarget& first = *targets_[0].target;
    return first.Exists() ? PixelSize{first.width(), first.height()} : PixelSize{0, 0};
}

}  // namespace pipeline
