#include "pipeline/StageTargets.h"

#include "pipeline/PassScope.h"

namespace pipeline {

bool MakeTargets(const TargetSpec* targets, size_t count, const TargetMaker& make) {
    for (size_t i = 0; i < count; ++i) {
        const TargetSpec& spec = targets[i];
        spec.target->Release();
        const bool made = make ? make(*spec.target, spec.width, spec.height, spec.format)
                               : spec.target->Create(spec.width, spec.height, spec.format);
        if (!made) {
            for (size_t undo = 0; undo < count; ++undo) targets[undo].target->Release();
            return false;
        }
        if (spec.contents == Contents::kCleared) ClearTarget(*spec.target);
    }
    return true;
}

}  // namespace pipeline
