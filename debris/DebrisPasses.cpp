// Debris: preparation, the simulation step, the atlas capture and the draw
// pass that delivers the frame while debris is active.
#include <GL/glew.h>

#include <cmath>
#include <string>

#include "debris/DebrisMaterial.h"
#include "debris/shaders/Texts.h"
#include "diagnostics/PassTiming.h"
#include "framework/FXBase.h"
#include "pipeline/PassScope.h"
#include "pipeline/shaders/Texts.h"

using debris::DebrisMaterial;
using pipeline::FieldTextures;
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::PassTextures;
using framework::names::FrameParam;

namespace {

// The tile side every tile text is told, from the one constant.
const std::string kTileDefine = "#define TILE_PIXELS " + std::to_string(debris::kScreenTile) + "\n";

// The tile and draw passes share the reach text, so both cull by one formula.
std::string WithReach(const char* fragment, const std::string& defines = {}) {
    return VersionedText(kTileDefine + defines, kDebrisReachGLSL, fragment);
}

std::string TileVertexText() { return VersionedText(kTileDefine, kDebrisTileVS); }

// The material's fields that `readers` read, each under its own name.
void SetMaterial(ffglex::ShaderProgram& program, const DebrisMaterial& material, unsigned readers) {
    for (const debris::MaterialUniform& uniform : debris::kMaterialUniforms)
        if (uniform.readers & readers) program.Set(uniform.name, material.*uniform.field);
}

// The uniforms of the reach text, the same in the tile and draw passes.
void SetReach(ffglex::ShaderProgram& program, const DebrisMaterial& material, float aspect, float lastDt) {
    program.Set("aspect", aspect);
    program.Set("lastDt", lastDt);
    SetMaterial(program, material, debris::kReachReads);
}

}  // namespace

bool FXBase::PrepareDebris(int width, int height, int shape, const pipeline::Viewport& host) {
    if (width <= 0 || height <= 0 || shape < 0 || shape >= debris::kShapeCount) return false;
    ffglex::ShaderProgram& draw = debris.drawPrograms[shape];
    if (!debris.ProgramsReady() || !draw.IsReady()) {
        if (debrisFailed) return false;
        const std::string shapeDefine = "#define SHAPE " + std::to_string(shape) + "\n";
        const std::string drawName = "debris draw (shape " + std::to_string(shape) + ")";
        const bool compiled =
            (debris.ProgramsReady() ||
             (debris.simulationProgram.Compile(kFullscreenVS, kDebrisSimFS, "debris step") &&
              debris.tileProgram.Compile(kFullscreenVS, WithReach(kDebrisTileFS), "debris tiles") &&
              debris.plainTileProgram.Compile(TileVertexText(),
                                              WithReach(kDebrisDrawFS, "#define SHAPE 0\n#define NO_PIECES\n"),
                                              "debris plain tiles") &&
              debris.atlasProgram.Compile(kFullscreenVS, kDebrisAtlasFS, "debris atlas"))) &&
            draw.Compile(TileVertexText(), WithReach(kDebrisDrawFS, shapeDefine), drawName.c_str());
        if (!compiled) {
            debris.ReleasePrograms();
            debrisFailed = true;
            return false;
        }
    }
    // Without its screen tiles the draw cannot run: the frame goes without
    // debris rather than without a picture.
    if (!debris::EnsureTileTarget(debris, host.width, host.height)) return false;
    if (!pipeline::AcquirePooledTarget(debris.effectTarget, width, height)) return false;
    if (width == debris.width && height == debris.height && debris.TargetsComplete()) return true;
    // The state and atlas do not depend on the render size: a new size keeps
    // them, and only a missing set is made (and cleared) anew.
    if (!debris.TargetsComplete() && !debris::CreateTargets(debris)) return false;
    debris.width = width;
    debris.height = height;
    return true;
}

void FXBase::RunDebris(const FrameValues& frame, const FieldTextures& fields, float amount,
                       const DebrisMaterial& material) {
    SimulateDebris(fields, amount, material);
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kDebrisAtlas);
    CaptureDebrisAtlas();
    DrawDebris(frame, material);
}

