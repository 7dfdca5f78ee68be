// The debris draw held against its formulas (DebrisReference.h) for every
// material: a few pieces placed by hand in the state and atlas textures, one
// frame through the ordinary frame path, and the GPU picture compared pixel
// by pixel with the CPU's, from exactly the state and atlas the draw read.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DebrisReference.h"
#include "DebrisStateAccess.h"
#include "DirectEffect.h"
#include "GLTestSupport.h"
#include "debris/DebrisMaterial.h"
#include "debris/DebrisStage.h"
#include "host/core/InputTexture.h"
#include "host/media/Png.h"
#include "support/TestEffects.h"

namespace {

using vqtest::Piece;
namespace ref = vqtest::debrisref;

constexpr int kWidth = 160, kHeight = 90;
// The effect's picture: one premultiplied colour, exact in 8 bits, half
// covering, so pieces behind it show through and pieces in front cover it.
constexpr uint8_t kEffect[4] = {51, 51, 102, 153};

// Linear filtering with clamp to edge, as the GL reads a texture.
ref::Rgba Bilinear(const std::vector<float>& texels, int width, int height, float u, float v) {
    const float x = u * float(width) - 0.5f, y = v * float(height) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
    auto texel = [&](float tx, float ty, int c) {
        const int ix = std::clamp(int(tx), 0, width - 1), iy = std::clamp(int(ty), 0, height - 1);
        return texels[(size_t(iy) * size_t(width) + size_t(ix)) * 4 + size_t(c)];
    };
    ref::Rgba out;
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = ref::Mix(ref::Mix(texel(x0, y0, c), texel(x0 + 1, y0, c), fx),
                                  ref::Mix(texel(x0, y0 + 1, c), texel(x0 + 1, y0 + 1, c), fx), fy);
    return out;
}

class DrawProbe : public vqtest::TestEffect {
public:
    explicit DrawProbe(int preset) : vqtest::TestEffect(Setup()) {
        FindParam("Material")->SetValue(float(preset + 2));  // "None" is 0, "Auto" 1
        FindParam("Debris")->SetValue(0.5f);
    }

    static vqtest::TestEffectSetup Setup() {
        vqtest::TestEffectSetup setup;
        // A full frame has no outline, so no piece is ever born: only the
        // placed ones live.
        setup.glsl = "void main()\n{\n    fragColor = vec4( 0.2, 0.2, 0.4, 0.6 );\n}\n";
        return setup;
    }

