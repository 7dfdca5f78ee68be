#include "pipeline/StageTargets.h"

#include "pipeline/PassScope.h"

namespace pipeline {

bool MakeTargets(const WantedTarget* targets, size_t count, const TargetMaker& make) {
    for (size_t i = 0; i < count; ++i) {
        const WantedTarget& wanted = targets[i];
        wanted.target->Release();
        const bool made = make ? make(*wanted.target, wanted.width, wanted.height, wanted.format)
                               : wanted.target->Create(wanted.width, wanted.height, wanted.format);
        if (!made) {
            for (size_t undo = 0; undo < count; ++undo) targets[undo].target->Release();
            return false;
        }
        if (wanted.contents == Contents::kCleared) ClearTarget(*wanted.target);
    }
    return true;
}

}  // namespace pipeline
