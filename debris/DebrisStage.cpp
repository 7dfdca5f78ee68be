/*
 * Assembles the shader texts of the debris programs and manages the lifetime of those programs and
 * their render targets. The program list fills the stage's `programs` member during construction,
 * while compiling waits for first need. The tile target follows the host viewport, and the stored
 * render size only feeds the aspect.
 */
#include "debris/DebrisStage.h"

#include <GL/glew.h>

#include <string>

#include "debris/shaders/Texts.h"
#include "pipeline/PassScope.h"
#include "pipeline/shaders/Texts.h"

namespace debris {
namespace {

using pipeline::WhenMade;

// The tile side every tile text is told, from the one constant.
std::string TileDefine() { return "#define TILE_PIXELS " + std::to_string(kScreenTile) + "\n"; }

// The tile and draw passes share the reach text, so both cull by one formula.
std::string WithReach(const char* fragment, const std::string& defines = {}) {
    return VersionedText(TileDefine() + defines, kDebrisReachGLSL, fragment);
}

std::string TileVertexText() { return VersionedText(TileDefine(), kDebrisTileVS); }

}  // namespace

std::vector<pipeline::ListedProgram> DebrisStage::ListedPrograms() {
    std::vector<pipeline::ListedProgram> listed = {
        {&simulationProgram, "debris step", kFullscreenVS, kDebrisSimFS, WhenMade::kOnFirstNeed},
        {&tileProgram, "debris tiles", kFullscreenVS, WithReach(kDebrisTileFS), WhenMade::kOnFirstNeed},
        {&plainTileProgram, "debris plain tiles", TileVertexText(),
         WithReach(kDebrisDrawFS, "#define SHAPE 0\n#define NO_PIECES\n"), WhenMade::kOnFirstNeed},
        {&atlasProgram, "debris atlas", kFullscreenVS, kDebrisAtlasFS, WhenMade::kOnFirstNeed}};
    // The loop index is both the slot in drawPrograms and the SHAPE value, so a material's mShape
    // picks the matching text.
    for (int shape = 0; shape < kShapeCount; ++shape) {
        const std::string number = std::to_string(shape);
        listed.push_back({&drawPrograms[shape], "debris draw (shape " + number + ")", TileVertexText(),
                          WithReach(kDebrisDrawFS, "#define SHAPE " + number + "\n"), WhenMade::kOnFirstNeed});
    }
    return listed;
}

// Leaves out the draw programs, since CompileFor checks the one for the current shape itself.
bool DebrisStage::ProgramsReady() const {
    return simulationProgram.IsReady() && atlasProgram.IsReady() && tileProgram.IsReady() &&
           plainTileProgram.IsReady();
}

void DebrisStage::ReleasePrograms() { programs.Release(); }

void DebrisStage::ReleaseTargets() {
    targets.Release();
    tiles.Release();
}

void DebrisStage::Release() {
    ReleasePrograms();
    ReleaseTargets();
    // A zero size makes StoredAspect fall back to its default until PrepareDebris stores a new
    // one.
    width = height = 0;
    debrisFailed = false;
}

// Rounds up so a partial tile at the edge counts: 1080 pixels give 1095 / 16 = 68, and 0 gives 0,
// which EnsureTileTarget refuses.
int ScreenTiles(int pixels) { return (pixels + kScreenTile - 1) / kScreenTile; }

bool EnsureTileTarget(DebrisStage& debris, const pipeline::PixelSize& view) {
    const int across = ScreenTiles(view.width), up = ScreenTiles(view.height);
    // Compares tile counts, not pixels: widths 1905 to 1920 all need 120 tiles and keep the
    // target.
    if (debris.tiles.Exists() && debris.tiles.width() == across && debris.tiles.height() == up) return true;
    debris.tiles.Release();
    // Every texel is written before the draw reads it, so no clear is needed.
    return across > 0 && up > 0 && debris.tiles.Create(across, up, GL_RGBA32UI);
}

float StoredAspect(const DebrisStage& debris) {
    return debris.height < 1 ? 1.7778f : float(debris.width) / float(debris.height);
}

// The modulo bounds the seed below 6165, so float precision holds in long runs; seeds repeat after
// 9973 steps.
float StepSeed(unsigned step) { return float(step % 9973u) * 0.61803f + 1.0f; }

}  // namespace debris
