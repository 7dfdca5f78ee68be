// Body physics: the optical-flow velocity and the damped spring that the
// effect rides, and the inertia low-pass for large outputs.
#include "framework/FXBase.h"

using pipeline::FrameValues;

void FXBase::DrawPhysics(const FrameValues&, float) {}
