// GPU milliseconds and texture reads per pass of whole frames, for three
// output sizes and three settings, from the pipeline's own pass timers (the
// detail of the FX_PASS_TIMES line). The effect runs in this process so the
// debris tile sets can be read back for the draw's cost model. Prints a table
// and, with --json FILE, writes it for scripts/benchmark-chart.py.
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DirectEffect.h"
#include "debris/DebrisState.h"
#include "diagnostics/PassTiming.h"
#include "effects/quillorine/Ovik_Quillorine.h"
#include "host/DemoClip.h"
#include "host/GLContext.h"
#include "host/InputTexture.h"
#include "pipeline/FrameMath.h"
#include "support/FXBaseInternals.h"
#include "plugin/GLLoader.h"

namespace {

using diagnostics::kPassCount;
using diagnostics::Pass;

struct Setting {
    const char* name;
    std::vector<std::pair<const char*, float>> params;
};

const Setting kSettings[] = {
    {"defaults", {}},
    {"person-reveal", {{"Scope", 1.0f}, {"Motion_Mode", 1.0f}}},
    {"debris-light", {{"Scope", 1.0f}, {"Material", 8.0f}, {"Debris", 1.0f}}},  // option 8: Light
};

// Exposes what the cost model needs: the field size and the tile sets.
class Probe : public FXBaseInternals<Ovik_Quillorine> {
public:
    void Set(const char* name, float value) {
        if (ffglqs::Param* param = FindParam(name)) param->SetValue(value);
    }
};

std::string gDetail;
void KeepDetail(const char* line) {
    if (std::strncmp(line, "pass ms:", 8) == 0) gDetail = line;
}

// The per-pass averages of the last detail line, in pass order.
std::vector<double> ParseDetail(const std::string& line) {
    std::istringstream in(line.substr(8));
    std::vector<double> ms;
    std::string name;
    for (double value; in >> name >> value;) ms.push_back(value);
    return ms;
}

// Pieces the draw visits, summed over the tiles' pixels (a tile's set is
// visited by each of its pixels).
double VisitedPieces(const Probe& probe, int width, int height) {
    const ffglex::RenderTarget& tiles = probe.debris.tiles;
    if (!tiles.Exists()) return 0.0;
    std::vector<uint32_t> sets(size_t(tiles.width()) * size_t(tiles.height()) * 4);
    glBindTexture(GL_TEXTURE_2D, tiles.texture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, sets.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    double visits = 0.0;
    const int s = debris::kScreenTile;
    for (int ty = 0; ty < tiles.height(); ++ty)
        for (int tx = 0; tx < tiles.width(); ++tx) {
            const uint32_t* set = &sets[(size_t(ty) * size_t(tiles.width()) + size_t(tx)) * 4];
            const int pieces = __builtin_popcount(set[0]) + __builtin_popcount(set[1]) + __builtin_popcount(set[2]);
            const int pixels = (std::min(width, (tx + 1) * s) - tx * s) * (std::min(height, (ty + 1) * s) - ty * s);
            visits += double(pieces) * pixels;
        }
    return visits;
}

// Texture reads per frame of each pass, as the GLSL is written (a read in a
// branch counts whether or not the branch runs). docs/benchmarks.md gives
// the model.
std::vector<double> CostModel(const Probe& probe, const Setting& setting, int width, int height,
                              double visitedPieces) {
    bool reveal = false, debrisOn = false, person = false;
    for (const auto& [name, value] : setting.params) {
        if (std::strcmp(name, "Motion_Mode") == 0) reveal = value > 0.5f;
        if (std::strcmp(name, "Debris") == 0) debrisOn = value > 0.0f;
        if (std::strcmp(name, "Scope") == 0) person = value > 0.5f;
    }
    const double pixels = double(width) * height;
    // Render_Scale Auto; the history runs at the input's size, never above the scaled output.
    const pipeline::ScaledSize scaled =
        pipeline::ScaleSize(width, height, pipeline::RenderScale(true, 0.0f, width, height));
    const double mainPixels = double(scaled.width) * scaled.height;
    const bool history = person || reveal;  // the defaults' Edge_Smooth needs a person scope
    const double field = double(probe.fieldWidth) * probe.fieldHeight;
    const pipeline::FieldSplit split = pipeline::SplitFieldEdge(probe.fieldWidth, probe.fieldHeight, 6);
    const double interior = double(split.interior.width) * split.interior.height;
    const double edge = field - interior;
    const bool prefilter = pipeline::UseInertiaPrefilter(true, scaled.width, scaled.height);
    std::vector<double> reads(kPassCount, 0.0);
    reads[int(Pass::kHistory)] = history ? 2 * mainPixels : 0;  // input and last smoothed input
    reads[int(Pass::kReveal)] = reveal ? 23 * mainPixels : 0;   // 3 x 3 pairs changed, 5 trail taps
    reads[int(Pass::kMask)] = 3 * field;
    reads[int(Pass::kBlurs)] = 2 * 21 * field;  // per axis: 9 narrow taps, 12 more of the wide blur
    reads[int(Pass::kFieldHistory)] = 2 * field;
    reads[int(Pass::kMotion)] = 8 * field;
    // Differences (5 signal fetches, 1 old signal), then the step everywhere
    // (3 centre, 25 window, 16 neighbour) and the direct step again on the
    // edge strips (3, 25 x 6, 16); the prefilter's 9 taps at 4K.
    reads[int(Pass::kPhysics)] = 6 * field + 44 * field + 169 * edge + (prefilter ? 9 * field : 0);
    // 8 input reads, 5 field reads for the relief, 9 inertia taps (1 when
    // prefiltered), 2 for the reveal.
    reads[int(Pass::kMain)] = (8 + 5 + (prefilter ? 1 : 9) + (reveal ? 2 : 0)) * mainPixels;
    if (mainPixels < pixels && !debrisOn) reads[int(Pass::kBlit)] = pixels;
    if (debrisOn) {
        reads[int(Pass::kDebrisSimulation)] = 4 * 96 * 12.0;  // four stages, up to 12 reads a piece
        reads[int(Pass::kDebrisAtlas)] = double(debris::kAtlasWidth) * debris::kAtlasHeight * 3;
        const double tiles = double(debris::ScreenTiles(width)) * debris::ScreenTiles(height);
        reads[int(Pass::kDebrisTiles)] = tiles * 96 * 4;
        // The picture and the tile set, then per visited piece its three
        // state texels and its life; the light around (5) and the atlas (2)
        // only where a piece is shaded, counted here for every visit.
        reads[int(Pass::kDebrisDraw)] = 2 * pixels + 11 * visitedPieces;
    }
    return reads;
}

struct Row {
    std::string setting;
    int width, height;
    std::vector<double> ms, reads;
};

Row Measure(const Setting& setting, int width, int height, int frames) {
    std::vector<ffglhost::InputTexture> clip;
    for (int k = 0; k < 8; ++k) {
        const std::vector<uint8_t> pixels = ffglhost::RenderDemoFrame(width, height, 2.0 + k / 30.0);
        clip.push_back(ffglhost::InputTexture::Create(pixels.data(), width, height));
    }
    Probe probe;
    for (const auto& [name, value] : setting.params) probe.Set(name, value);
    Row row{setting.name, width, height, {}, {}};
    {
        vqtest::DirectRun run(probe, width, height);
        if (!run.ready()) {
            std::fprintf(stderr, "InitGL failed at %dx%d\n", width, height);
            std::exit(1);
        }
        // Warm up outside the timing: allocation, compiles, the debris state.
        double t = 2.0;
        auto frame = [&](int k) {
            run.Frame(clip[size_t(k) % clip.size()].descriptor(), t);
            t += 1.0 / 30.0;
        };
        diagnostics::SetPassTimingForTesting(false, nullptr);
        for (int k = 0; k < 12; ++k) frame(k);
        glFinish();
        gDetail.clear();
        diagnostics::SetPassTimingForTesting(true, KeepDetail, true);
        for (int k = 0; k < frames; ++k) frame(k);
        glFinish();
        for (int k = 0; k < 6 && gDetail.empty(); ++k) frame(k);  // results land a few frames late
        row.ms = ParseDetail(gDetail);
        row.reads = CostModel(probe, setting, width, height, VisitedPieces(probe, width, height));
        diagnostics::SetPassTimingForTesting(false, nullptr);
    }
    for (ffglhost::InputTexture& texture : clip) texture.Release();
    return row;
}

double Sum(const std::vector<double>& values) {
    double total = 0.0;
    for (double v : values) total += v;
    return total;
}

double Stage(const Row& row, std::initializer_list<Pass> passes) {
    double total = 0.0;
    for (Pass pass : passes) total += row.ms.size() > size_t(pass) ? row.ms[size_t(pass)] : 0.0;
    return total;
}

void Print(const Row& row) {
    std::printf("\n%s %dx%d\n  %-12s %10s %14s\n", row.setting.c_str(), row.width, row.height, "pass", "GPU ms",
                "reads/frame");
    for (int p = 0; p < kPassCount; ++p) {
        const double ms = row.ms.size() > size_t(p) ? row.ms[size_t(p)] : 0.0;
        if (ms < 0.0005 && row.reads[size_t(p)] == 0.0) continue;
        std::printf("  %-12s %10.3f %14.0f\n", diagnostics::PassName(Pass(p)), ms, row.reads[size_t(p)]);
    }
    const double main = Stage(row, {Pass::kMain});
    const double fields = Stage(row, {Pass::kMask, Pass::kBlurs, Pass::kFieldHistory, Pass::kMotion, Pass::kPhysics});
    const double debrisMs =
        Stage(row, {Pass::kDebrisSimulation, Pass::kDebrisAtlas, Pass::kDebrisTiles, Pass::kDebrisDraw});
    std::printf("  %-12s %10.3f %14.0f\n", "frame", Sum(row.ms), Sum(row.reads));
    std::printf("  fields / main %.2f, frame / main %.2f", fields / main, Sum(row.ms) / main);
    if (debrisMs > 0.0) std::printf(", debris / main %.2f", debrisMs / main);
    std::printf("\n");
}

void WriteJson(const std::vector<Row>& rows, const char* path) {
    std::FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(1);
    }
    std::fprintf(file, "{\"passes\": [");
    for (int p = 0; p < kPassCount; ++p) std::fprintf(file, "%s\"%s\"", p ? ", " : "", diagnostics::PassName(Pass(p)));
    std::fprintf(file, "],\n \"rows\": [\n");
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        std::fprintf(file, "  {\"setting\": \"%s\", \"width\": %d, \"height\": %d, \"ms\": [", row.setting.c_str(),
                     row.width, row.height);
        for (size_t p = 0; p < row.ms.size(); ++p) std::fprintf(file, "%s%.4f", p ? ", " : "", row.ms[p]);
        std::fprintf(file, "], \"reads\": [");
        for (size_t p = 0; p < row.reads.size(); ++p) std::fprintf(file, "%s%.0f", p ? ", " : "", row.reads[p]);
        std::fprintf(file, "]}%s\n", r + 1 < rows.size() ? "," : "");
    }
    std::fprintf(file, " ]}\n");
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    const char* json = nullptr;
    int frames = 30;
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::max(30, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
                std::fprintf(stderr, "bad size %s\n", argv[i]);
                return 2;
            }
            sizes.push_back({w, h});
        } else {
            std::fprintf(stderr, "usage: pass_table [--size WxH ...] [--frames N] [--json FILE]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    setenv("FX_DEMO_CLOCK", "1", 1);
    std::string error;
    std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
    if (!context || !context->MakeCurrent() || !plugin::EnsureGLEntryPointsLoaded()) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("GL: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    std::vector<Row> rows;
    for (const auto& [width, height] : sizes)
        for (const Setting& setting : kSettings) {
            rows.push_back(Measure(setting, width, height, frames));
            Print(rows.back());
            std::fflush(stdout);
        }
    if (json) WriteJson(rows, json);
    return 0;
}