void FXBase::SimulateDebris(const FieldTextures& fields, float amount, const DebrisMaterial& material) {
    const float aspect = debris::StoredAspect(debris);
    const float inertia = ValueOr(FrameParam::kInertia, 1.0f);
    const unsigned step = ++debrisFrameCounter;
    debris.clock = std::fmod(debris.clock + frameDt, 4096.0f);
    debris.seed = debris::StepSeed(step);

    // Without motion detection births follow body speed alone; the sampler
    // still needs a texture.
    const GLuint motion = fields.motion ? fields.motion : fields.mask;
    DebrisMaterial scaled = material;
    scaled.mCollide *= ValueOr(FrameParam::kCollide, 1.0f);
    ffglex::ShaderProgram& program = debris.simulationProgram;
    for (int stage = 0; stage < debris::kStateStages; ++stage) {
        OffscreenPass pass(debris.State(stage).scratch(), program);
        PassTextures textures(program, {{"fxTex", pipeline::PooledTexture(debris.effectTarget)},
                                        {"s0Tex", debris.State(0).newest().texture()},
                                        {"s1Tex", debris.State(1).newest().texture()},
                                        {"s2Tex", debris.State(2).newest().texture()},
                                        {"s3Tex", debris.State(3).newest().texture()},
                                        {"physTex", fields.physics},
                                        {"fieldTex", fields.mask},
                                        {"motionTex", motion}});
        program.Set("useMotion", fields.motion ? 1.0f : 0.0f);
        program.Set("dt", frameDt);
        program.Set("amount", amount);
        program.Set("inertia", inertia);
        program.Set("seed", debris.seed);
        program.Set("stage", float(stage));
        program.Set("aspect", aspect);
        SetMaterial(program, scaled, debris::kSimulationReads);
        program.Set("mFloor", ValueOr(FrameParam::kGround, 1.0f));
        quad.Draw();
    }
}

void FXBase::CaptureDebrisAtlas() {
    const pipeline::PingPong<ffglex::RenderTarget> atlas = debris.Atlas();
    {
        // Reads the state the simulation has just drawn, not yet published.
        OffscreenPass pass(atlas.scratch(), debris.atlasProgram);
        PassTextures textures(debris.atlasProgram, {{"fxTex", pipeline::PooledTexture(debris.effectTarget)},
                                                    {"prevAtlas", atlas.newest().texture()},
                                                    {"s0Tex", debris.State(0).scratch().texture()},
                                                    {"s2Tex", debris.State(2).scratch().texture()}});
        debris.atlasProgram.Set("aspect", debris::StoredAspect(debris));
        quad.Draw();
    }
    // The state pairs and the atlas pair flip together.
    atlas.publish();
}

void FXBase::FindDebrisTiles(const FrameValues& frame, const DebrisMaterial& material) {
    ffglex::ShaderProgram& program = debris.tileProgram;
    OffscreenPass pass(debris.tiles, program);
    PassTextures textures(program, {{"s0Tex", debris.State(0).newest().texture()},
                                    {"s1Tex", debris.State(1).newest().texture()},
                                    {"s2Tex", debris.State(2).newest().texture()},
                                    {"s3Tex", debris.State(3).newest().texture()}});
    SetReach(program, material, debris::StoredAspect(debris), frameDt);
    program.Set("viewSize", float(frame.host.width), float(frame.host.height));
    quad.Draw();
}

void FXBase::DrawDebris(const FrameValues& frame, const DebrisMaterial& material) {
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kDebrisTiles);
    if (debris.cullByTile) FindDebrisTiles(frame, material);
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kDebrisDraw);

    pipeline::BindHostTarget(frame);
    const PassTextures textures({{"fxTex", pipeline::PooledTexture(debris.effectTarget)},
                                 {"atlasTex", debris.Atlas().newest().texture()},
                                 {"s0Tex", debris.State(0).newest().texture()},
                                 {"s1Tex", debris.State(1).newest().texture()},
                                 {"s2Tex", debris.State(2).newest().texture()},
                                 {"s3Tex", debris.State(3).newest().texture()},
                                 {"tileTex", debris.tiles.texture()}});
    const int tileCount = debris.tiles.width() * debris.tiles.height();
    auto draw = [&](ffglex::ShaderProgram& program, bool withPieces) {
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        textures.PointSamplers(program);
        SetReach(program, material, debris::StoredAspect(debris), frameDt);
        program.Set("tileOrigin", float(frame.host.x), float(frame.host.y));
        program.Set("viewSize", float(frame.host.width), float(frame.host.height));
        program.Set("withPieces", withPieces ? 1 : 0);
        program.Set("allTiles", debris.cullByTile ? 0 : 1);
        program.Set("cullByTile", debris.cullByTile ? 1 : 0);
        program.Set("ptime", debris.clock);
        SetMaterial(program, material, debris::kDrawReads);
        quad.DrawInstances(tileCount);
    };
    // Tiles no piece reaches show the effect's picture alone; only the others
    // run the pieces' loop. The reference runs it everywhere over all pieces.
    if (debris.cullByTile) draw(debris.plainTileProgram, false);
    draw(debris.drawPrograms[material.mShape], true);
}
