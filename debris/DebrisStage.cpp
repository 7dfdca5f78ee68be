#include "debris/DebrisStage.h"

#include <GL/glew.h>

#include "pipeline/PassScope.h"

namespace debris {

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

bool DebrisStage::TargetsComplete() const {
    for (int slot = 0; slot < 2; ++slot) {
        for (const auto& pair : state)
            if (!pair[slot].Exists()) return false;
        if (!atlas[slot].Exists()) return false;
    }
    return true;
}

void DebrisStage::ReleaseTargets() {
    for (auto& pair : state)
        for (ffglex::RenderTarget& target : pair) target.Release();
    for (ffglex::RenderTarget& target : atlas) target.Release();
    tiles.Release();
}

bool DebrisStage::MakeTargets(const pipeline::TargetMaker& make) {
    using pipeline::Contents;
    pipeline::WantedTarget specs[2 * (kStateStages + 1)];
    int count = 0;
    for (int slot = 0; slot < 2; ++slot) {
        for (auto& pair : state) specs[count++] = {&pair[slot], kPieceCount, 1, GL_RGBA32F, Contents::kCleared};
        specs[count++] = {&atlas[slot], kAtlasWidth, kAtlasHeight, GL_RGBA8, Contents::kCleared};
    }
    return pipeline::MakeTargets(specs, size_t(count), make);
}

void DebrisStage::Release() {
    ReleasePrograms();
    ReleaseTargets();
    width = height = 0;
    debrisFailed = false;
}

int ScreenTiles(int pixels) { return (pixels + kScreenTile - 1) / kScreenTile; }

bool EnsureTileTarget(DebrisStage& debris, int width, int height) {
    const int across = ScreenTiles(width), up = ScreenTiles(height);
    if (debris.tiles.Exists() && debris.tiles.width() == across && debris.tiles.height() == up) return true;
    debris.tiles.Release();
    // Every texel is written before the draw reads it, so no clear is needed.
    return across > 0 && up > 0 && debris.tiles.Create(across, up, GL_RGBA32UI);
}

float StoredAspect(const DebrisStage& debris) {
    return debris.height < 1 ? 1.7778f : float(debris.width) / float(debris.height);
}

float StepSeed(unsigned step) { return float(step % 9973u) * 0.61803f + 1.0f; }

}  // namespace debris
