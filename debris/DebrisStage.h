// The debris stage: its programs, the piece state, the atlas and the screen
// tiles, with its counters and failure latch. Everything starts empty;
// Release gives it all up. The picture the pieces break off is the output
// stage's; the passes are handed it.
#pragma once

#include <GL/glew.h>

#include "pipeline/FrameMath.h"
#include "pipeline/PingPong.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/StageTargets.h"
#include "sdk/RenderTarget.h"
#include "sdk/ShaderProgram.h"

namespace debris {

constexpr int kPieceCount = 96;
constexpr int kStateStages = 4;                       // s0 to s3, one texel per piece each
constexpr int kAtlasColumns = 12, kAtlasRows = 8;     // one tile per piece
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;  // 32 × 32 texels a tile
constexpr int kShapeCount = 9;                        // shapes 0 to 8 of the draw
constexpr int kScreenTile = 16;                       // pixels a side of a screen tile of the draw's cull
constexpr pipeline::PixelSize kStateSize{kPieceCount, 1};
constexpr pipeline::PixelSize kAtlasSize{kAtlasWidth, kAtlasHeight};

struct DebrisStage {
    ffglex::ShaderProgram simulationProgram;
    ffglex::ShaderProgram atlasProgram;
    // The draw, one program per shape so each carries only its own shape's
    // maths; made when a material of that shape first draws.
    ffglex::ShaderProgram drawPrograms[kShapeCount];
    ffglex::ShaderProgram tileProgram;
    ffglex::ShaderProgram plainTileProgram;  // tiles no piece reaches: the effect's picture alone
    // All compiled on the first frame with debris, the draw for the
    // material's shape among them; another shape's draw when it first draws.
    pipeline::StagePrograms programs{ListedPrograms()};
    ffglex::RenderTarget state[kStateStages][2];  // two slots per stage
    ffglex::RenderTarget atlas[2];
    // The state (s0 to s3) and the atlas of slot 0, then of slot 1, each at
    // its own size, cleared to transparent black so the first step finds
    // every piece dead.
    pipeline::StageTargets targets{
        {&state[0][0], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&state[1][0], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&state[2][0], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&state[3][0], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&atlas[0], GL_RGBA8, pipeline::Contents::kCleared, kAtlasSize},
        {&state[0][1], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&state[1][1], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&state[2][1], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&state[3][1], GL_RGBA32F, pipeline::Contents::kCleared, kStateSize},
        {&atlas[1], GL_RGBA8, pipeline::Contents::kCleared, kAtlasSize}};
    ffglex::RenderTarget tiles;  // GL_RGBA32UI, per screen tile the pieces that can reach it
    bool cullByTile = true;      // false: the draw visits every piece, the reference the tiles must match
    int debrisSlot = 0;  // slot holding the current state and atlas; the other receives the next
    float clock = 0.0f;  // seconds, sent as ptime
    float seed = 0.0f;   // of the last step
    int width = 0;       // render size the state was last prepared for, not a target's
    int height = 0;
    bool debrisFailed = false;        // a program did not compile; not tried again until Release
    unsigned debrisFrameCounter = 0;  // steps taken, for the seed

    // A stage's pair and the atlas pair: all flip together on debrisSlot.
    pipeline::PingPong<ffglex::RenderTarget> State(int stage) { return {state[stage], debrisSlot}; }
    pipeline::PingPong<ffglex::RenderTarget> Atlas() { return {atlas, debrisSlot}; }

    std::vector<pipeline::ListedProgram> ListedPrograms();
    bool ProgramsReady() const;
    void ReleasePrograms();
    // All ten state and atlas targets exist.
    bool TargetsComplete() const { return targets.Whole({0, 0}); }
    void ReleaseTargets();
    // The ten state and atlas targets, all of them or none.
    bool MakeTargets(const pipeline::TargetMaker& make = {}) { return targets.Make({0, 0}, make); }
    // Everything but the step count, which keeps the seeds going.
    void Release();
};

// Screen tiles across and up a viewport of width × height pixels.
int ScreenTiles(int pixels);

// The tile target for a host viewport of `view` size, re-made when the
// size changes. False, with no target, when it cannot be made.
bool EnsureTileTarget(DebrisStage& debris, const pipeline::PixelSize& view);

// width / height of the stored render size, 16:9 while there is none.
float StoredAspect(const DebrisStage& debris);

// The random seed of step n (n counts from 1).
float StepSeed(unsigned step);

}  // namespace debris
