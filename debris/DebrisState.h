// Per-instance debris resources and counters. Filled in by the debris
// simulation and drawing; everything starts empty and is released in Clean.
#pragma once

#include "pipeline/TargetPool.h"
#include "sdk/RenderTarget.h"
#include "sdk/ShaderProgram.h"

namespace debris {

struct DebrisState {
    ffglex::ShaderProgram simulationProgram;
    ffglex::ShaderProgram atlasProgram;
    ffglex::ShaderProgram renderProgram;
    pipeline::PoolHandle effectTarget = nullptr;  // the main pass's picture while debris is active
    ffglex::RenderTarget state[4][2];             // s0..s3, two slots each
    ffglex::RenderTarget atlas[2];
    int debrisSlot = 0;  // slot holding the current state and atlas
    float clock = 0.0f;  // seconds, sent as ptime
    int width = 0;       // stored debris size
    int height = 0;
};

}  // namespace debris
