// Motion: the input-resolution history with the motion reveal, and the motion
// field at field resolution.
#include "framework/FXBase.h"

using pipeline::FrameValues;

void FXBase::DrawHistoryAndReveal(const FrameValues&) {}

void FXBase::DrawMotionField(const FrameValues&) {}
