// Debris: preparation, simulation, atlas capture and drawing.
#include "framework/FXBase.h"

using pipeline::FrameValues;

bool FXBase::PrepareDebris(int, int) { return false; }

void FXBase::RunDebris(const FrameValues&) {}
