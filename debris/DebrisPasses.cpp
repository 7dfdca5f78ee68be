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
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::UnitTexture;

namespace {

// The tile side every tile text is told, from the one constant.
const std::string kTileDefine = "#define TILE_PIXELS " + std::to_string(debris::kScreenTile) + "\n";

// The tile and draw passes share the reach text, so both cull by one formula.
std::string WithReach(const char* fragment, const std::string& defines = {}) {
    return VersionedText(kTileDefine + defines, kDebrisReachGLSL, fragment);
}

std::string TileVertexText() { return VersionedText(kTileDefine, kDebrisTileVS); }

// The uniforms of the reach text, the same in the tile and draw passes.
void SetReach(ffglex::ShaderProgram& program, const DebrisMaterial& material, float aspect, float lastDt) {
    program.Set("s0Tex", 2);
    program.Set("s1Tex", 3);
    program.Set("s2Tex", 4);
    program.Set("s3Tex", 5);
    program.Set("aspect", aspect);
    program.Set("lastDt", lastDt);
    program.Set("mStretch", material.mStretch);
    program.Set("mExpand", material.mExpand);
    program.Set("mFlutA", material.mFlutA);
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

void FXBase::RunDebris(const FrameValues& frame, float amount, const DebrisMaterial& material) {
    SimulateDebris(amount, material);
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kDebrisAtlas);
    CaptureDebrisAtlas();
    DrawDebris(frame, material);
}

void FXBase::SimulateDebris(float amount, const DebrisMaterial& material) {
    const float aspect = debris::StoredAspect(debris);
    const float inertia = ValueOr(frameParams.inertia, 1.0f);
    const unsigned step = ++debrisFrameCounter;
    debris.clock = std::fmod(debris.clock + frameDt, 4096.0f);
    debris.seed = debris::StepSeed(step);

    const int current = debris.debrisSlot;
    // Without motion detection births follow body speed alone; the sampler
    // still needs a texture.
    const GLuint motion = motionEnabled ? motionTargets[motionIndex].texture() : MaskField().texture();
    ffglex::ShaderProgram& program = debris.simulationProgram;
    for (int stage = 0; stage < debris::kStateStages; ++stage) {
        OffscreenPass pass(debris.state[stage][current ^ 1], program);
        UnitTexture effect(0, pipeline::PooledTexture(debris.effectTarget));
        UnitTexture s0(1, debris.state[0][current].texture());
        UnitTexture s1(2, debris.state[1][current].texture());
        UnitTexture s2(3, debris.state[2][current].texture());
        UnitTexture physics(4, physTargets[physIndex].texture());
        UnitTexture field(5, MaskField().texture());
        UnitTexture motionField(6, motion);
        UnitTexture s3(7, debris.state[3][current].texture());
        program.Set("fxTex", 0);
        program.Set("s0Tex", 1);
        program.Set("s1Tex", 2);
        program.Set("s2Tex", 3);
        program.Set("physTex", 4);
        program.Set("fieldTex", 5);
        program.Set("motionTex", 6);
        program.Set("s3Tex", 7);
        program.Set("useMotion", motionEnabled ? 1.0f : 0.0f);
        program.Set("dt", frameDt);
        program.Set("amount", amount);
        program.Set("inertia", inertia);
        program.Set("seed", debris.seed);
        program.Set("stage", float(stage));
        program.Set("aspect", aspect);
        program.Set("mG", material.mG);
        program.Set("mTau", material.mTau);
        program.Set("mInherit", material.mInherit);
        program.Set("mPop", material.mPop);
        program.Set("mSpin", material.mSpin);
        program.Set("mLife", material.mLife);
        program.Set("mSizeMin", material.mSizeMin);
        program.Set("mSizeMax", material.mSizeMax);
        program.Set("mSpawn", material.mSpawn);
        program.Set("mDrip", material.mDrip);
        program.Set("mTurb", material.mTurb);
        program.Set("mSizeBy", material.mSizeBy);
        program.Set("mRest", material.mRest);
        program.Set("mFric", material.mFric);
        program.Set("mCollide", ValueOr(frameParams.collide, 1.0f) * material.mCollide);
        program.Set("mFloor", ValueOr(frameParams.ground, 1.0f));
        quad.Draw();
    }
}

void FXBase::CaptureDebrisAtlas() {
    const int current = debris.debrisSlot;
    {
        OffscreenPass pass(debris.atlas[current ^ 1], debris.atlasProgram);
        UnitTexture effect(0, pipeline::PooledTexture(debris.effectTarget));
        UnitTexture previous(1, debris.atlas[current].texture());
        UnitTexture s0(2, debris.state[0][current ^ 1].texture());
        UnitTexture s2(3, debris.state[2][current ^ 1].texture());
        debris.atlasProgram.Set("fxTex", 0);
        debris.atlasProgram.Set("prevAtlas", 1);
        debris.atlasProgram.Set("s0Tex", 2);
        debris.atlasProgram.Set("s2Tex", 3);
        debris.atlasProgram.Set("aspect", debris::StoredAspect(debris));
        quad.Draw();
    }
    // The state pairs and the atlas pair flip together.
    debris.debrisSlot = current ^ 1;
}

void FXBase::FindDebrisTiles(const FrameValues& frame, const DebrisMaterial& material) {
    const int current = debris.debrisSlot;
    ffglex::ShaderProgram& program = debris.tileProgram;
    OffscreenPass pass(debris.tiles, program);
    UnitTexture s0(2, debris.state[0][current].texture());
    UnitTexture s1(3, debris.state[1][current].texture());
    UnitTexture s2(4, debris.state[2][current].texture());
    UnitTexture s3(5, debris.state[3][current].texture());
    SetReach(program, material, debris::StoredAspect(debris), frameDt);
    program.Set("viewSize", float(frame.host.width), float(frame.host.height));
    quad.Draw();
}

void FXBase::DrawDebris(const FrameValues& frame, const DebrisMaterial& material) {
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kDebrisTiles);
    if (debris.cullByTile) FindDebrisTiles(frame, material);
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kDebrisDraw);

    pipeline::BindHostTarget(frame);
    const int current = debris.debrisSlot;
    UnitTexture effect(0, pipeline::PooledTexture(debris.effectTarget));
    UnitTexture atlas(1, debris.atlas[current].texture());
    UnitTexture s0(2, debris.state[0][current].texture());
    UnitTexture s1(3, debris.state[1][current].texture());
    UnitTexture s2(4, debris.state[2][current].texture());
    UnitTexture s3(5, debris.state[3][current].texture());
    UnitTexture tiles(6, debris.tiles.texture());
    const int tileCount = debris.tiles.width() * debris.tiles.height();
    auto draw = [&](ffglex::ShaderProgram& program, bool withPieces) {
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        program.Set("fxTex", 0);
        program.Set("atlasTex", 1);
        program.Set("tileTex", 6);
        SetReach(program, material, debris::StoredAspect(debris), frameDt);
        program.Set("tileOrigin", float(frame.host.x), float(frame.host.y));
        program.Set("viewSize", float(frame.host.width), float(frame.host.height));
        program.Set("withPieces", withPieces ? 1 : 0);
        program.Set("allTiles", debris.cullByTile ? 0 : 1);
        program.Set("cullByTile", debris.cullByTile ? 1 : 0);
        program.Set("ptime", debris.clock);
        program.Set("mLife", material.mLife);
        program.Set("mTwinkle", material.mTwinkle);
        program.Set("mAdditive", material.mAdditive);
        program.Set("mQuant", material.mQuant);
        program.Set("mFlutW", material.mFlutW);
        quad.DrawInstances(tileCount);
    };
    // Tiles no piece reaches show the effect's picture alone; only the others
    // run the pieces' loop. The reference runs it everywhere over all pieces.
    if (debris.cullByTile) draw(debris.plainTileProgram, false);
    draw(debris.drawPrograms[material.mShape], true);
}
