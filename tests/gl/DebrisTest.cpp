// Debris: when it runs, how pieces are born and move (held against the
// formulas written out in DebrisReference.h), the atlas, the draw pass, and
// the state's life across switching, resizing and Clean. Most tests drive a
// probe effect in-process and replace the fields the step reads, so every
// input of the step is known; the rest use the built plugin through the
// host, with a moving figure.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DebrisReference.h"
#include "DebrisStateAccess.h"
#include "GLTestSupport.h"
#include "MotionPictures.h"
#include "PluginSession.h"
#include "debris/DebrisMaterial.h"
#include "debris/DebrisStage.h"
#include "host/media/DemoClip.h"
#include "host/core/GLStateSnapshot.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "host/media/Png.h"
#include "pipeline/TargetPool.h"
#include "support/TestEffects.h"

namespace {

using ffglhost::InputTexture;
using vqtest::FieldFn;
using vqtest::Piece;
using vqtest::StepEnv;
using vqtest::Texel;
namespace ref = vqtest::debrisref;

enum Preset { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };
// The Material option that selects a preset ("None" is 0, "Auto" 1).
float Option(Preset preset) { return float(preset + 2); }

constexpr int kPieces = debris::kPieceCount;
constexpr int kWidth = 64, kHeight = 36;  // a 480 × 270 field, 16:9
constexpr double kStep = 1.0 / 15.0;      // the longest frame step, so pieces travel far in few frames

// ---- the probe ----------------------------------------------------------

// Effect pictures for the main pass, premultiplied.
const char* kPassThrough = "void main()\n{\n    fragColor = srcPM( i_uv / maxUV );\n}\n";
const char* kOpaqueLeftHalf =
    "void main()\n{\n    vec2 p = i_uv / maxUV;\n"
    "    fragColor = p.x < 0.5 ? vec4( 0.2, 0.4, 0.6, 1.0 ) : vec4( 0.0 );\n}\n";
// Changes every frame; g is the picture's own y, so a captured patch shows
// where it came from.
const char* kShifting =
    "void main()\n{\n    vec2 p = i_uv / maxUV;\n"
    "    fragColor = vec4( fract( p.x * 3.0 + time * 0.37 ), p.y, 0.5, 1.0 );\n}\n";

vqtest::TestEffectSetup EffectSetup(const char* glsl, bool motion = true, int autoMaterial = 0) {
    vqtest::TestEffectSetup setup;
    setup.glsl = glsl;
    setup.ownMotionSens = !motion;  // an effect with its own Motion_Sens gets no motion pass
    setup.autoMaterial = autoMaterial;
    return setup;
}

// Uploads `fn`, evaluated at texel centres, over a float target's content.
void Fill(const ffglex::RenderTarget& target, const FieldFn& fn) {
    const int w = target.width(), h = target.height();
    std::vector<float> texels(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Texel t = fn((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            std::copy(t.begin(), t.end(), &texels[(size_t(y) * size_t(w) + size_t(x)) * 4]);
        }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, target.texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

std::vector<float> ReadFloats(GLuint texture, int width, int height) {
    std::vector<float> texels(size_t(width) * size_t(height) * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

std::vector<uint8_t> ReadBytes(GLuint texture, int width, int height) {
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

class DebrisProbe : public vqtest::TestEffect {
public:
    explicit DebrisProbe(const vqtest::TestEffectSetup& setup = EffectSetup(kPassThrough)) : vqtest::TestEffect(setup) {}


    void SetParam(const char* name, float value) { FindParam(name)->SetValue(value); }
    void UseMaterial(Preset preset, float amount) {
        SetParam("Material", Option(preset));
        SetParam("Debris", amount);
    }

    // What the debris step reads in place of the field passes' results; an
    // empty function keeps what the passes drew.
    FieldFn maskFill, physFill, motionFill;

    void AfterFieldPasses() override {
        if (maskFill) Fill(mask.fieldHistoryTargets[mask.fieldHistoryIndex], maskFill);
        if (physFill) Fill(physics.physTargets[physics.physIndex], physFill);
        if (motionFill && motionPassEnabled()) Fill(motion.motionTargets[motion.motionIndex], motionFill);
    }

    // The newest state, one Piece per piece.
    std::vector<Piece> Pieces(int slot = -1) const {
        return vqtest::ReadPieces(debris, slot < 0 ? debris.debrisSlot : slot);
    }

    // Replaces piece i of the newest state, which the next step reads.
    void WritePiece(int i, const Piece& piece) { vqtest::WritePiece(debris, i, piece); }

    std::vector<uint8_t> Atlas(int slot = -1) const {
        if (slot < 0) slot = debris.debrisSlot;
        return ReadBytes(debris.atlas[slot].texture(), debris::kAtlasWidth, debris::kAtlasHeight);
    }

    // The step's inputs as this frame sent them, for the reference.
    StepEnv Env(Preset preset, float amount) const {
        StepEnv env;
        env.material = debris::MaterialPreset(preset);
        env.dt = frameDt;
        env.aspect = debris::StoredAspect(debris);
        env.seed = debris.seed;
        env.amount = amount;
        env.inertia = FindParam("Inertia")->GetValue();
        env.collide = FindParam("Collide")->GetValue();
        env.ground = FindParam("Ground")->GetValue();
        env.useMotion = motionPassEnabled();
        env.mask = maskFill;
        env.phys = physFill;
        env.motion = motionFill;
        env.effectAlpha = [](float, float) { return 1.0f; };  // what the tests feed the pass-through
        return env;
    }
};

// Field scenarios. Constant and linear fields are reproduced exactly by the
// textures' linear filtering, so the reference can evaluate them directly.
struct Scenario {
    FieldFn mask, phys, motion;
};
Texel Zero(float, float) { return {0, 0, 0, 0}; }
// No body, nothing moves: no birth and no collision.
Scenario Still() { return {Zero, Zero, Zero}; }
// A body edge everywhere (wide mask 0.5, no slope) moving sideways at
// `speed` uv per second: every candidate point qualifies. The fields are half
// floats, so speeds are chosen to be exact in them.
Scenario MovingOutline(float speed) {
    return {[](float, float) {
                return Texel{1.0f, 0.5f, 0.5f, 0.0f};
            },
            [speed](float, float) {
                return Texel{speed, 0.0f, 0.0f, 0.0f};
            },
            [](float, float) {
                return Texel{1.0f, 0.0f, 0.0f, 1.0f};
            }};
}
// A still body whose wide mask grows upwards: every point is an underside.
Scenario StillUnderside() {
    return {[](float, float v) {
                return Texel{0.0f, 0.0f, 0.2f + 0.6f * v, 0.0f};
            },
            Zero,
            [](float, float) {
                return Texel{1.0f, 0.0f, 0.0f, 1.0f};
            }};
}
// Inside a still body whose surface faces +x everywhere; nothing is born.
Scenario BodyFacingRight() {
    return {[](float u, float) { return Texel{1.0f, 0.75f, 0.9f - 0.8f * u, 0.0f}; }, Zero, Zero};
}

void Apply(DebrisProbe& probe, const Scenario& scenario) {
    probe.maskFill = scenario.mask;
    probe.physFill = scenario.phys;
    probe.motionFill = scenario.motion;
}

// One effect instance on the shared context with a host framebuffer of its
// own. Every frame is checked against the host contract: no GL error, and
// the GL state (with a clear colour of the host's own) as it was.
class DebrisRun {
public:
    DebrisRun(FXBase& effect, int width, int height, const std::vector<uint8_t>& picture = {})
        : effect_(effect), width_(width), height_(height), output_(ffglhost::HostFramebuffer::Create(width, height)) {
        const std::vector<uint8_t> pixels =
            picture.empty() ? vqtest::SolidPixels(width, height, 60, 60, 60, 255) : picture;
        input_ = InputTexture::Create(pixels.data(), width, height);
        Init();
    }
    ~DebrisRun() {
        effect_.DeInitGL();
        input_.Release();
        output_.Release();
    }
    DebrisRun(const DebrisRun&) = delete;
    DebrisRun& operator=(const DebrisRun&) = delete;

    bool ready() const { return ready_; }
    void Init() {
        const FFGLViewportStruct viewport{0, 0, uint32_t(width_), uint32_t(height_)};
        ready_ = effect_.InitGL(&viewport) == ffgl::kSuccess;
    }
    void SetPicture(const std::vector<uint8_t>& pixels) {
        input_ = InputTexture::Create(pixels.data(), width_, height_);
    }
    // A host viewport inside the framebuffer for the frames that follow.
    void SetViewport(int width, int height) { viewport_[0] = width, viewport_[1] = height; }

    // One frame at host time t; the host framebuffer's pixels afterwards.
    std::vector<uint8_t> Frame(double t) {
        effect_.SetTime(t);
        FFGLTextureStruct texture = input_.descriptor();
        FFGLTextureStruct* inputs[] = {&texture};
        ProcessOpenGLStruct process{1, inputs, output_.fbo()};
        output_.Bind();
        output_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        if (viewport_[0] > 0) glViewport(0, 0, viewport_[0], viewport_[1]);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        const ffglhost::GLStateSnapshot before = ffglhost::GLStateSnapshot::Capture();
        EXPECT_EQ(effect_.ProcessOpenGL(&process), ffgl::kSuccess) << "at " << t;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "at " << t;
        for (const std::string& change : before.Differences(ffglhost::GLStateSnapshot::Capture()))
            ADD_FAILURE() << "frame at " << t << " s left " << change;
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        std::vector<uint8_t> pixels = output_.ReadPixels();
        ffglhost::HostFramebuffer::Unbind();
        return pixels;
    }

private:
    FXBase& effect_;
    int width_, height_;
    ffglhost::HostFramebuffer output_;
    InputTexture input_;
    int viewport_[2] = {0, 0};
    bool ready_ = false;
};

// ---- comparisons --------------------------------------------------------

const char* kFieldNames[16] = {"pos.x", "pos.y", "vel.x",   "vel.y", "life", "grav", "ang",  "spin",
                               "size",  "sd",    "spawned", "lifeS", "z",    "vz",   "tilt", "tspd"};

// The GPU's float maths (exp, sqrt, sin) may differ from the CPU's in the
// last bits; nothing else may differ.
::testing::AssertionResult SamePiece(const Piece& gpu, const Piece& cpu) {
    const float* g = &gpu.posX;
    const float* c = &cpu.posX;
    for (int k = 0; k < 16; ++k)
        if (!(std::fabs(g[k] - c[k]) <= 2e-5f + 2e-5f * std::fabs(c[k])))
            return ::testing::AssertionFailure() << kFieldNames[k] << " is " << g[k] << ", the formulas give " << c[k];
    return ::testing::AssertionSuccess();
}

// A piece of the cleared state after a step: still dead, with the life-span
// factor that a zero reads as.
bool Unborn(const Piece& p) {
    Piece cleared;
    cleared.lifeS = 1.0f;
    return std::equal(&p.posX, &p.posX + 16, &cleared.posX);
}

bool AllZero(const Piece& p) {
    const float* v = &p.posX;
    return std::all_of(v, v + 16, [](float x) { return x == 0.0f; });
}

bool ValidPremultiplied(const std::vector<uint8_t>& pixels, std::string* where = nullptr) {
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] > pixels[i + 3] || pixels[i + 1] > pixels[i + 3] || pixels[i + 2] > pixels[i + 3]) {
            if (where) *where = "pixel " + std::to_string(i / 4);
            return false;
        }
    return true;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

const uint8_t* PixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
}

class Debris : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

// ---- when debris runs ---------------------------------------------------

TEST_F(Debris, NoneOrNoAmountRunsNoPassAndLeavesTheOutputAsWithout) {
    struct Case {
        const char* what;
        float material, amount;
    };
    const Case cases[] = {
        {"None, whatever the amount", 0.0f, 1.0f},
        {"Light at 0.001", Option(kLight), 0.001f},
        {"Solid at 0", Option(kSolid), 0.0f},
    };
    constexpr int w = 64, h = 36;
    auto clip = [](int k) { return ffglhost::RenderDemoFrame(w, h, 0.5 + k / 30.0); };

    // Through the host: the built effect, against its defaults (no debris).
    std::vector<std::vector<uint8_t>> without;
    {
        vqtest::PluginSession session(w, h);
        ASSERT_TRUE(session.ok());
        for (int k = 0; k < 3; ++k) {
            const std::vector<uint8_t> pixels = clip(k);
            InputTexture input = InputTexture::Create(pixels.data(), w, h);
            without.push_back(session.Render(input, 0.5 + k / 30.0));
        }
    }
    for (const Case& c : cases) {
        vqtest::PluginSession session(w, h);
        ASSERT_TRUE(session.ok());
        session.Set("Material", c.material);
        session.Set("Debris", c.amount);
        for (int k = 0; k < 3; ++k) {
            const std::vector<uint8_t> pixels = clip(k);
            InputTexture input = InputTexture::Create(pixels.data(), w, h);
            EXPECT_EQ(session.Render(input, 0.5 + k / 30.0), without[size_t(k)]) << c.what << ", frame " << k;
        }
    }

    // In-process: not one debris object made, not one step taken.
    for (const Case& c : cases) {
        DebrisProbe probe;
        probe.SetParam("Material", c.material);
        probe.SetParam("Debris", c.amount);
        DebrisRun run(probe, w, h, clip(0));
        ASSERT_TRUE(run.ready());
        for (int k = 0; k < 3; ++k) run.Frame(1.0 + k * kStep);
        EXPECT_EQ(probe.debris.debrisFrameCounter, 0u) << c.what;
        EXPECT_EQ(probe.output.effectTarget, nullptr) << c.what;
        EXPECT_FALSE(probe.debris.ProgramsReady()) << c.what;
        EXPECT_FALSE(probe.debris.state[0][0].Exists()) << c.what;
        EXPECT_EQ(probe.debris.width, 0) << c.what;
    }
}

TEST_F(Debris, TheFirstActiveFrameStartsFromZeroWithTheFirstSeed) {
    DebrisProbe probe;
    Apply(probe, MovingOutline(0.3125f));
    DebrisRun run(probe, kWidth, kHeight);
    ASSERT_TRUE(run.ready());
    run.Frame(1.0);
    run.Frame(1.0 + kStep);
    EXPECT_EQ(probe.debris.debrisFrameCounter, 0u) << "Material is None by default";

    probe.UseMaterial(kFragment, 0.5f);
    run.Frame(1.0 + 2 * kStep);
    EXPECT_EQ(probe.debris.debrisFrameCounter, 1u);
    EXPECT_FLOAT_EQ(probe.debris.seed, 1.61803f);
    EXPECT_EQ(probe.debris.debrisSlot, 1);
    EXPECT_FLOAT_EQ(probe.debris.clock, probe.frameDt);
    EXPECT_EQ(probe.debris.width, kWidth);
    EXPECT_EQ(probe.debris.height, kHeight);

    // Slot 0 was cleared and only read: every piece dead, every tile empty.
    for (const Piece& p : probe.Pieces(0)) EXPECT_TRUE(AllZero(p));
    const std::vector<uint8_t> emptyAtlas = probe.Atlas(0);
    EXPECT_TRUE(std::all_of(emptyAtlas.begin(), emptyAtlas.end(), [](uint8_t b) { return b == 0; }));

    // Slot 1: a piece was born in this step or is still all zero.
    int born = 0;
    for (const Piece& p : probe.Pieces()) {
        if (p.spawned == 1.0f) {
            ++born;
            EXPECT_EQ(p.life, 1.0f);
        } else {
            EXPECT_TRUE(Unborn(p));
        }
    }
    EXPECT_GT(born, 10);
    EXPECT_LT(born, kPieces);
}

// ---- the simulation step ------------------------------------------------

TEST_F(Debris, BirthsFollowTheFormulas) {
    struct Case {
        const char* what;
        Preset preset;
        float amount;
        Scenario fields;
        const char* effect;
        bool motionPass;
        bool expectBirths;
        bool viaAuto = false;  // the effect's own material, chosen with "Auto"
    };
    const Case cases[] = {
        {"Fragment on a moving outline", kFragment, 0.5f, MovingOutline(0.3125f), kPassThrough, true, true},
        {"Sand Dust at full amount: the chance is capped at 0.95", kSandDust, 1.0f, MovingOutline(0.5f), kPassThrough,
         true, true},
        {"Water drips from a still underside", kWater, 1.0f, StillUnderside(), kPassThrough, true, true},
        {"Fragment does not drip", kFragment, 1.0f, StillUnderside(), kPassThrough, true, false},
        {"Solid only where the effect shows", kSolid, 1.0f, MovingOutline(0.3125f), kOpaqueLeftHalf, true, true},
        {"Light without motion detection: speed alone decides", kLight, 0.6f, MovingOutline(0.25f), kPassThrough, false,
         true},
        {"Gas Fire too slow to be born", kGasFire, 1.0f, MovingOutline(0.046875f), kPassThrough, true, false},
        {"Auto takes the effect's own material", kWater, 0.5f, MovingOutline(0.3125f), kPassThrough, true, true, true},
    };
    const std::vector<uint8_t> opaque = vqtest::SolidPixels(kWidth, kHeight, 90, 120, 150, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebrisProbe probe(EffectSetup(c.effect, c.motionPass, c.viaAuto ? int(c.preset) : int(kDigital)));
        Apply(probe, c.fields);
        probe.UseMaterial(c.preset, c.amount);
        if (c.viaAuto) probe.SetParam("Material", 1.0f);
        DebrisRun run(probe, kWidth, kHeight, opaque);
        ASSERT_TRUE(run.ready());
        run.Frame(1.0);
        ASSERT_EQ(probe.debris.debrisFrameCounter, 1u);

        StepEnv env = probe.Env(c.preset, c.amount);
        // Opaque texel centres up to 31.5 / 64, transparent from 32.5 / 64,
        // filtered linearly in between.
        env.effectAlpha = [&](float u, float) {
            return c.effect == kOpaqueLeftHalf ? std::clamp(32.5f - u * kWidth, 0.0f, 1.0f) : 1.0f;
        };
        const std::vector<Piece> pieces = probe.Pieces();
        int compared = 0, born = 0, capped = 0;
        for (int i = 0; i < kPieces; ++i) {
            ref::Borderline border;
            const Piece expected = ref::Step(Piece{}, i, env, &border);
            const float lottery = ref::H21(float(i), env.seed);
            if (lottery >= 0.95f && lottery < c.amount * 0.6f * env.material.mSpawn) ++capped;
            if (border.hit) continue;
            ++compared;
            EXPECT_TRUE(SamePiece(pieces[size_t(i)], expected)) << "piece " << i;
            if (pieces[size_t(i)].spawned == 1.0f) {
                ++born;
                if (env.material.mDrip > 0.0f && c.fields.phys(0.5f, 0.5f)[0] == 0.0f) {
                    EXPECT_EQ(pieces[size_t(i)].velY, -0.05f) << "a drip, piece " << i;
                }
                if (c.effect == kOpaqueLeftHalf) {
                    EXPECT_LT(pieces[size_t(i)].posX, 0.5f) << "piece " << i;
                }
            }
        }
        EXPECT_GE(compared, 90);
        EXPECT_EQ(born > 0, c.expectBirths) << born << " born";
        if (c.preset == kSandDust) {
            EXPECT_GT(capped, 0) << "no piece drew a number the cap refuses";
        }
    }
}

TEST_F(Debris, OnePieceFollowsTheFormulasStepByStep) {
    constexpr int kPiece = 40;
    auto piece = [](float x, float y, float vx, float vy, float grav, float size, float life) {
        Piece p;
        p.posX = x, p.posY = y, p.velX = vx, p.velY = vy;
        p.life = life, p.grav = grav, p.size = size, p.lifeS = 1.0f;
        return p;
    };
    struct Case {
        const char* what;
        Preset preset;
        float ground, collide;
        Scenario fields;
        Piece start;
        int steps;
        double frameStep;
        std::function<void(const std::vector<Piece>&)> check;  // the piece after each step
    };
    const Case cases[] = {
        {"Solid falls and settles on the floor", kSolid, 1, 1, Still(), piece(0.5f, 0.1f, 0, 0, 4.9f, 0.02f, 1), 32,
         // At 60 frames a second the bounces die down below the settling
         // speed; at longer steps gravity pumps a hop back in every time.
         1.0 / 60.0,
         [](const std::vector<Piece>& track) {
             EXPECT_LT(track[3].posY, 0.1f) << "falls";
             EXPECT_NEAR(track.back().posY, 0.03f + 0.01f, 1e-6f) << "rests on the floor";
             EXPECT_EQ(track.back().velY, 0.0f) << "settled";
             EXPECT_GT(track.back().life, 0.0f);
         }},
        {"Solid with Ground off leaves the box and dies", kSolid, 0, 1, Still(),
         piece(0.5f, 0.3f, 0, 0, 4.9f, 0.02f, 1), 12, kStep,
         [](const std::vector<Piece>& track) {
             const auto dead = std::find_if(track.begin(), track.end(), [](const Piece& p) { return p.life == 0.0f; });
             ASSERT_NE(dead, track.end()) << "still alive after the last step";
             EXPECT_LT(dead->posY, -0.2f) << "dies in the step that leaves the box";
             if (dead != track.begin()) {
                 EXPECT_GE((dead - 1)->posY, -0.2f);
             }
         }},
        {"Gas Fire rises and never meets the floor", kGasFire, 1, 1, Still(), piece(0.5f, 0.02f, 0, 0, -0.9f, 0.03f, 1),
         12, kStep,
         [](const std::vector<Piece>& track) {
             EXPECT_LT(track[0].posY, 0.03f) << "not lifted to the floor line";
             EXPECT_GT(track.back().posY, 0.1f) << "risen";
         }},
        {"Fragment bounces off the body and is pushed out", kFragment, 1, 1, BodyFacingRight(),
         piece(0.5f, 0.5f, -0.3f, 0, 0.1f, 0.02f, 0.8f), 1, kStep,
         [](const std::vector<Piece>& track) {
             EXPECT_GT(track[0].velX, 0.0f) << "thrown back out";
             EXPECT_GT(track[0].tspd, 0.0f) << "the blow flips it";
         }},
        {"Collide at 0 lets the body through", kFragment, 1, 0, BodyFacingRight(),
         piece(0.5f, 0.5f, -0.3f, 0, 0.1f, 0.02f, 0.8f), 1, kStep,
         [](const std::vector<Piece>& track) { EXPECT_LT(track[0].velX, 0.0f); }},
        {"Light never meets the body", kLight, 1, 1, BodyFacingRight(), piece(0.5f, 0.5f, -0.3f, 0, 0.1f, 0.01f, 0.8f),
         1, kStep, [](const std::vector<Piece>& track) { EXPECT_LT(track[0].posX, 0.5f); }},
        {"Light never meets the floor or the walls", kLight, 1, 1, Still(),
         piece(0.005f, 0.035f, -0.5f, -0.5f, 4.9f, 0.01f, 1), 1, kStep,
         [](const std::vector<Piece>& track) {
             EXPECT_LT(track[0].posX, 0.0f);
             EXPECT_LT(track[0].posY, 0.03f + 0.005f);
         }},
        {"Solid bounces off the left wall", kSolid, 0, 1, Still(), piece(0.01f, 0.5f, -0.6f, 0, 0, 0.02f, 1), 1, kStep,
         [](const std::vector<Piece>& track) {
             EXPECT_EQ(track[0].posX, 0.0f);
             EXPECT_GT(track[0].velX, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebrisProbe probe;
        Apply(probe, c.fields);
        probe.UseMaterial(c.preset, 0.5f);
        probe.SetParam("Ground", c.ground);
        probe.SetParam("Collide", c.collide);
        DebrisRun run(probe, kWidth, kHeight);
        ASSERT_TRUE(run.ready());
        double t = 1.0;
        run.Frame(t);
        probe.WritePiece(kPiece, c.start);

        std::vector<Piece> track;
        Piece before = c.start;
        for (int k = 0; k < c.steps; ++k) {
            t += c.frameStep;
            run.Frame(t);
            const Piece after = probe.Pieces()[kPiece];
            ASSERT_TRUE(SamePiece(after, ref::Step(before, kPiece, probe.Env(c.preset, 0.5f)))) << "step " << k + 1;
            track.push_back(after);
            before = after;
        }
        c.check(track);
    }
}

// ---- the atlas ----------------------------------------------------------

TEST_F(Debris, APiecesTileChangesOnlyInItsBirthStep) {
    DebrisProbe probe(EffectSetup(kShifting));
    Apply(probe, MovingOutline(0.3125f));
    probe.UseMaterial(kFragment, 0.25f);
    DebrisRun run(probe, kWidth, kHeight);
    ASSERT_TRUE(run.ready());

    constexpr int kTile = debris::kAtlasWidth / debris::kAtlasColumns;  // 32
    auto tile = [&](const std::vector<uint8_t>& atlas, int i, int x, int y) {
        const int ax = (i % debris::kAtlasColumns) * kTile + x, ay = (i / debris::kAtlasColumns) * kTile + y;
        return PixelAt(atlas, debris::kAtlasWidth, ax, ay);
    };
    auto sameTile = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int i) {
        for (int y = 0; y < kTile; ++y)
            if (!std::equal(tile(a, i, 0, y), tile(a, i, 0, y) + 4 * kTile, tile(b, i, 0, y))) return false;
        return true;
    };

    std::vector<uint8_t> previous(size_t(debris::kAtlasWidth) * debris::kAtlasHeight * 4, 0);
    int born = 0, kept = 0;
    for (int frame = 0; frame < 4; ++frame) {
        run.Frame(1.0 + frame * kStep);
        const std::vector<uint8_t> atlas = probe.Atlas();
        const std::vector<Piece> pieces = probe.Pieces();
        for (int i = 0; i < kPieces; ++i) {
            const Piece& p = pieces[size_t(i)];
            if (p.spawned != 1.0f) {
                ++kept;
                EXPECT_TRUE(sameTile(atlas, previous, i)) << "frame " << frame << ", piece " << i;
                continue;
            }
            ++born;
            EXPECT_FALSE(sameTile(atlas, previous, i)) << "frame " << frame << ", piece " << i;
            // The picture's g is its own y: rows span the birth point ± size.
            for (int row : {0, kTile / 2, kTile - 1}) {
                const float loc = (float(row) + 0.5f) / float(kTile) * 2.0f - 1.0f;
                const float g = std::clamp(p.posY + loc * p.size, 0.5f / kHeight, 1.0f - 0.5f / kHeight);
                EXPECT_NEAR(tile(atlas, i, kTile / 2, row)[1] / 255.0f, g, 2.5f / 255.0f)
                    << "frame " << frame << ", piece " << i << ", row " << row;
            }
        }
        previous = atlas;
    }
    EXPECT_GT(born, 10);
    EXPECT_GT(kept, 10);
}

// ---- the draw pass ------------------------------------------------------

TEST_F(Debris, DrawPassLayersPiecesAroundTheEffect) {
    constexpr int w = 96, h = 54;
    const float aspect = float(w) / float(h);
    // Where a piece's centre lands on screen after the perspective.
    auto screen = [&](const Piece& p, int* x, int* y) {
        const float persp = 2.0f / std::max(2.0f + p.z, 0.35f);
        const float u = (0.5f * aspect + (p.posX * aspect - 0.5f * aspect) * persp) / aspect;
        const float v = 0.5f + (p.posY - 0.5f) * persp;
        *x = int(u * w), *y = int(v * h);
    };
    auto still = [](float x, float y, float z, float life) {
        Piece p;
        p.posX = x, p.posY = y, p.z = z, p.life = life, p.size = 0.06f, p.lifeS = 1.0f;
        return p;
    };
    // Front and behind, over the opaque half and over the transparent half;
    // the last one rests just above the floor in the transparent half.
    const Piece layout[] = {still(0.25f, 0.35f, -0.5f, 1), still(0.25f, 0.7f, 0.5f, 1), still(0.75f, 0.35f, -0.5f, 1),
                            still(0.75f, 0.7f, 0.5f, 1), still(0.8f, 0.12f, 0.0f, 1)};
    constexpr int kFirst = 20;

    std::vector<uint8_t> effectOnly;
    {
        DebrisProbe probe(EffectSetup(kOpaqueLeftHalf));
        DebrisRun run(probe, w, h);
        ASSERT_TRUE(run.ready());
        effectOnly = run.Frame(1.0 + kStep);
    }
    for (bool alive : {false, true}) {
        SCOPED_TRACE(alive ? "living pieces" : "every piece dead");
        DebrisProbe probe(EffectSetup(kOpaqueLeftHalf));
        Apply(probe, Still());
        probe.UseMaterial(kSandDust, 0.5f);
        DebrisRun run(probe, w, h);
        ASSERT_TRUE(run.ready());
        run.Frame(1.0);
        for (int k = 0; k < 5; ++k)
            probe.WritePiece(kFirst + k, still(layout[k].posX, layout[k].posY, layout[k].z, alive));
        const std::vector<uint8_t> out = run.Frame(1.0 + kStep);
        std::string where;
        EXPECT_TRUE(ValidPremultiplied(out, &where)) << where;
        ffglhost::WritePngRGBA(vqtest::ArtifactPath(alive ? "debris-layers.png" : "debris-all-dead.png"), w, h,
                               ffglhost::Unpremultiply(out.data(), size_t(w) * h).data(), true);
        if (!alive) {
            EXPECT_LE(MaxDifference(out, effectOnly), 1) << "the effect picture alone, no floor shadow";
            continue;
        }
        const std::vector<Piece> pieces = probe.Pieces();
        int x, y;
        screen(pieces[kFirst + 0], &x, &y);
        EXPECT_GT(std::abs(int(PixelAt(out, w, x, y)[0]) - int(PixelAt(effectOnly, w, x, y)[0])), 25)
            << "in front: covers the effect";
        screen(pieces[kFirst + 1], &x, &y);
        EXPECT_TRUE(std::equal(PixelAt(out, w, x, y), PixelAt(out, w, x, y) + 4, PixelAt(effectOnly, w, x, y)))
            << "behind an opaque effect: hidden";
        for (int k : {2, 3}) {
            screen(pieces[size_t(kFirst + k)], &x, &y);
            EXPECT_EQ(PixelAt(effectOnly, w, x, y)[3], 0);
            EXPECT_GT(PixelAt(out, w, x, y)[3], 200) << "over a transparent effect, piece " << k;
        }
        // The resting piece shades the floor band below it.
        screen(pieces[kFirst + 4], &x, &y);
        EXPECT_GT(PixelAt(out, w, x, 1)[3], 10) << "contact shadow";
        // Far from every piece the effect is untouched.
        EXPECT_TRUE(
            std::equal(PixelAt(out, w, 2, h / 2), PixelAt(out, w, 2, h / 2) + 4, PixelAt(effectOnly, w, 2, h / 2)));
        EXPECT_EQ(PixelAt(out, w, w - 2, h - 2)[3], 0);
    }
}

// Below full scale the main pass draws the smaller picture into the debris
// target and the draw pass stretches it by its filtered reads, as the blit
// would have: with every piece dead the two outputs agree. The scaled target
// was held first, so the debris target is the same pool entry.
TEST_F(Debris, AtReducedScaleTheDrawPassStretchesTheSmallerPicture) {
    const std::vector<uint8_t> ramp = [] {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const int x = int(i / 4) % kWidth, y = int(i / 4) / kWidth;
            pixels[i] = uint8_t(40 + 3 * x), pixels[i + 1] = uint8_t(30 + 5 * y), pixels[i + 2] = 90,
            pixels[i + 3] = 255;
        }
        return pixels;
    }();
    DebrisProbe probe;
    Apply(probe, Still());
    probe.SetParam("Render_Scale", 3.0f);  // 50%
    DebrisRun run(probe, kWidth, kHeight, ramp);
    ASSERT_TRUE(run.ready());
    const std::vector<uint8_t> blitted = run.Frame(1.0);
    probe.UseMaterial(kSolid, 0.5f);
    const std::vector<uint8_t> drawn = run.Frame(1.0 + kStep);
    EXPECT_EQ(probe.debris.debrisFrameCounter, 1u);
    EXPECT_EQ(probe.debris.width, kWidth / 2);
    EXPECT_EQ(probe.debris.height, kHeight / 2);
    ASSERT_NE(probe.output.effectTarget, nullptr);
    EXPECT_EQ(probe.output.effectTarget->referenceCount, 2) << "shares the scaled target's entry";
    EXPECT_LE(MaxDifference(drawn, blitted), 1);
}

// Every material through the host, with the demo figure walking: valid
// premultiplied frames, pieces that show, and pictures for a person to see.
// Scope is "Person": over the full frame there is no outline to break off.
TEST_F(Debris, EveryMaterialDrawsValidFramesThroughTheHost) {
    constexpr int w = 160, h = 90, kFrames = 8;
    auto at = [](int k) { return 2.0 + k / 30.0; };
    std::vector<std::vector<uint8_t>> clip, without;
    for (int k = 0; k < kFrames; ++k) clip.push_back(ffglhost::RenderDemoFrame(w, h, at(k)));
    {
        vqtest::PluginSession session(w, h);
        ASSERT_TRUE(session.ok());
        session.Set("Scope", 1.0f);
        for (int k = 0; k < kFrames; ++k) {
            InputTexture input = InputTexture::Create(clip[size_t(k)].data(), w, h);
            without.push_back(session.Render(input, at(k)));
        }
    }
    for (int preset = 0; preset < debris::kMaterialCount; ++preset) {
        const std::string name = debris::MaterialName(preset);
        SCOPED_TRACE(name);
        vqtest::PluginSession session(w, h);  // checks the host's GL state after every call
        ASSERT_TRUE(session.ok());
        session.Set("Scope", 1.0f);
        session.Set("Material", Option(Preset(preset)));
        session.Set("Debris", 1.0f);
        int changed = 0;
        for (int k = 0; k < kFrames; ++k) {
            InputTexture input = InputTexture::Create(clip[size_t(k)].data(), w, h);
            uint32_t result = 0;
            const std::vector<uint8_t> out = session.Render(input, at(k), &result);
            EXPECT_EQ(result, ffgl::kSuccess);
            std::string where;
            EXPECT_TRUE(ValidPremultiplied(out, &where)) << "frame " << k << ", " << where;
            if (out != without[size_t(k)]) ++changed;
            if (k >= kFrames - 2) {
                std::string file = "debris-" + name + "-" + std::to_string(k) + ".png";
                std::replace(file.begin(), file.end(), ' ', '-');
                ffglhost::WritePngRGBA(vqtest::ArtifactPath(file), w, h,
                                       ffglhost::Unpremultiply(out.data(), size_t(w) * h).data(), true);
            }
        }
        EXPECT_GT(changed, 0) << "no piece ever showed";
    }
}

struct TileCullRun {
    int largest = 256;  // largest channel difference of any frame
    int across = 0, up = 0;
    long visits = 0;    // pieces visited, summed over the last frame's tiles
    int alive = 0;      // living pieces in the last frame
};

// Runs one material through the tile cull and through the full loop on the
// walking figure, with `hand` written over the last pieces half-way.
TileCullRun CompareTileCull(Preset preset, int w, int h, int frames, const std::vector<Piece>& hand) {
    auto at = [](int k) { return 2.0 + k / 30.0; };
    TileCullRun result;
    DebrisProbe tiled, full;
    full.debris.cullByTile = false;
    DebrisRun tiledRun(tiled, w, h, ffglhost::RenderDemoFrame(w, h, at(0)));
    DebrisRun fullRun(full, w, h, ffglhost::RenderDemoFrame(w, h, at(0)));
    if (!tiledRun.ready() || !fullRun.ready()) return result;
    for (DebrisProbe* probe : {&tiled, &full}) {
        probe->SetParam("Scope", 1.0f);
        probe->UseMaterial(preset, 1.0f);
    }
    int largest = 0;
    for (int k = 0; k < frames; ++k) {
        const std::vector<uint8_t> picture = ffglhost::RenderDemoFrame(w, h, at(k));
        tiledRun.SetPicture(picture);
        fullRun.SetPicture(picture);
        if (k == frames / 2)
            for (size_t i = 0; i < hand.size(); ++i) {
                tiled.WritePiece(kPieces - 1 - int(i), hand[i]);
                full.WritePiece(kPieces - 1 - int(i), hand[i]);
            }
        largest = std::max(largest, MaxDifference(tiledRun.Frame(at(k)), fullRun.Frame(at(k))));
    }
    result.largest = largest;
    const ffglex::RenderTarget& tiles = tiled.debris.tiles;
    result.across = tiles.width(), result.up = tiles.height();
    std::vector<uint32_t> sets(size_t(result.across) * size_t(result.up) * 4);
    glBindTexture(GL_TEXTURE_2D, tiles.texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, sets.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (uint32_t word : sets) result.visits += __builtin_popcount(word);
    for (const Piece& p : tiled.Pieces()) result.alive += p.life > 0.0f ? 1 : 0;
    return result;
}

Piece Placed(float x, float y, float vx, float vy, float z, float size) {
    Piece p;
    p.posX = x, p.posY = y, p.velX = vx, p.velY = vy, p.z = z, p.size = size;
    p.life = 0.8f, p.lifeS = 1.0f, p.sd = 0.3f, p.tilt = 0.4f;
    return p;
}

// The tile cull leaves out only pieces that cannot reach a pixel: every
// material draws the same frames through the tiles as over all 96 pieces.
// Pieces come from the walking figure and from hand-placed ones that stretch
// across tiles and fly close to the camera; the viewport is no multiple of
// the tile size.
TEST_F(Debris, TheTileCullDrawsWhatTheFullLoopDraws) {
    const std::vector<Piece> hand = {Placed(0.4f, 0.5f, 3.0f, 1.0f, 0.0f, 0.03f),
                                     Placed(0.7f, 0.3f, -0.5f, 0.2f, -1.5f, 0.05f),
                                     Placed(0.16f, 0.8f, 0.0f, -2.0f, 0.8f, 0.01f)};
    for (int preset = 0; preset < debris::kMaterialCount; ++preset) {
        SCOPED_TRACE(debris::MaterialName(preset));
        const TileCullRun run = CompareTileCull(Preset(preset), 168, 100, 6, hand);
        EXPECT_LE(run.largest, 1);
        // The cull must cull: most tiles meet few of the pieces.
        EXPECT_EQ(run.across, 11);
        EXPECT_EQ(run.up, 7);
        EXPECT_GT(run.alive, 4);
        EXPECT_GT(run.visits, 0);
        EXPECT_LT(run.visits, long(run.alive) * run.across * run.up / 2) << "pieces per tile, on average";
    }
}

// A large piece resting on the floor darkens the floor band tiles away from
// where it is drawn: those tiles must still visit it.
TEST_F(Debris, TheTileCullKeepsContactShadowsBeyondThePiece) {
    EXPECT_LE(CompareTileCull(kSolid, 480, 272, 2, {Placed(0.5f, 0.04f, 0.0f, 0.0f, 0.0f, 0.06f)}).largest, 1);
}

// ---- births from the real fields ----------------------------------------

TEST_F(Debris, PiecesAreBornOnTheMovingOutlineNotOnAStillPicture) {
    constexpr int w = 128, h = 72;
    constexpr float kHalf = 14.0f, kStepPixels = 3.0f;
    constexpr int kFrames = 10;
    for (float stepPixels : {kStepPixels, 0.0f}) {
        SCOPED_TRACE(stepPixels > 0 ? "moving" : "still");
        DebrisProbe probe;  // passes the input through
        probe.SetParam("Scope", 1.0f);
        probe.SetParam("Mask_Source", 0.0f);
        probe.UseMaterial(kFragment, 1.0f);
        auto centre = [&](int k) { return 30.0f + stepPixels * float(k); };
        DebrisRun run(probe, w, h, vqtest::DrawMattedFigure(w, h, centre(0), 36.0f, kHalf));
        ASSERT_TRUE(run.ready());
        int born = 0;
        for (int k = 0; k < kFrames; ++k) {
            run.SetPicture(vqtest::DrawMattedFigure(w, h, centre(k), 36.0f, kHalf));
            run.Frame(1.0 + k / 30.0);
            const std::vector<uint8_t> effect = ReadBytes(pipeline::PooledTexture(probe.output.effectTarget), w, h);
            for (const Piece& p : probe.Pieces()) {
                if (p.spawned != 1.0f) continue;
                ++born;
                EXPECT_EQ(p.life, 1.0f);
                // Where the effect shows: the pass-through picture, carried a
                // little behind the body by the inertia ride.
                const int px = std::clamp(int(std::lround(p.posX * w - 0.5f)), 0, w - 1);
                const int py = std::clamp(int(std::lround(p.posY * h - 0.5f)), 0, h - 1);
                EXPECT_GT(PixelAt(effect, w, px, py)[3], 100) << "frame " << k << " at " << p.posX << ", " << p.posY;
                // Within the wide mask's reach (about 3 pixels here) of the
                // figure's outline, plus that lag.
                const float dx = std::fabs(p.posX * w - centre(k)), dy = std::fabs(p.posY * h - 36.0f);
                EXPECT_LT(std::fabs(std::max(dx, dy) - kHalf), 5.0f)
                    << "frame " << k << " at " << p.posX << ", " << p.posY;
            }
        }
        if (stepPixels > 0) {
            EXPECT_GT(born, 0);
        } else {
            EXPECT_EQ(born, 0);
            for (const Piece& p : probe.Pieces()) EXPECT_EQ(p.life, 0.0f);
        }
        std::printf("[ info ] %s figure: %d births in %d frames\n", stepPixels > 0 ? "moving" : "still", born, kFrames);
    }
}

// ---- the state's life ---------------------------------------------------

TEST_F(Debris, SwitchingOffAndOnContinuesThePieces) {
    DebrisProbe probe;
    Apply(probe, MovingOutline(0.3125f));
    probe.UseMaterial(kFragment, 0.3f);
    DebrisRun run(probe, kWidth, kHeight);
    ASSERT_TRUE(run.ready());
    double t = 1.0;
    run.Frame(t);
    run.Frame(t += kStep);

    const std::vector<Piece> saved = probe.Pieces();
    const std::vector<uint8_t> atlas = probe.Atlas();
    const unsigned steps = probe.debris.debrisFrameCounter;
    const float clock = probe.debris.clock;
    const int slot = probe.debris.debrisSlot;
    struct Off {
        const char* what;
        float material, amount;
    };
    for (const Off& off : {Off{"None", 0.0f, 0.3f}, Off{"Debris 0.001", Option(kFragment), 0.001f}}) {
        probe.SetParam("Material", off.material);
        probe.SetParam("Debris", off.amount);
        run.Frame(t += kStep);
        EXPECT_EQ(probe.debris.debrisFrameCounter, steps) << off.what;
        EXPECT_EQ(probe.debris.clock, clock) << off.what;
        EXPECT_EQ(probe.debris.debrisSlot, slot) << off.what;
        const std::vector<Piece> now = probe.Pieces();
        for (int i = 0; i < kPieces; ++i) EXPECT_TRUE(SamePiece(now[size_t(i)], saved[size_t(i)])) << off.what;
        EXPECT_EQ(probe.Atlas(), atlas) << off.what;
    }

    probe.UseMaterial(kFragment, 0.3f);
    run.Frame(t += kStep);
    EXPECT_EQ(probe.debris.debrisFrameCounter, steps + 1);
    const StepEnv env = probe.Env(kFragment, 0.3f);
    const std::vector<Piece> next = probe.Pieces();
    int living = 0;
    for (int i = 0; i < kPieces; ++i) {
        living += saved[size_t(i)].life > 0.0f;
        ref::Borderline border;
        const Piece expected = ref::Step(saved[size_t(i)], i, env, &border);
        if (!border.hit) {
            EXPECT_TRUE(SamePiece(next[size_t(i)], expected)) << "piece " << i;
        }
    }
    EXPECT_GT(living, 10);
}

TEST_F(Debris, ARenderSizeChangeKeepsStateAndAtlas) {
    DebrisProbe probe;
    Apply(probe, MovingOutline(0.3125f));
    probe.UseMaterial(kFragment, 0.3f);
    DebrisRun run(probe, kWidth, kHeight);
    ASSERT_TRUE(run.ready());
    run.Frame(1.0);
    run.Frame(1.0 + kStep);
    auto names = [&] {
        std::vector<unsigned> all;
        for (const auto& pair : probe.debris.state)
            for (const auto& target : pair) all.push_back(target.texture());
        for (const auto& target : probe.debris.atlas) all.push_back(target.texture());
        return all;
    };
    const std::vector<unsigned> before = names();
    const std::vector<Piece> saved = probe.Pieces();
    const std::vector<uint8_t> atlas = probe.Atlas();

    run.SetViewport(48, 27);
    run.Frame(1.0 + 2 * kStep);
    EXPECT_EQ(probe.debris.width, 48);
    EXPECT_EQ(probe.debris.height, 27);
    ASSERT_NE(probe.output.effectTarget, nullptr);
    EXPECT_EQ(probe.output.effectTarget->width, 48);
    EXPECT_EQ(names(), before) << "state and atlas targets made anew";

    const StepEnv env = probe.Env(kFragment, 0.3f);
    const std::vector<Piece> next = probe.Pieces();
    const std::vector<uint8_t> nextAtlas = probe.Atlas();
    int continued = 0;
    for (int i = 0; i < kPieces; ++i) {
        ref::Borderline border;
        const Piece expected = ref::Step(saved[size_t(i)], i, env, &border);
        if (border.hit) continue;
        EXPECT_TRUE(SamePiece(next[size_t(i)], expected)) << "piece " << i;
        if (saved[size_t(i)].life > 0.0f) ++continued;
    }
    EXPECT_GT(continued, 10);
    // A tile whose piece was not born in this step is the one from before.
    for (int i = 0; i < kPieces; ++i) {
        if (next[size_t(i)].spawned == 1.0f) continue;
        const int x0 = (i % 12) * 32, y0 = (i / 12) * 32;
        for (int y = y0; y < y0 + 32; ++y)
            ASSERT_TRUE(std::equal(PixelAt(nextAtlas, 384, x0, y), PixelAt(nextAtlas, 384, x0, y) + 128,
                                   PixelAt(atlas, 384, x0, y)))
                << "piece " << i;
    }
}

TEST_F(Debris, CleanReleasesEveryDebrisObjectAndTheNextActivationStartsAfresh) {
    DebrisProbe probe;
    Apply(probe, MovingOutline(0.3125f));
    probe.UseMaterial(kFragment, 0.5f);
    DebrisRun run(probe, kWidth, kHeight);
    ASSERT_TRUE(run.ready());
    run.Frame(1.0);
    run.Frame(1.0 + kStep);

    std::vector<unsigned> textures, framebuffers;
    for (const auto& pair : probe.debris.state)
        for (const auto& target : pair)
            textures.push_back(target.texture()), framebuffers.push_back(target.framebuffer());
    for (const auto& target : probe.debris.atlas)
        textures.push_back(target.texture()), framebuffers.push_back(target.framebuffer());
    ASSERT_NE(probe.output.effectTarget, nullptr);
    textures.push_back(probe.output.effectTarget->target.texture());
    framebuffers.push_back(probe.output.effectTarget->target.framebuffer());
    const size_t poolBefore = pipeline::PooledTargetCount();
    const unsigned steps = probe.debris.debrisFrameCounter;
    const float clock = probe.debris.clock;
    const int slot = probe.debris.debrisSlot;

    probe.DeInitGL();
    for (unsigned name : textures) EXPECT_FALSE(glIsTexture(name)) << "texture " << name;
    for (unsigned name : framebuffers) EXPECT_FALSE(glIsFramebuffer(name)) << "framebuffer " << name;
    EXPECT_EQ(pipeline::PooledTargetCount(), poolBefore - 1);
    EXPECT_EQ(probe.output.effectTarget, nullptr);
    EXPECT_FALSE(probe.debris.ProgramsReady());
    EXPECT_FALSE(probe.debris.simulationProgram.IsReady() || probe.debris.atlasProgram.IsReady() ||
                 probe.debris.tileProgram.IsReady());
    for (const auto& program : probe.debris.drawPrograms) EXPECT_FALSE(program.IsReady());
    for (const auto& pair : probe.debris.state)
        for (const auto& target : pair) EXPECT_FALSE(target.Exists());
    for (const auto& target : probe.debris.atlas) EXPECT_FALSE(target.Exists());
    EXPECT_EQ(probe.debris.width, 0);
    EXPECT_EQ(probe.debris.height, 0);
    EXPECT_FALSE(probe.debris.debrisFailed);
    // The clock, the step counter and the slot carry on.
    EXPECT_EQ(probe.debris.debrisFrameCounter, steps);
    EXPECT_EQ(probe.debris.clock, clock);
    EXPECT_EQ(probe.debris.debrisSlot, slot);

    // Afresh: with nothing to be born from, every piece is dead and every
    // tile empty after the first step.
    run.Init();
    ASSERT_TRUE(run.ready());
    Apply(probe, Still());
    run.Frame(2.0);
    EXPECT_EQ(probe.debris.debrisFrameCounter, steps + 1);
    EXPECT_EQ(probe.debris.seed, debris::StepSeed(steps + 1));
    for (const Piece& p : probe.Pieces()) EXPECT_TRUE(Unborn(p));
    const std::vector<uint8_t> atlas = probe.Atlas();
    EXPECT_TRUE(std::all_of(atlas.begin(), atlas.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Debris, TargetsMadePartWayAreReleased) {
    for (int failAt = 0; failAt < 10; ++failAt) {
        debris::DebrisStage state;
        std::vector<unsigned> made;
        int calls = 0;
        const bool ok = state.MakeTargets([&](ffglex::RenderTarget& target, int w, int h, unsigned format) {
            if (calls++ == failAt) return false;
            const bool created = target.Create(w, h, format);
            made.push_back(target.framebuffer());
            made.push_back(target.texture());
            return created;
        });
        EXPECT_FALSE(ok) << "failing at target " << failAt;
        EXPECT_EQ(calls, failAt + 1) << "went on after a failure";
        EXPECT_FALSE(state.TargetsComplete());
        for (const auto& pair : state.state)
            for (const auto& target : pair) EXPECT_FALSE(target.Exists()) << "failing at target " << failAt;
        for (const auto& target : state.atlas) EXPECT_FALSE(target.Exists()) << "failing at target " << failAt;
        for (size_t k = 0; k < made.size(); k += 2) {
            EXPECT_FALSE(glIsFramebuffer(made[k])) << "failing at target " << failAt;
            EXPECT_FALSE(glIsTexture(made[k + 1])) << "failing at target " << failAt;
        }
    }
    // The real maker: ten targets of the right kinds, cleared.
    debris::DebrisStage state;
    GLfloat clear[4] = {0.3f, 0.6f, 0.9f, 1.0f};
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    ASSERT_TRUE(state.MakeTargets());
    GLfloat after[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, after);
    EXPECT_TRUE(std::equal(clear, clear + 4, after)) << "the clear colour is the host's";
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(state.TargetsComplete());
    for (const auto& pair : state.state)
        for (const auto& target : pair) {
            EXPECT_EQ(target.internalFormat(), unsigned(GL_RGBA32F));
            const std::vector<float> texels = ReadFloats(target.texture(), 96, 1);
            EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](float v) { return v == 0.0f; }));
        }
    for (const auto& target : state.atlas) {
        EXPECT_EQ(target.internalFormat(), unsigned(GL_RGBA8));
        EXPECT_EQ(target.width(), 384);
        EXPECT_EQ(target.height(), 256);
    }
    state.ReleaseTargets();
}

}  // namespace
