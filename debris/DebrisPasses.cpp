// Debris: preparation, the simulation step, the atlas capture and the draw
// pass that delivers the frame while debris is active.
#include <GL/glew.h>

#include <cmath>

#include "debris/DebrisPasses.h"
#include "pipeline/PassScope.h"

using pipeline::FieldTextures;
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::PassTextures;

namespace debris {
namespace {

// The material's fields that `readers` read, each under its own name.
void SetMaterial(ffglex::ShaderProgram& program, const DebrisMaterial& material, unsigned readers) {
    for (const MaterialUniform& uniform : kMaterialUniforms)
        if (uniform.readers & readers) program.Set(uniform.name, material.*uniform.field);
}

// The uniforms of the reach text, the same in the tile and draw passes.
void SetReach(ffglex::ShaderProgram& program, const DebrisMaterial& material, float aspect, float lastDt) {
    program.Set("aspect", aspect);
    program.Set("lastDt", lastDt);
    SetMaterial(program, material, kReachReads);
}

// The shared programs and the draw of `shape`, compiled on their first need;
// a failure releases them all and latches until Release.
bool CompileFor(DebrisStage& debris, int shape) {
    ffglex::ShaderProgram& draw = debris.drawPrograms[shape];
    if (debris.ProgramsReady() && draw.IsReady()) return true;
    if (debris.debrisFailed) return false;
    pipeline::StagePrograms& programs = debris.programs;
    const bool compiled = programs.Ready(debris.simulationProgram) && programs.Ready(debris.tileProgram) &&
                          programs.Ready(debris.plainTileProgram) && programs.Ready(debris.atlasProgram) &&
                          programs.Ready(draw);
    if (!compiled) {
        debris.ReleasePrograms();
        debris.debrisFailed = true;
    }
    return compiled;
}

}  // namespace

bool PrepareDebris(DebrisStage& debris, const pipeline::PixelSize& render, int shape, const pipeline::Viewport& host) {
    if (render.width <= 0 || render.height <= 0 || shape < 0 || shape >= kShapeCount) return false;
    if (!CompileFor(debris, shape)) return false;
    // Without its screen tiles the draw cannot run: the frame goes without
    // debris rather than without a picture.
    if (!EnsureTileTarget(debris, {host.width, host.height})) return false;
    if (render.width == debris.width && render.height == debris.height && debris.TargetsComplete()) return true;
    // The state and atlas do not depend on the render size: a new size keeps
    // them, and only a missing set is made (and cleared) anew.
    if (!debris.TargetsComplete() && !debris.MakeTargets()) return false;
    debris.width = render.width;
    debris.height = render.height;
    return true;
}

void SimulateDebris(DebrisStage& debris, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                    const FieldTextures& fields, GLuint picture, const DebrisMaterial& material) {
    const float aspect = StoredAspect(debris);
    const unsigned step = ++debris.debrisFrameCounter;
    debris.clock = std::fmod(debris.clock + frame.dt, 4096.0f);
    debris.seed = StepSeed(step);

    // Without motion detection births follow body speed alone; the sampler
    // still needs a texture.
    const GLuint motion = fields.motion ? fields.motion : fields.mask;
    DebrisMaterial scaled = material;
    scaled.mCollide *= frame.collide;
    ffglex::ShaderProgram& program = debris.simulationProgram;
    for (int stage = 0; stage < kStateStages; ++stage) {
        OffscreenPass pass(debris.State(stage).scratch(), program);
        PassTextures textures(program, {{"fxTex", frame.Linear(picture)},
                                        {"s0Tex", frame.Linear(debris.State(0).newest().texture())},
                                        {"s1Tex", frame.Linear(debris.State(1).newest().texture())},
                                        {"s2Tex", frame.Linear(debris.State(2).newest().texture())},
                                        {"s3Tex", frame.Linear(debris.State(3).newest().texture())},
                                        {"physTex", frame.Linear(fields.physics)},
                                        {"fieldTex", frame.Linear(fields.mask)},
                                        {"motionTex", frame.Linear(motion)}});
        program.Set("useMotion", fields.motion ? 1.0f : 0.0f);
        program.Set("dt", frame.dt);
        program.Set("amount", frame.debrisAmount);
        program.Set("inertia", frame.inertia);
        program.Set("seed", debris.seed);
        program.Set("stage", float(stage));
        program.Set("aspect", aspect);
        SetMaterial(program, scaled, kSimulationReads);
        program.Set("mFloor", frame.ground);
        quad.Draw();
    }
}

void CaptureDebrisAtlas(DebrisStage& debris, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                        GLuint picture) {
    const pipeline::PingPong<ffglex::RenderTarget> atlas = debris.Atlas();
    {
        // Reads the state the simulation has just drawn, not yet published.
        OffscreenPass pass(atlas.scratch(), debris.atlasProgram);
        PassTextures textures(debris.atlasProgram, {{"fxTex", frame.Linear(picture)},
                                                    {"prevAtlas", frame.Linear(atlas.newest().texture())},
                                                    {"s0Tex", frame.Linear(debris.State(0).scratch().texture())},
                                                    {"s2Tex", frame.Linear(debris.State(2).scratch().texture())}});
        debris.atlasProgram.Set("aspect", StoredAspect(debris));
        quad.Draw();
    }
    // The state pairs and the atlas pair flip together.
    atlas.publish();
}

void FindDebrisTiles(DebrisStage& debris, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                     const DebrisMaterial& material) {
    if (!debris.cullByTile) return;
    ffglex::ShaderProgram& program = debris.tileProgram;
    OffscreenPass pass(debris.tiles, program);
    PassTextures textures(program, {{"s0Tex", frame.Linear(debris.State(0).newest().texture())},
                                    {"s1Tex", frame.Linear(debris.State(1).newest().texture())},
                                    {"s2Tex", frame.Linear(debris.State(2).newest().texture())},
                                    {"s3Tex", frame.Linear(debris.State(3).newest().texture())}});
    SetReach(program, material, StoredAspect(debris), frame.dt);
    program.Set("viewSize", float(frame.host.width), float(frame.host.height));
    quad.Draw();
}

void DrawDebris(DebrisStage& debris, const ffglex::ScreenQuad& quad, const FrameValues& frame, GLuint picture,
                const DebrisMaterial& material) {
    pipeline::BindHostTarget(frame);
    const PassTextures textures({{"fxTex", frame.Linear(picture)},
                                 {"atlasTex", frame.Linear(debris.Atlas().newest().texture())},
                                 {"s0Tex", frame.Linear(debris.State(0).newest().texture())},
                                 {"s1Tex", frame.Linear(debris.State(1).newest().texture())},
                                 {"s2Tex", frame.Linear(debris.State(2).newest().texture())},
                                 {"s3Tex", frame.Linear(debris.State(3).newest().texture())},
                                 {"tileTex", frame.Nearest(debris.tiles.texture())}});
    const int tileCount = debris.tiles.width() * debris.tiles.height();
    auto draw = [&](ffglex::ShaderProgram& program, bool withPieces) {
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        textures.PointSamplers(program);
        SetReach(program, material, StoredAspect(debris), frame.dt);
        program.Set("tileOrigin", float(frame.host.x), float(frame.host.y));
        program.Set("viewSize", float(frame.host.width), float(frame.host.height));
        program.Set("withPieces", withPieces ? 1 : 0);
        program.Set("allTiles", debris.cullByTile ? 0 : 1);
        program.Set("cullByTile", debris.cullByTile ? 1 : 0);
        program.Set("ptime", debris.clock);
        SetMaterial(program, material, kDrawReads);
        quad.DrawInstances(tileCount);
    };
    // Tiles no piece reaches show the effect's picture alone; only the others
    // run the pieces' loop. The reference runs it everywhere over all pieces.
    if (debris.cullByTile) draw(debris.plainTileProgram, false);
    draw(debris.drawPrograms[material.mShape], true);
}

}  // namespace debris
