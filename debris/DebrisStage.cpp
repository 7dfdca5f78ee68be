/*
 * Frees the stage's programs and targets, sizes the screen tile target to the host's viewport, and
 * derives the aspect and seed that the passes send.
 */
#include "debris/DebrisStage.h"

#include <GL/glew.h>

#include "pipeline/PassScope.h"

namespace debris {

// Leaves out the draw programs, which are compiled per shape and checked separately.
bool DebrisStage::ProgramsReady() const {
    return simulationProgram.IsReady() && atlasProgram.IsReady() && tileProgram.IsReady() &&
           plainTileProgram.IsReady();
}

void DebrisStage::ReleasePrograms() {
    simulationProgram.Release();
    for (ffglex::ShaderProgram& program : drawPrograms) program.Release();
    atlasProgram.Release();
    tileProgram.Release();
    plainTileProgram.Release();
}

void DebrisStage::ReleaseTargets() {
    targets.Release();
    tiles.Release();
}

void DebrisStage::Release() {
    ReleasePrograms();
    ReleaseTargets();
    width = height = 0;
    debrisFailed = false;
}

// Rounds up so a partly covered edge gets a tile: 96 pixels give 6, 54 give 4.
int ScreenTiles(int pixels) { return (pixels + kScreenTile - 1) / kScreenTile; }

bool EnsureTileTarget(DebrisStage& debris, const pipeline::PixelSize& view) {
    const int across = ScreenTiles(view.width), up = ScreenTiles(view.height);
    if (debris.tiles.Exists() && debris.tiles.width() == across && debris.tiles.height() == up) return true;
    debris.tiles.Release();
    // Every texel is written before the draw reads it, so no clear is needed.
    return across > 0 && up > 0 && debris.tiles.Create(across, up, GL_RGBA32UI);
}

float StoredAspect(const DebrisStage& debris) {
    return debris.height < 1 ? 1.7778f : float(debris.width) / float(debris.height);
}

// The remainder keeps the seed below 6165 however long the effect runs; step 1 gives 1.61803, and
// the seeds repeat after 9973 steps.
float StepSeed(unsigned step) { return float(step % 9973u) * 0.61803f + 1.0f; }

}  // namespace debris
