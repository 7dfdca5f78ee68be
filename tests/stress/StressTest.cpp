// The plugin used hard, the way hosts and users use it over hours: instances
// made and dropped by the thousand, the library reloaded, outputs that change
// size every frame, long runs with parameters moving, and every kind of bad
// input a host can send. Each test prints its figures for the CI log.
#include <GL/glew.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GLTestSupport.h"
#include "DirectEffect.h"
#include "StressSupport.h"
#include "effects/quillorine/Ovik_Quillorine.h"
#include "host/core/InputTexture.h"
#include "host/core/GLContext.h"
#include "host/core/PluginLibrary.h"
#include "support/ScopedEnvironment.h"

namespace {

using ffglhost::InputTexture;
using ffglhost::PluginLibrary;
using vqstress::Measure;
using vqstress::Memory;
using vqstress::Report;
using vqstress::StressInstance;

// A picture with structure everywhere and a transparent right third, so the
// mask, motion and debris paths all have something to work on.
std::vector<uint8_t> Picture(int width, int height, int shift) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const bool opaque = ((x + shift) % width) * 3 < width * 2;
            p[3] = opaque ? 255 : 0;
            p[0] = opaque ? uint8_t((x * 7 + shift * 5) & 255) : 0;
            p[1] = opaque ? uint8_t((y * 11) & 255) : 0;
            p[2] = opaque ? uint8_t(((x ^ y) * 3) & 255) : 0;
        }
    return pixels;
}

// Outputs this wide and flat get the smallest fields (16 rows), so a frame
// costs little where its size does not matter.
constexpr int kStripWidth = 120, kStripHeight = 4;

class Stress : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }
};

// ---- instances ------------------------------------------------------------

// Figures of a run of `cycles` repetitions of `cycle`, after `warmUp` more.
template <typename Cycle>
void MeasuredRun(const char* what, int warmUp, int cycles, int framesPerCycle, Cycle&& cycle, Memory* before,
                 Memory* after, vqstress::HeapTrend* trend) {
    for (int i = 0; i < warmUp; ++i) cycle(i);
    trend->Reserve(size_t(cycles));
    *before = Measure();
    // A run stops at its first failure rather than repeat it a thousand times.
    const bool failedBefore = ::testing::Test::HasFailure();
    for (int i = 0; i < cycles && ::testing::Test::HasFailure() == failedBefore; ++i) {
        cycle(i);
        trend->Sample();
    }
    *after = Measure();
    Report(what, cycles, (long long)cycles * framesPerCycle, *before, *after, *trend);
}

// While another instance holds the shared programs (a host with several
// clips), then as the only instance, whose programs are built and released
// every cycle.
TEST_F(Stress, InstanceCyclesKeepGLObjectsAndHeapFlat) {
    const PluginLibrary& plugin = vqtest::Plugin();
    const std::vector<uint8_t> pixels = Picture(kStripWidth, kStripHeight, 0);
    InputTexture input = InputTexture::Create(pixels.data(), kStripWidth, kStripHeight);
    auto cycle = [&](int i) {
        StressInstance instance(plugin, kStripWidth, kStripHeight);
        ASSERT_TRUE(instance.ok());
        plugin.SetTime(instance.instance(), i / 60.0);
        EXPECT_EQ(instance.Frame(input, "cycle " + std::to_string(i)), ffgl::kSuccess);
    };
    struct Run {
        const char* what;
        bool holder;
        int cycles;
    };
    for (const Run& run : {Run{"instance cycles beside a holder", true, 1000}, Run{"sole-instance cycles", false, 100}}) {
        std::unique_ptr<StressInstance> holder;
        if (run.holder) holder = std::make_unique<StressInstance>(plugin, kStripWidth, kStripHeight);
        Memory before, after;
        vqstress::HeapTrend trend;
        MeasuredRun(run.what, 10, run.cycles, 1, cycle, &before, &after, &trend);
        EXPECT_EQ(after.glObjects, before.glObjects) << run.what;
        // As the only instance, each cycle compiles every program again, and
        // the driver's memory for that moves by a kilobyte or so a cycle
        // (see the library cycles below); beside a holder nothing is compiled
        // and the heap stays level.
        EXPECT_LT(trend.GrowthPerCycle(), run.holder ? 16.0 : 65536.0) << run.what << ": heap bytes per cycle";
    }
    input.Release();
}

