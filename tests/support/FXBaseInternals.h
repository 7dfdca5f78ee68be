// White-box access to the framework's pipeline state, for what a host cannot
// observe: the stages' targets read back texel by texel, their sizes and
// counters. An effect type with the frame's stages and clock in view under
// their own names; the framework names this template its friend, and nothing
// in the plugin defines it.
#pragma once

#include "framework/FXBase.h"
#include "pipeline/FrameDriver.h"

template <typename Effect>
class FXBaseInternals : public Effect {
public:
    using Effect::Effect;

    // The frame the framework holds, made with the effect; every reference
    // below is into it, and stays valid as long as the effect.
    pipeline::FrameDriver& frame = *FXBase::driver;
    debris::DebrisStage& debris = frame.debris;
    pipeline::EchoStage& echo = frame.echo;
    float& frameDt = frame.frameDt;
    pipeline::HistoryStage& history = frame.history;
    pipeline::MaskStage& mask = frame.mask;
    pipeline::MotionStage& motion = frame.motion;
    pipeline::OutputStage& output = frame.output;
    diagnostics::PassTimers& passTimers = frame.passTimers;
    pipeline::PhysicsStage& physics = frame.physics;
    pipeline::PreStage& pre = frame.pre;
    pipeline::StateStage& state = frame.state;
};