    // Paints every tile of the atlas the next step keeps: a premultiplied
    // gradient of its own per tile, so a wrong tile or position shows.
    void PaintAtlas() {
        std::vector<uint8_t> texels(size_t(debris::kAtlasWidth) * debris::kAtlasHeight * 4);
        for (int y = 0; y < debris::kAtlasHeight; ++y)
            for (int x = 0; x < debris::kAtlasWidth; ++x) {
                uint8_t* t = &texels[(size_t(y) * debris::kAtlasWidth + size_t(x)) * 4];
                const int tile = (y / 32) * 12 + x / 32;
                t[3] = uint8_t(200 + (tile % 5) * 10);
                t[0] = uint8_t((x % 32) * t[3] / 32);
                t[1] = uint8_t((y % 32) * t[3] / 32);
                t[2] = uint8_t((tile * 37) % t[3]);
            }
        glBindTexture(GL_TEXTURE_2D, debris.atlas[debris.debrisSlot].texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debris::kAtlasWidth, debris::kAtlasHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

};

// In front and behind, moving and still, young, fading and near the floor,
// turned and tilted.
std::vector<std::pair<int, Piece>> Layout() {
    auto piece = [](float x, float y, float z, float life, float vx, float vy, float ang, float tilt, float sd) {
        Piece p;
        p.posX = x, p.posY = y, p.z = z, p.life = life, p.velX = vx, p.velY = vy;
        p.ang = ang, p.tilt = tilt, p.sd = sd, p.size = 0.12f, p.lifeS = 1.0f;
        return p;
    };
    return {{5, piece(0.25f, 0.6f, -0.5f, 0.95f, 0.0f, 0.0f, 0.4f, 0.3f, 11.3f)},
            {17, piece(0.55f, 0.55f, 0.4f, 0.8f, 0.3f, 0.1f, -0.8f, 2.4f, 47.9f)},
            {40, piece(0.8f, 0.4f, -0.3f, 0.2f, -0.1f, 0.2f, 1.9f, 1.2f, 63.1f)},
            {77, piece(0.4f, 0.12f, 0.0f, 0.6f, 0.0f, -0.05f, 0.0f, 0.0f, 5.55f)}};
}

TEST(DebrisDraw, EveryMaterialMatchesItsFormulas) {
    vqtest::SharedContext();
    const std::vector<uint8_t> grey = vqtest::SolidPixels(kWidth, kHeight, 90, 90, 90, 255);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(grey.data(), kWidth, kHeight);
    for (int preset = 0; preset < debris::kMaterialCount; ++preset) {
        SCOPED_TRACE(debris::MaterialName(preset));
        DrawProbe probe(preset);
        vqtest::DirectRun run(probe, kWidth, kHeight);
        ASSERT_TRUE(run.ready());
        ASSERT_EQ(run.Frame(input.name(), kWidth, kHeight, 1.0), ffgl::kSuccess);  // makes the state
        ASSERT_TRUE(probe.debris.TargetsComplete());
        const std::vector<uint8_t> effectOnly = run.Output();
        for (const auto& [index, piece] : Layout()) vqtest::WritePiece(probe.debris, index, piece);
        probe.PaintAtlas();
        ASSERT_EQ(run.Frame(input.name(), kWidth, kHeight, 1.0 + 1.0 / 30.0), ffgl::kSuccess);
        const std::vector<uint8_t> out = run.Output();

        // Exactly what the draw read: the state the step wrote and the atlas it kept.
        const std::vector<Piece> pieces = vqtest::ReadPieces(probe.debris, probe.debris.debrisSlot);
        const std::vector<float> atlas = vqtest::ReadTextureFloats(
            probe.debris.atlas[probe.debris.debrisSlot].texture(), debris::kAtlasWidth, debris::kAtlasHeight);
        ref::DrawEnv env;
        env.material = debris::MaterialPreset(preset);
        env.aspect = debris::StoredAspect(probe.debris);
        env.lastDt = probe.frameDt;
        env.ptime = probe.debris.clock;
        env.effect = [](float, float) {
            return ref::Rgba{kEffect[0] / 255.0f, kEffect[1] / 255.0f, kEffect[2] / 255.0f, kEffect[3] / 255.0f};
        };
        env.atlas = [&atlas](float u, float v) {
            return Bilinear(atlas, debris::kAtlasWidth, debris::kAtlasHeight, u, v);
        };
        env.pieces = pieces.data();
        env.count = int(pieces.size());

        int drawn = 0, off = 0, worst = 0;
        std::vector<uint8_t> expected(out.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const ref::Rgba want =
                    ref::DrawPixel((float(x) + 0.5f) / kWidth, (float(y) + 0.5f) / kHeight, env);
                const size_t at = (size_t(y) * kWidth + size_t(x)) * 4;
                int difference = 0, fromEffect = 0;
                for (int c = 0; c < 4; ++c) {
                    expected[at + size_t(c)] = uint8_t(std::lround(std::clamp(want[size_t(c)], 0.0f, 1.0f) * 255.0f));
                    difference = std::max(difference, std::abs(int(out[at + size_t(c)]) - int(expected[at + size_t(c)])));
                    fromEffect = std::max(fromEffect, std::abs(int(out[at + size_t(c)]) - int(effectOnly[at + size_t(c)])));
                }
                worst = std::max(worst, difference);
                off += difference > 2;
                drawn += fromEffect > 8;
            }
        // Everything agrees to a level of 8 bits here; hard edges (a
        // smoothstep's end, a flicker or snapping decision) could fall either
        // way by a last bit on another GPU, so a few pixels may differ more.
        EXPECT_LE(off, 10) << off << " pixels differ by more than 2, at most by " << worst;
        EXPECT_GT(drawn, 40) << "the pieces hardly show";
        if (off > 10) {
            const std::string stem = vqtest::ArtifactPath(std::string("debris-draw-") + std::to_string(preset));
            ffglhost::WritePngRGBA(stem + "-gpu.png", kWidth, kHeight,
                                   ffglhost::Unpremultiply(out.data(), size_t(kWidth) * kHeight).data(), true);
            ffglhost::WritePngRGBA(stem + "-cpu.png", kWidth, kHeight,
                                   ffglhost::Unpremultiply(expected.data(), size_t(kWidth) * kHeight).data(), true);
        }
    }
    input.Release();
}

}  // namespace
