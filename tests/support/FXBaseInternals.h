// White-box access to the framework's pipeline state, for what a host cannot
// observe: the stages' targets read back texel by texel, their sizes and
// counters. An effect type with the stages made public; the framework names
// this template its friend, and nothing in the plugin defines it.
#pragma once

#include "framework/FXBase.h"

template <typename Effect>
class FXBaseInternals : public Effect {
public:
    using Effect::Effect;

    using FXBase::debris;
    using FXBase::echo;
    using FXBase::frameDt;
    using FXBase::history;
    using FXBase::mask;
    using FXBase::motion;
    using FXBase::output;
    using FXBase::passTimers;
    using FXBase::physics;
    using FXBase::pre;
    using FXBase::state;
};
