// GPU milliseconds and texture reads per pass of whole frames, for output
// sizes and three settings, from the pipeline's own pass timers (the detail
// of the FX_PASS_TIMES line), with whole frames timed around them. The
// machine may be shared, so every figure is a median over samples taken in
// turn across the settings, printed with its spread, and the passes' sum is
// held against the wall-clock time of the same frames. The effect runs in
// this process so the debris tile sets can be read back for the draw's cost
// model. Prints a table and, with --json FILE, writes the medians for
// scripts/benchmark-chart.py.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchContext.h"
#include "DirectEffect.h"
#include "debris/DebrisStage.h"
#include "diagnostics/PassTiming.h"
#include "effects/quillorine/Ovik_Quillorine.h"
#include "host/media/DemoClip.h"
#include "host/core/GLContext.h"
#include "host/core/InputTexture.h"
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

void IgnoreLine(const char*) {}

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

// Reads of a pass the model below has no case for.
constexpr double kNoReadModel = -1.0;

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
    const double field = double(probe.mask.fieldWidth()) * probe.mask.fieldHeight();
    const pipeline::FieldSplit split = pipeline::SplitFieldEdge(probe.mask.fieldWidth(), probe.mask.fieldHeight(), 6);
    const double interior = double(split.interior.width) * split.interior.height;
    const double edge = field - interior;
    const bool prefilter = pipeline::UseInertiaPrefilter(true, scaled.width, scaled.height);
    const double tiles = double(debris::ScreenTiles(width)) * debris::ScreenTiles(height);
    // A pass of the table without a case here yet is timed all the same;
    // its reads print as "–" (kNoReadModel).
    auto readsOf = [&](Pass pass) -> double {
        switch (pass) {
            case Pass::kHistory: return history ? 2 * mainPixels : 0;  // input and last smoothed input
            // Two gathers and two reads of the changes the history pass
            // marked, for the 3 x 3 count, and 5 trail taps.
            case Pass::kReveal: return reveal ? (4 + 5) * mainPixels : 0;
            case Pass::kMask: return 3 * field;
            case Pass::kBlurs: return 2 * 21 * field;  // per axis: 9 narrow taps, 12 more of the wide blur
            case Pass::kFieldHistory: return 2 * field;
            case Pass::kMotion: return 8 * field;
            // Differences (5 signal fetches, 1 old signal), then the step
            // everywhere (3 centre, 25 window, 16 neighbour) and the direct
            // step again on the edge strips (3, 25 x 6, 16); the
            // prefilter's 9 taps at 4K.
            case Pass::kPhysics: return 6 * field + 44 * field + 169 * edge + (prefilter ? 9 * field : 0);
            // The shipped effect has no echo, pre-pass or state.
            case Pass::kEcho:
            case Pass::kPre:
            case Pass::kState: return 0;
            // 5 input reads, 5 field reads for the relief, 9 inertia taps
            // (1 when prefiltered), 2 for the reveal.
            case Pass::kMain: return (5 + 5 + (prefilter ? 1 : 9) + (reveal ? 2 : 0)) * mainPixels;
            case Pass::kBlit: return mainPixels < pixels && !debrisOn ? pixels : 0;
            case Pass::kDebrisSimulation: return debrisOn ? 4 * 96 * 12.0 : 0;  // four stages, up to 12 reads a piece
            case Pass::kDebrisAtlas: return debrisOn ? double(debris::kAtlasWidth) * debris::kAtlasHeight * 3 : 0;
            case Pass::kDebrisTiles: return debrisOn ? tiles * 96 * 4 : 0;
            // The picture and the tile set, then per visited piece its three
            // state texels and its life; the light around (5) and the atlas
            // (2) only where a piece is shaded, counted here for every visit.
            case Pass::kDebrisDraw: return debrisOn ? 2 * pixels + 11 * visitedPieces : 0;
            default: return kNoReadModel;
        }
    };
    std::vector<double> reads(kPassCount, 0.0);
    for (int p = 0; p < kPassCount; ++p) reads[size_t(p)] = readsOf(Pass(p));
    return reads;
}

// A figure's samples: its median and its spread (lowest and highest).
struct Spread {
    double median = 0.0, low = 0.0, high = 0.0;
};

Spread Summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    return {median, values.front(), values.back()};
}

std::string Show(const Spread& spread, int decimals) {
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f to %.*f)", decimals, spread.median, decimals, spread.low, decimals,
                  spread.high);
    return text;
}

