// The smallest effect the framework takes: one parameter and a flat colour.
// It is built by vq_add_effect into a plugin binary of its own, so a test can
// see that path carry an effect's identity, parameters and GLSL to a host.
#pragma once

#include "framework/FXBase.h"

class ProbeEffect : public FXBase {
public:
    ProbeEffect();
};