// A host that rescans its plugin folder loads and unloads the library again
// and again; a copy of the binary makes sure each unload really unmaps it.
// Anything of ours still allocated after an unload has lost its last pointer
// with the library's data, so the sanitizer run, which runs this test too,
// reports it as a leak.
TEST_F(Stress, LibraryLoadUnloadCycles) {
    unsetenv("FFGLHOST_KEEP_LOADED");  // this test is about unloading
    const std::string copy = vqtest::ArtifactPath("Vire_Quillorine_reload.so");
    std::filesystem::copy_file(VQ_PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    const std::vector<uint8_t> pixels = Picture(kStripWidth, kStripHeight, 0);
    InputTexture input = InputTexture::Create(pixels.data(), kStripWidth, kStripHeight);
    auto cycle = [&](bool withInstance) {
        std::string error;
        std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(copy, &error);
        ASSERT_TRUE(library) << error;
        ASSERT_EQ(library->Initialise(), ffgl::kSuccess);
        ASSERT_NE(library->GetInfo(), nullptr);
        for (uint32_t i = 0; i < library->NumParameters(); ++i) ASSERT_NE(library->ParameterName(i), nullptr);
        if (withInstance) {
            StressInstance instance(*library, kStripWidth, kStripHeight);
            ASSERT_TRUE(instance.ok());
            EXPECT_EQ(instance.Frame(input, "reloaded library"), ffgl::kSuccess);
        }
        EXPECT_EQ(library->Deinitialise(), ffgl::kSuccess);
        library.reset();
        EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded after the unload";
    };
    for (bool withInstance : {false, true}) {
        const char* what = withInstance ? "library cycles with an instance and a frame" : "library cycles";
        Memory before, after;
        vqstress::HeapTrend trend;
        MeasuredRun(what, 10, withInstance ? 60 : 300, withInstance ? 1 : 0, [&](int) { cycle(withInstance); }, &before,
                    &after, &trend);
        EXPECT_EQ(after.glObjects, before.glObjects) << what;
        // With an instance, every reload compiles the programs afresh and the
        // heap keeps rising: by 1 to 2 KB a cycle alone, up to 18 KB a cycle
        // while another process compiles the same programs, less and less
        // over a long run (+138 KB over 140 cycles, 4 KB in the last ten).
        // None of it is lost: a heap profile of 10 and of 50 such cycles
        // leaves the same bytes behind at exit. An unloaded library owns
        // nothing it has not lost, so a live owner holds it: the driver. What
        // the plugin itself loses on a reload, LeakSanitizer reports in the
        // sanitizer run of this test (the program cache and target pool
        // lost 64 to 224 bytes on every load before they were fixed); here
        // the bound only catches losses of a whole frame's worth.
        EXPECT_LT(trend.GrowthPerCycle(), withInstance ? 65536.0 : 16.0) << what << ": heap bytes per cycle";
    }
    input.Release();
}

// The reload cycle's GL work without a library: the same effect built into
// this process, initialised, drawn once and cleaned up, so every program is
// compiled and deleted each cycle as after a reload. Its heap moves alike,
// which puts the reload growth above in the driver's compiles, not in what a
// loaded and unloaded library leaves behind.
TEST_F(Stress, TheReloadCompilesWithoutTheLibraryGrowAlike) {
    const std::vector<uint8_t> pixels = Picture(kStripWidth, kStripHeight, 0);
    InputTexture input = InputTexture::Create(pixels.data(), kStripWidth, kStripHeight);
    auto cycle = [&](int i) {
        Ovik_Quillorine effect;
        vqtest::DirectRun run(effect, kStripWidth, kStripHeight);
        ASSERT_TRUE(run.ready());
        EXPECT_EQ(run.Frame(input.descriptor(), i / 60.0), ffgl::kSuccess);
    };
    Memory before, after;
    vqstress::HeapTrend trend;
    MeasuredRun("the same compiles without the library", 10, 60, 1, cycle, &before, &after, &trend);
    EXPECT_EQ(after.glObjects, before.glObjects);
    EXPECT_LT(trend.GrowthPerCycle(), 65536.0) << "heap bytes per cycle";
    input.Release();
}

// ---- outputs that change size ----------------------------------------------

// A host's preview and its output: one instance whose viewport alternates every
// frame, with and without debris; then two instances of different sizes drawn
// in turn. The framebuffer stays small: the plugin works at the viewport's
// size, only the framebuffer's pixels are drawn.
TEST_F(Stress, AlternatingViewportsKeepObjectsAndMemoryFlat) {
    const PluginLibrary& plugin = vqtest::Plugin();
    const std::vector<uint8_t> pixels = Picture(64, 36, 0);
    InputTexture input = InputTexture::Create(pixels.data(), 64, 36);
    const int sizes[2][2] = {{1920, 1080}, {320, 180}};
    for (bool debris : {false, true}) {
        const char* what = debris ? "alternating viewports with debris" : "alternating viewports";
        StressInstance instance(plugin, 64, 36);
        ASSERT_TRUE(instance.ok());
        if (debris) {
            instance.Set("Scope", 1.0f);  // a person's outline breaks into pieces
            instance.Set("Material", 8.0f);
            instance.Set("Debris", 1.0f);
            // Debris draws the effect off screen at the render size; half
            // size keeps the run short and still changes the target's size
            // every frame.
            instance.Set("Render_Scale", 3.0f);
        }
        int frame = 0;
        auto cycle = [&](int) {
            for (const auto& size : sizes) {
                instance.SetViewport(size[0], size[1], true);
                plugin.SetTime(instance.instance(), frame++ / 30.0);
                EXPECT_EQ(instance.Frame(input, std::string(what) + " at " + std::to_string(size[0])), ffgl::kSuccess);
            }
        };
        Memory before, after;
        vqstress::HeapTrend trend;
        // With debris the heap settles within about 20 cycles (then level
        // for the 300 cycles tried); measure after that.
        MeasuredRun(what, debris ? 25 : 10, 30, 2, cycle, &before, &after, &trend);
        EXPECT_EQ(after.glObjects, before.glObjects) << what;
        EXPECT_LT(trend.GrowthPerCycle(), 64.0) << what << ": heap bytes per cycle";
        EXPECT_LT(after.resident - before.resident, 16ll << 20) << what << ": resident bytes";
    }
    {
        StressInstance preview(plugin, 64, 36), output(plugin, 64, 36);
        ASSERT_TRUE(preview.ok() && output.ok());
        preview.SetViewport(320, 180, true);
        output.SetViewport(1280, 720, true);
        output.Set("Render_Scale", 3.0f);  // 50 %: the pooled target and the blit
        int frame = 0;
        auto cycle = [&](int) {
            for (StressInstance* instance : {&preview, &output}) {
                plugin.SetTime(instance->instance(), frame++ / 30.0);
                EXPECT_EQ(instance->Frame(input, "interleaved instances"), ffgl::kSuccess);
            }
        };
        Memory before, after;
        vqstress::HeapTrend trend;
        MeasuredRun("two instances at different sizes, interleaved", 10, 30, 2, cycle, &before, &after, &trend);
        EXPECT_EQ(after.glObjects, before.glObjects);
        EXPECT_LT(trend.GrowthPerCycle(), 64.0) << "heap bytes per cycle";
    }
    input.Release();
}

// ---- a long run ------------------------------------------------------------

// Thousands of frames of a moving picture with parameters changed at random
// (a fixed seed) every few frames, each within its range, options by index.
TEST_F(Stress, SoakWithRandomParameterChanges) {
    const PluginLibrary& plugin = vqtest::Plugin();
    std::vector<InputTexture> pictures;
    for (int shift = 0; shift < 8; ++shift) {
        const std::vector<uint8_t> pixels = Picture(kStripWidth, kStripHeight, shift * 3);
        pictures.push_back(InputTexture::Create(pixels.data(), kStripWidth, kStripHeight));
    }
    const Memory start = Measure();
    constexpr int kFrames = 3000, kEvery = 4;
    {
        StressInstance instance(plugin, kStripWidth, kStripHeight);
        ASSERT_TRUE(instance.ok());
        std::mt19937 random(20261214u);
        const uint32_t count = plugin.NumParameters();
        for (int frame = 0; frame < kFrames && !HasFailure(); ++frame) {
            if (frame % kEvery == 0) {
                for (int change = 0; change < 2; ++change) {
                    const uint32_t index = random() % count;
                    const uint32_t elements = plugin.NumElements(index);
                    float value;
                    if (elements > 0 && elements != ffgl::kFail) {
                        value = float(random() % elements);
                    } else {
                        const ffglhost::RangeResult range = plugin.GetRange(index);
                        value = range.min + (range.max - range.min) * float(random() % 1001) / 1000.0f;
                    }
                    ASSERT_EQ(plugin.SetParameter(instance.instance(), index, value), ffgl::kSuccess);
                }
            }
            plugin.SetTime(instance.instance(), frame / 60.0);
            const InputTexture& picture = pictures[size_t(frame / 3) % pictures.size()];
            ASSERT_EQ(instance.Frame(picture, "soak frame " + std::to_string(frame)), ffgl::kSuccess);
        }
    }
    const Memory end = Measure();
    vqstress::HeapTrend none;
    Report("soak with random parameters", 1, kFrames, start, end, none);
    EXPECT_EQ(end.glObjects, start.glObjects) << "left behind by the instance";
    for (InputTexture& picture : pictures) picture.Release();
}

// ---- several render threads ------------------------------------------------

// A host with two outputs, each drawn on a render thread of its own with its
// own context. Instances come and go on both at once, so the pooled target,
// the shared programs and the perf-log switch (read at every instance's
// first frame; the log is on) are used from both threads together. Each
// thread's pictures match the same run on one thread; the ThreadSanitizer
// run of this suite (scripts/tsan.sh) reports any race.
TEST_F(Stress, TwoRenderThreadsWithContextsOfTheirOwn) {
    vqtest::ScopedEnvironment perf("FX_PERF", "1");
    const PluginLibrary& plugin = vqtest::Plugin();
    const std::vector<uint8_t> pixels = Picture(64, 36, 0);
    constexpr int kCycles = 12, kFrames = 6;
    // One output's life: instances made and dropped, drawn at half size
    // through the pooled target.
    auto output = [&](const char* what, std::vector<float>* last) {
        InputTexture input = InputTexture::Create(pixels.data(), 64, 36);
        // Holds the programs, so the cycles do not compile them again.
        StressInstance holder(plugin, 64, 36);
        for (int cycle = 0; cycle < kCycles && !::testing::Test::HasFailure(); ++cycle) {
            StressInstance instance(plugin, 64, 36);
            ASSERT_TRUE(instance.ok()) << what;
            instance.Set("Render_Scale", 3.0f);
            for (int frame = 0; frame < kFrames; ++frame) {
                plugin.SetTime(instance.instance(), frame / 30.0);
                ASSERT_EQ(instance.Frame(input, what), ffgl::kSuccess);
            }
            *last = instance.lastOutput();
        }
        input.Release();
    };
    std::vector<float> reference;
    output("one thread", &reference);

    std::vector<float> pictures[2];
    const char* const names[2] = {"render thread 1", "render thread 2"};
    auto renderThread = [&](int index) {
        std::string error;
        std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
        ASSERT_TRUE(context && context->MakeCurrent()) << error;
        output(names[index], &pictures[index]);
        ffglhost::GLContext::ClearCurrent();
    };
    std::thread first(renderThread, 0), second(renderThread, 1);
    first.join();
    second.join();
    vqtest::SharedContext();
    for (int index = 0; index < 2; ++index) EXPECT_TRUE(pictures[index] == reference) << names[index];
}

// A host that sends beat info from its audio thread, and time and parameter
// values from a control thread, with no GL context, every millisecond while
// frames render on the render thread. Every call answers, every frame is
// checked, and the ThreadSanitizer run (scripts/tsan.sh) reports any value
// written and read across the threads without an atomic.
TEST_F(Stress, HostValuesFromAnotherThreadWhileFramesRender) {
    const PluginLibrary& plugin = vqtest::Plugin();
    const std::vector<uint8_t> pixels = Picture(64, 36, 0);
    InputTexture input = InputTexture::Create(pixels.data(), 64, 36);
    StressInstance instance(plugin, 64, 36);
    ASSERT_TRUE(instance.ok());
    const int amp = ffglhost::ParameterIndex(plugin, "Amp");
    const int motion = ffglhost::ParameterIndex(plugin, "Motion");
    ASSERT_GE(amp, 0);
    ASSERT_GE(motion, 0);
    std::atomic<bool> rendering{true};
    std::atomic<int> refused{0};
    std::thread sender([&] {
        for (int call = 0; rendering.load(); ++call) {
            const float phase = float(call % 100) / 100.0f;
            if (plugin.SetBeatInfo(instance.instance(), 120.0f + float(call % 7), phase) != ffgl::kSuccess) ++refused;
            if (plugin.SetTime(instance.instance(), call / 1000.0) != ffgl::kSuccess) ++refused;
            if (plugin.SetParameter(instance.instance(), uint32_t(call % 2 ? amp : motion), phase) != ffgl::kSuccess)
                ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int frame = 0; frame < 60 && !HasFailure(); ++frame) ASSERT_EQ(instance.Frame(input, "beat thread"), ffgl::kSuccess);
    rendering = false;
    sender.join();
    EXPECT_EQ(refused.load(), 0);
    input.Release();
}

// Hosts that scan their plugins on several threads ask identity questions
// at once before code 34. Each round starts without a prototype (code 2
// drops it), so every round makes one while four threads ask.
TEST_F(Stress, IdentityQuestionsFromSeveralThreadsBeforeInitialise) {
    const PluginLibrary& plugin = vqtest::Plugin();
    const uint32_t count = plugin.NumParameters();
    const std::string firstName = plugin.ParameterName(0);
    constexpr int kRounds = 100, kThreads = 4;
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        ASSERT_EQ(plugin.Deinitialise(), ffgl::kSuccess);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                EXPECT_EQ(plugin.NumParameters(), count);
                const char* name = plugin.ParameterName(0);
                EXPECT_TRUE(name && firstName == name);
                EXPECT_NE(plugin.ParameterType(count - 1), ffgl::kFail);
            });
        for (std::thread& thread : threads) thread.join();
    }
}

}  // namespace