// One sample of one setting: the passes' averages over its frames with the
// timers on, the wall-clock time of those same frames, and of as many frames
// again with the timers off.
struct Sample {
    std::vector<double> ms;
    double timedFrame = 0.0, untimedFrame = 0.0;
};

struct Row {
    std::string setting;
    int width, height;
    std::vector<Sample> samples;
    std::vector<double> reads;

    std::vector<double> Of(double (*figure)(const Sample&)) const {
        std::vector<double> values;
        for (const Sample& sample : samples) values.push_back(figure(sample));
        return values;
    }
    std::vector<double> MedianMs() const {
        std::vector<double> medians(kPassCount, 0.0);
        for (int p = 0; p < kPassCount; ++p) {
            std::vector<double> values;
            for (const Sample& sample : samples) values.push_back(sample.ms[size_t(p)]);
            medians[size_t(p)] = Summarise(values).median;
        }
        return medians;
    }
};

double Sum(const std::vector<double>& values) {
    double total = 0.0;
    for (double v : values) total += v == kNoReadModel ? 0.0 : v;
    return total;
}

// A pass's reads for the table, "–" without a model.
std::string ReadsText(double reads) {
    char text[32];
    if (reads == kNoReadModel) return "–";
    std::snprintf(text, sizeof text, "%.0f", reads);
    return text;
}

// The passes the table puts on one stage of the printed line.
double Stage(const std::vector<double>& ms, diagnostics::PassStage stage) {
    double total = 0.0;
    for (int p = 0; p < kPassCount; ++p)
        if (diagnostics::StageOf(Pass(p)) == stage) total += ms[size_t(p)];
    return total;
}

double MainMs(const Sample& s) { return Stage(s.ms, diagnostics::PassStage::kMain); }
double FieldsMs(const Sample& s) { return Stage(s.ms, diagnostics::PassStage::kFields); }
double DebrisMs(const Sample& s) { return Stage(s.ms, diagnostics::PassStage::kDebris); }
double PassSum(const Sample& s) { return Sum(s.ms); }
double TimedFrame(const Sample& s) { return s.timedFrame; }
double UntimedFrame(const Sample& s) { return s.untimedFrame; }
double SumOverFrame(const Sample& s) { return Sum(s.ms) / s.timedFrame; }
double FrameOverMain(const Sample& s) { return Sum(s.ms) / MainMs(s); }
double FieldsOverMain(const Sample& s) { return FieldsMs(s) / MainMs(s); }
double DebrisOverMain(const Sample& s) { return DebrisMs(s) / MainMs(s); }

// One instance per setting, all drawn in turn from the same clip, so every
// setting meets the machine in the same state.
class SizeRun {
public:
    SizeRun(int width, int height) : width_(width), height_(height) {
        for (int k = 0; k < 8; ++k) {
            const std::vector<uint8_t> pixels = ffglhost::RenderDemoFrame(width, height, 2.0 + k / 30.0);
            clip_.push_back(ffglhost::InputTexture::Create(pixels.data(), width, height));
        }
        for (const Setting& setting : kSettings) {
            probes_.push_back(std::make_unique<Probe>());
            for (const auto& [name, value] : setting.params) probes_.back()->Set(name, value);
            runs_.push_back(std::make_unique<vqtest::DirectRun>(*probes_.back(), width, height));
            if (!runs_.back()->ready()) {
                std::fprintf(stderr, "InitGL failed at %dx%d\n", width, height);
                std::exit(1);
            }
        }
    }
    ~SizeRun() {
        runs_.clear();
        probes_.clear();
        for (ffglhost::InputTexture& texture : clip_) texture.Release();
    }

    // Allocation, compiles, the debris state and the histories' warm-up stay
    // outside the timing.
    void WarmUp(int frames) {
        diagnostics::SetPassTimingForTesting(false, nullptr);
        for (size_t s = 0; s < runs_.size(); ++s)
            for (int k = 0; k < frames; ++k) Frame(s);
        glFinish();
    }

    Sample Take(size_t s, int frames) {
        Sample sample;
        diagnostics::SetPassTimingForTesting(true, IgnoreLine);
        double averages[kPassCount];
        glFinish();
        diagnostics::TakePassAverages(probes_[s]->passTimers, averages);  // drops frames of earlier samples
        sample.timedFrame = TimeFrames(s, frames);
        if (diagnostics::TakePassAverages(probes_[s]->passTimers, averages) != frames) {
            std::fprintf(stderr, "pass timers missed frames\n");
            std::exit(1);
        }
        sample.ms.assign(std::begin(averages), std::end(averages));
        diagnostics::SetPassTimingForTesting(false, nullptr);
        sample.untimedFrame = TimeFrames(s, frames);
        return sample;
    }

