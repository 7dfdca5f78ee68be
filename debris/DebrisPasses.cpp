// Debris: preparation, the simulation step, the atlas capture and the draw
// pass that delivers the frame while debris is active.
#include <GL/glew.h>

#include <cmath>

#include "debris/DebrisMaterial.h"
#include "debris/shaders/Texts.h"
#include "framework/FXBase.h"
#include "pipeline/PassScope.h"
#include "pipeline/shaders/Texts.h"

using debris::DebrisMaterial;
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::UnitTexture;

bool FXBase::PrepareDebris(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (!debris.ProgramsReady()) {
        if (debrisFailed) return false;
        const bool compiled = debris.simulationProgram.Compile(kFullscreenVS, kDebrisSimFS) &&
                              debris.renderProgram.Compile(kFullscreenVS, kDebrisDrawFS) &&
                              debris.atlasProgram.Compile(kFullscreenVS, kDebrisAtlasFS);
        if (!compiled) {
            debris.ReleasePrograms();
            debrisFailed = true;
            return false;
        }
    }
    if (!pipeline::AcquirePooledTarget(debris.effectTarget, width, height)) return false;
    if (width == debris.width && height == debris.height && debris.TargetsComplete()) return true;
    // The state and atlas do not depend on the render size: a new size keeps
    // them, and only a missing set is made (and cleared) anew.
    if (!debris.TargetsComplete() && !debris::CreateTargets(debris)) return false;
    debris.width = width;
    debris.height = height;
    return true;
}

void FXBase::RunDebris(const FrameValues& frame, float amount, int materialOption) {
    const DebrisMaterial& material = debris::MaterialPreset(debris::PresetForOption(materialOption, autoMaterial));
    SimulateDebris(amount, material);
    CaptureDebrisAtlas();
    DrawDebris(frame, material);
}

void FXBase::SimulateDebris(float amount, const DebrisMaterial& material) {
    const float aspect = debris::StoredAspect(debris);
    const float inertia = ParamValueOr("Inertia", 1.0f);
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
        program.Set("mCollide", ParamValueOr("Collide", 1.0f) * material.mCollide);
        program.Set("mFloor", ParamValueOr("Ground", 1.0f));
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

void FXBase::DrawDebris(const FrameValues& frame, const DebrisMaterial& material) {
    // Into whatever framebuffer the host had bound: the earlier passes put
    // it back.
    pipeline::SetViewport(frame.host);
    const int current = debris.debrisSlot;
    ffglex::ShaderProgram& program = debris.renderProgram;
    ffglex::ScopedShaderBinding bound(program.GetGLID());
    UnitTexture effect(0, pipeline::PooledTexture(debris.effectTarget));
    UnitTexture atlas(1, debris.atlas[current].texture());
    UnitTexture s0(2, debris.state[0][current].texture());
    UnitTexture s1(3, debris.state[1][current].texture());
    UnitTexture s2(4, debris.state[2][current].texture());
    UnitTexture s3(5, debris.state[3][current].texture());
    program.Set("fxTex", 0);
    program.Set("atlasTex", 1);
    program.Set("s0Tex", 2);
    program.Set("s1Tex", 3);
    program.Set("s2Tex", 4);
    program.Set("s3Tex", 5);
    program.Set("lastDt", frameDt);
    program.Set("aspect", debris::StoredAspect(debris));
    program.Set("ptime", debris.clock);
    program.Set("mLife", material.mLife);
    program.Set("mStretch", material.mStretch);
    program.Set("mExpand", material.mExpand);
    program.Set("mTwinkle", material.mTwinkle);
    program.Set("mAdditive", material.mAdditive);
    program.Set("mQuant", material.mQuant);
    program.Set("mFlutA", material.mFlutA);
    program.Set("mFlutW", material.mFlutW);
    program.Set("mShape", int(material.mShape));
    quad.Draw();
}
