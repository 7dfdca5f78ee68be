// The debris passes, in frame order: preparation, the simulation step, the
// atlas capture, the screen tiles and the draw that delivers the frame while
// debris is active.
#pragma once

#include <GL/glew.h>

#include "debris/DebrisMaterial.h"
#include "debris/DebrisStage.h"
#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "sdk/ScreenQuad.h"

namespace debris {

// The programs for `shape` and the targets for a picture of `render` size
// drawn to the host's viewport; false when debris cannot run this frame.
bool PrepareDebris(DebrisStage& stage, const pipeline::PixelSize& render, int shape, const pipeline::Viewport& host);
// Fields, the effect's picture and the last state → the next state (not yet
// published); amount, inertia, collide, ground and the step from `frame`.
void SimulateDebris(DebrisStage& stage, const ffglex::ScreenQuad& quad, const pipeline::FrameValues& frame,
                    const pipeline::FieldTextures& fields, GLuint picture, const DebrisMaterial& material);
// The effect's picture and the new state → the atlas; publishes state and atlas.
void CaptureDebrisAtlas(DebrisStage& stage, const ffglex::ScreenQuad& quad, const pipeline::FrameValues& frame,
                        GLuint picture);
// The state → per screen tile, the pieces that can reach it.
void FindDebrisTiles(DebrisStage& stage, const ffglex::ScreenQuad& quad, const pipeline::FrameValues& frame,
                     const DebrisMaterial& material);
// The effect's picture, the atlas, the state and the tiles → the host's framebuffer.
void DrawDebris(DebrisStage& stage, const ffglex::ScreenQuad& quad, const pipeline::FrameValues& frame,
                GLuint picture, const DebrisMaterial& material);

}  // namespace debris