    const Probe& probe(size_t s) const { return *probes_[s]; }

private:
    void Frame(size_t s) {
        double& t = times_[s];
        if (t == 0.0) t = 2.0;
        runs_[s]->Frame(clip_[size_t(frameCount_[s]++) % clip_.size()].descriptor(), t);
        t += 1.0 / 30.0;
    }
    // Mean wall-clock milliseconds of a frame, each waited for.
    double TimeFrames(size_t s, int frames) {
        double total = 0.0;
        for (int k = 0; k < frames; ++k) {
            const auto start = std::chrono::steady_clock::now();
            Frame(s);
            glFinish();
            total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        return total / frames;
    }

    int width_, height_;
    std::vector<ffglhost::InputTexture> clip_;
    std::vector<std::unique_ptr<Probe>> probes_;
    std::vector<std::unique_ptr<vqtest::DirectRun>> runs_;
    double times_[std::size(kSettings)] = {};
    int frameCount_[std::size(kSettings)] = {};
};

std::vector<Row> MeasureSize(int width, int height, int samples, int frames) {
    SizeRun run(width, height);
    run.WarmUp(12);
    std::vector<Row> rows;
    for (const Setting& setting : kSettings) rows.push_back({setting.name, width, height, {}, {}});
    for (int k = 0; k < samples; ++k)
        for (size_t s = 0; s < rows.size(); ++s) rows[s].samples.push_back(run.Take(s, frames));
    for (size_t s = 0; s < rows.size(); ++s)
        rows[s].reads = CostModel(run.probe(s), kSettings[s], width, height, VisitedPieces(run.probe(s), width, height));
    return rows;
}

void Print(const Row& row) {
    std::printf("\n%s %dx%d, medians of %zu samples (lowest to highest)\n  %-12s %32s %14s\n", row.setting.c_str(),
                row.width, row.height, row.samples.size(), "pass", "GPU ms", "reads/frame");
    for (int p = 0; p < kPassCount; ++p) {
        std::vector<double> values;
        for (const Sample& sample : row.samples) values.push_back(sample.ms[size_t(p)]);
        const Spread spread = Summarise(values);
        if (spread.high < 0.0005 && row.reads[size_t(p)] == 0.0) continue;
        std::printf("  %-12s %32s %14s\n", diagnostics::PassName(Pass(p)), Show(spread, 3).c_str(),
                    ReadsText(row.reads[size_t(p)]).c_str());
    }
    std::printf("  %-12s %32s %14.0f\n", "passes' sum", Show(Summarise(row.Of(PassSum)), 3).c_str(), Sum(row.reads));
    std::printf("  %-12s %32s\n", "frame, timed", Show(Summarise(row.Of(TimedFrame)), 3).c_str());
    std::printf("  %-12s %32s\n", "frame, plain", Show(Summarise(row.Of(UntimedFrame)), 3).c_str());
    std::printf("  sum / timed frame %s\n", Show(Summarise(row.Of(SumOverFrame)), 3).c_str());
    std::printf("  fields / main %s, frame / main %s", Show(Summarise(row.Of(FieldsOverMain)), 3).c_str(),
                Show(Summarise(row.Of(FrameOverMain)), 3).c_str());
    if (row.reads[size_t(Pass::kDebrisDraw)] > 0.0)
        std::printf(", debris / main %s", Show(Summarise(row.Of(DebrisOverMain)), 3).c_str());
    std::printf("\n");
}

// A setting against the defaults, sample by sample (the two were taken one
// after the other): the whole frames' ratio, and the extra time the frames
// took against the extra time the passes add up to.
std::vector<double> AgainstDefaults(const Row& defaults, const Row& row) {
    std::vector<double> ratio;
    for (size_t k = 0; k < row.samples.size() && k < defaults.samples.size(); ++k)
        ratio.push_back(row.samples[k].untimedFrame / defaults.samples[k].untimedFrame);
    return ratio;
}

void PrintAgainstDefaults(const Row& defaults, const Row& row) {
    const std::vector<double> ratio = AgainstDefaults(defaults, row);
    std::vector<double> extraFrame, extraPasses;
    for (size_t k = 0; k < row.samples.size() && k < defaults.samples.size(); ++k) {
        extraFrame.push_back(row.samples[k].untimedFrame - defaults.samples[k].untimedFrame);
        extraPasses.push_back(Sum(row.samples[k].ms) - Sum(defaults.samples[k].ms));
    }
    std::printf("  %s / defaults, whole frames %s; extra ms: frames %s, passes %s\n", row.setting.c_str(),
                Show(Summarise(ratio), 3).c_str(), Show(Summarise(extraFrame), 1).c_str(),
                Show(Summarise(extraPasses), 1).c_str());
}

// A spread as [median, lowest, highest].
void WriteSpread(std::FILE* file, const char* name, const Spread& spread) {
    std::fprintf(file, ", \"%s\": [%.4f, %.4f, %.4f]", name, spread.median, spread.low, spread.high);
}

// "ms" and "reads" hold the medians and the model's reads per pass (the
// chart and scripts/shader-costs.py read them); the rest, each figure's
// spread over the samples, is for the figures in docs/benchmarks.md.
void WriteJson(const std::vector<Row>& rows, const char* path) {
    std::FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(1);
    }
    std::fprintf(file, "{\"renderer\": \"%s\", \"version\": \"%s\", \"passes\": [",
                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                 reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    for (int p = 0; p < kPassCount; ++p) std::fprintf(file, "%s\"%s\"", p ? ", " : "", diagnostics::PassName(Pass(p)));
    std::fprintf(file, "],\n \"rows\": [\n");
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        std::fprintf(file, "  {\"setting\": \"%s\", \"width\": %d, \"height\": %d, \"samples\": %zu, \"ms\": [",
                     row.setting.c_str(), row.width, row.height, row.samples.size());
        const std::vector<double> ms = row.MedianMs();
        for (size_t p = 0; p < ms.size(); ++p) std::fprintf(file, "%s%.4f", p ? ", " : "", ms[p]);
        std::fprintf(file, "], \"reads\": [");
        for (size_t p = 0; p < row.reads.size(); ++p)
            std::fprintf(file, "%s%s", p ? ", " : "", row.reads[p] == kNoReadModel ? "null" : ReadsText(row.reads[p]).c_str());
        std::fprintf(file, "]");
        WriteSpread(file, "main", Summarise(row.Of(MainMs)));
        WriteSpread(file, "fields", Summarise(row.Of(FieldsMs)));
        WriteSpread(file, "debris", Summarise(row.Of(DebrisMs)));
        WriteSpread(file, "passes_sum", Summarise(row.Of(PassSum)));
        WriteSpread(file, "frame_timed", Summarise(row.Of(TimedFrame)));
        WriteSpread(file, "frame_plain", Summarise(row.Of(UntimedFrame)));
        WriteSpread(file, "sum_over_frame", Summarise(row.Of(SumOverFrame)));
        WriteSpread(file, "fields_over_main", Summarise(row.Of(FieldsOverMain)));
        WriteSpread(file, "frame_over_main", Summarise(row.Of(FrameOverMain)));
        WriteSpread(file, "debris_over_main", Summarise(row.Of(DebrisOverMain)));
        const Row* defaults = nullptr;
        for (const Row& other : rows)
            if (other.setting == "defaults" && other.width == row.width && other.height == row.height) defaults = &other;
        if (defaults && defaults != &row) WriteSpread(file, "frames_over_defaults", Summarise(AgainstDefaults(*defaults, row)));
        std::fprintf(file, "}%s\n", r + 1 < rows.size() ? "," : "");
    }
    std::fprintf(file, " ]}\n");
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    const char* json = nullptr;
    int frames = 10, samples = 5;
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
            samples = std::max(5, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
                std::fprintf(stderr, "bad size %s\n", argv[i]);
                return 2;
            }
            sizes.push_back({w, h});
        } else {
            std::fprintf(stderr,
                         "usage: pass_table [--size WxH ...] [--samples N (at least 5)] [--frames N per sample] "
                         "[--json FILE]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {{1280, 720}, {1920, 1080}};
    const std::unique_ptr<ffglhost::GLContext> context = vqbench::OpenBenchContext();
    if (!context) return 1;
    std::printf("GL: %s, %s; %d samples of %d frames per setting, taken in turn\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)), samples, frames);
    std::vector<Row> rows;
    for (const auto& [width, height] : sizes) {
        const std::vector<Row> sized = MeasureSize(width, height, samples, frames);
        for (const Row& row : sized) Print(row);
        std::printf("\n%dx%d, settings against the defaults:\n", width, height);
        for (size_t s = 1; s < sized.size(); ++s) PrintAgainstDefaults(sized[0], sized[s]);
        std::fflush(stdout);
        rows.insert(rows.end(), sized.begin(), sized.end());
    }
    if (json) WriteJson(rows, json);
    return 0;
}
