// Effect memory: the echo ring of past frames, the pre-pass and the state
// passes.
#include "framework/FXBase.h"

using pipeline::FrameValues;

void FXBase::CaptureEcho(const FrameValues&) {}

void FXBase::DrawPrePass(const FrameValues&) {}

void FXBase::DrawStatePasses(const FrameValues&) {}
