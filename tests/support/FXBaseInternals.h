// White-box access to the framework's pipeline state: an effect type with
// the members tests and benchmarks read back made public. The framework
// names this template its friend; nothing in the plugin defines it.
#pragma once

#include "framework/FXBase.h"

template <typename Effect>
class FXBaseInternals : public Effect {
public:
    using Effect::Effect;

    using FXBase::blitProgram;
    using FXBase::debris;
    using FXBase::debrisFailed;
    using FXBase::debrisFrameCounter;
    using FXBase::echoCopyProgram;
    using FXBase::echoCount;
    using FXBase::echoHeight;
    using FXBase::echoLastCapture;
    using FXBase::echoWidth;
    using FXBase::fieldHeight;
    using FXBase::fieldHistoryIndex;
    using FXBase::fieldHistoryProgram;
    using FXBase::fieldHistoryTargets;
    using FXBase::fieldWidth;
    using FXBase::frameDt;
    using FXBase::historyActive;
    using FXBase::historyHeight;
    using FXBase::historyIndex;
    using FXBase::historyInputProgram;
    using FXBase::historyScaledProgram;
    using FXBase::historyTargets;
    using FXBase::historyWarmup;
    using FXBase::historyWidth;
    using FXBase::inertiaProgram;
    using FXBase::inertiaTarget;
    using FXBase::maskBlurProgram;
    using FXBase::maskProgram;
    using FXBase::maskTarget;
    using FXBase::motionIndex;
    using FXBase::motionProgram;
    using FXBase::motionTargets;
    using FXBase::passTimers;
    using FXBase::physDiffProgram;
    using FXBase::physEdgeProgram;
    using FXBase::physicsReference;
    using FXBase::physIndex;
    using FXBase::physProgram;
    using FXBase::physTargets;
    using FXBase::physVelTargets;
    using FXBase::preEnabled;
    using FXBase::preHeight;
    using FXBase::preTarget;
    using FXBase::preWidth;
    using FXBase::revealActive;
    using FXBase::revealIndex;
    using FXBase::revealProgram;
    using FXBase::revealTargets;
    using FXBase::scaledHeight;
    using FXBase::scaledTarget;
    using FXBase::scaledWidth;
    using FXBase::stateDeltaTime;
    using FXBase::stateEnabled;
    using FXBase::stateHeight;
    using FXBase::stateIndex;
    using FXBase::stateTargets;
    using FXBase::stateWidth;
};
