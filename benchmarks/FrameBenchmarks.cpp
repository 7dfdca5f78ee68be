// What adding the effect costs (instantiation and the first frames after it),
// and whole frames of the plugin with its defaults, with glFinish so the GPU
// work is counted, not just its submission; and the plugin's own CPU time
// and heap allocations per frame, meaningful under Mesa's no-op driver
// (GALLIUM_NOOP=1), which executes no GPU work. scripts/benchmarks.sh runs
// them with repetitions and writes the figures into docs/benchmarks.md.
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/media/DemoClip.h"
#include "host/core/GLContext.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "host/core/PluginLibrary.h"

// Every heap allocation of the process, the plugin's included (it takes
// operator new from this executable). GCC cannot see that the replaced new
// and delete pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::atomic<long long> gAllocations{0};

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Host {
    std::unique_ptr<ffglhost::GLContext> context;
    std::unique_ptr<ffglhost::PluginLibrary> plugin;
};

Host& SharedHost() {
    static Host host = [] {
        setenv("FX_DEMO_CLOCK", "1", 0);
        // Mesa keeps compiled shaders on disk; a first instance must pay the
        // real compile.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        Host h;
        std::string error;
        h.context = ffglhost::GLContext::Create(&error);
        if (!h.context || !h.context->MakeCurrent()) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            std::exit(1);
        }
        // VQ_BENCH_PLUGIN measures another build of the plugin, for before and after.
        const char* path = std::getenv("VQ_BENCH_PLUGIN");
        h.plugin = ffglhost::PluginLibrary::Load(path ? path : VQ_PLUGIN_PATH, &error);
        if (!h.plugin) {
            std::fprintf(stderr, "cannot load the plugin: %s\n", error.c_str());
            std::exit(1);
        }
        return h;
    }();
    return host;
}

// A frame of the demo clip as the input and a bound host framebuffer of the
// same size, released when the benchmark ends.
struct HostFrame {
    HostFrame(int width, int height)
        : input(ffglhost::InputTexture::Create(ffglhost::RenderDemoFrame(width, height, 1.0).data(), width, height)),
          output(ffglhost::HostFramebuffer::Create(width, height)),
          descriptor(input.descriptor()) {
        output.Bind();
    }
    ~HostFrame() {
        ffglhost::HostFramebuffer::Unbind();
        output.Release();
        input.Release();
    }
    ProcessOpenGLStruct Process() { return {1, inputs, output.fbo()}; }

    ffglhost::InputTexture input;
    ffglhost::HostFramebuffer output;
    FFGLTextureStruct descriptor;
    FFGLTextureStruct* inputs[1] = {&descriptor};
};

// The pass table's settings: 0 the defaults, 1 a person with motion reveal,
// 2 Light debris.
void ApplySetting(Host& host, FFInstanceID instance, int setting) {
    auto set = [&](const char* name, float value) {
        for (uint32_t i = 0; i < host.plugin->NumParameters(); ++i)
            if (std::string(host.plugin->ParameterName(i)) == name) host.plugin->SetParameter(instance, i, value);
    };
    if (setting >= 1) set("Scope", 1.0f);
    if (setting == 1) set("Motion_Mode", 1.0f);
    if (setting == 2) {
        set("Material", 8.0f);  // Light
        set("Debris", 1.0f);
    }
}

// What dropping the effect on a layer costs, at 1920 x 1080: instantiation,
// and instantiation to the first finished frame (glFinish), for the first
// instance a context sees, for a second one while the first lives, and for
// one added after the last was removed. The programs are shared by the
// instances of a context and go with the last of them, so the third pays the
// first one's hitch again; a second instance reuses them. Each repetition
// has a context of its own, so its first instance is a first one; Mesa's
// shader cache is off.
struct Hitch {
    double instantiateMs = 0.0, firstFrameMs = 0.0;
};

Hitch AddInstance(Host& host, const ProcessOpenGLStruct& frame, FFInstanceID* instance) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    Hitch hitch;
    const Clock::time_point start = Clock::now();
    *instance = host.plugin->InstantiateGL({0, 0, 1920, 1080});
    glFinish();
    hitch.instantiateMs = since(start);
    if (!*instance) return hitch;
    host.plugin->SetTime(*instance, 1.0);
    if (host.plugin->ProcessOpenGL(*instance, frame) != ffgl::kSuccess) {
        host.plugin->DeinstantiateGL(*instance);
        *instance = nullptr;
        return hitch;
    }
    glFinish();
    hitch.firstFrameMs = since(start);
    return hitch;
}

void BM_Hitch(benchmark::State& state) {
    Host& host = SharedHost();
    Hitch first, second, again;
    bool failed = false;
    for (auto _ : state) {
        std::string error;
        std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
        if (!context || !context->MakeCurrent()) {
            state.SkipWithError(("no GL context: " + error).c_str());
            break;
        }
        {
            HostFrame hostFrame(1920, 1080);
            const ProcessOpenGLStruct frame = hostFrame.Process();
            FFInstanceID a = nullptr, b = nullptr, c = nullptr;
            first = AddInstance(host, frame, &a);
            second = AddInstance(host, frame, &b);
            if (b) host.plugin->DeinstantiateGL(b);
            if (a) host.plugin->DeinstantiateGL(a);
            again = AddInstance(host, frame, &c);
            if (c) host.plugin->DeinstantiateGL(c);
            failed = !a || !b || !c;
        }
        context.reset();
        host.context->MakeCurrent();
        if (failed) {
            state.SkipWithError("instantiation or first frame failed");
            break;
        }
    }
    // Per repetition (one iteration each): the script takes medians and spreads.
    state.counters["first_instantiate_ms"] = first.instantiateMs;
    state.counters["first_frame_ms"] = first.firstFrameMs;
    state.counters["second_instantiate_ms"] = second.instantiateMs;
    state.counters["second_frame_ms"] = second.firstFrameMs;
    state.counters["again_instantiate_ms"] = again.instantiateMs;
    state.counters["again_frame_ms"] = again.firstFrameMs;
}
BENCHMARK(BM_Hitch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a VJ sees when dropping the effect on a clip: from the instantiation
// (every program compiled, Mesa's shader cache off) to the first finished
// frame, and the longest of the first ten frames (programs of optional
// passes compile on their first frame, llvmpipe builds its shader variants
// on first use). Settings as the pass table's.
bool HasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))), name) == 0) return true;
    return false;
}

void BM_FirstFrames(benchmark::State& state) {
    Host& host = SharedHost();
    const int width = int(state.range(0)), height = int(state.range(1)), setting = int(state.range(2));
    HostFrame hostFrame(width, height);
    const ProcessOpenGLStruct frame = hostFrame.Process();
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    double first = 0.0, worst = 0.0, later = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        FFInstanceID instance = host.plugin->InstantiateGL({0, 0, uint32_t(width), uint32_t(height)});
        if (!instance) {
            state.SkipWithError("instantiation failed");
            break;
        }
        ApplySetting(host, instance, setting);
        double longest = 0.0, t = 1.0;
        for (int k = 0; k < 10; ++k) {
            const Clock::time_point frameStart = Clock::now();
            host.plugin->SetTime(instance, t += 1.0 / 60.0);
            if (host.plugin->ProcessOpenGL(instance, frame) != ffgl::kSuccess) state.SkipWithError("frame failed");
            glFinish();
            if (k == 0) first += ms(start);
            longest = std::max(longest, ms(frameStart));
            if (k == 9) later += ms(frameStart);
        }
        worst += longest;
        state.PauseTiming();
        host.plugin->DeinstantiateGL(instance);
        state.ResumeTiming();
    }
    const double n = double(std::max<int64_t>(1, state.iterations()));
    // The plugin starts its programs together and asks for each only when all
    // are started; a driver with this extension (or one that defers the work
    // anyway) builds them side by side, so the first frame depends on it.
    state.counters["parallel_compile"] = HasExtension("GL_KHR_parallel_shader_compile") ? 1.0 : 0.0;
    state.counters["first_ms"] = first / n;
    state.counters["worst10_ms"] = worst / n;
    state.counters["tenth_ms"] = later / n;
}
BENCHMARK(BM_FirstFrames)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->Iterations(1)  // one instantiation a repetition: --benchmark_repetitions gives the spread
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One whole frame with the defaults on a frame of the demo clip.
void BM_Frame(benchmark::State& state) {
    Host& host = SharedHost();
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::vector<uint8_t> pixels = ffglhost::RenderDemoFrame(width, height, 1.0);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), width, height);
    ffglhost::HostFramebuffer output = ffglhost::HostFramebuffer::Create(width, height);
    output.Bind();
    FFInstanceID instance = host.plugin->InstantiateGL({0, 0, uint32_t(width), uint32_t(height)});
    FFGLTextureStruct descriptor = input.descriptor();
    FFGLTextureStruct* inputs[] = {&descriptor};
    const ProcessOpenGLStruct frame{1, inputs, output.fbo()};
    double t = 1.0;
    for (auto _ : state) {
        host.plugin->SetTime(instance, t);
        t += 1.0 / 60.0;
        if (host.plugin->ProcessOpenGL(instance, frame) != ffgl::kSuccess) state.SkipWithError("frame failed");
        glFinish();
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(double(width) * height * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    host.plugin->DeinstantiateGL(instance);
    ffglhost::HostFramebuffer::Unbind();
    output.Release();
    input.Release();
}
BENCHMARK(BM_Frame)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)->UseRealTime();

// The plugin's CPU side of a steady-state frame: run under GALLIUM_NOOP=1
// the GPU does nothing and the time is the plugin's calls alone. Settings
// as the pass table's: defaults, a person with motion reveal, Light debris.
void BM_FrameCpu(benchmark::State& state) {
    Host& host = SharedHost();
    const int width = int(state.range(0)), height = int(state.range(1)), setting = int(state.range(2));
    HostFrame hostFrame(width, height);
    FFInstanceID instance = host.plugin->InstantiateGL({0, 0, uint32_t(width), uint32_t(height)});
    ApplySetting(host, instance, setting);
    const ProcessOpenGLStruct frame = hostFrame.Process();
    double t = 1.0;
    for (int k = 0; k < 10; ++k) {  // allocation, compiles and warm-up
        host.plugin->SetTime(instance, t += 1.0 / 60.0);
        host.plugin->ProcessOpenGL(instance, frame);
    }
    glFinish();
    const long long before = gAllocations.load();
    for (auto _ : state) {
        host.plugin->SetTime(instance, t += 1.0 / 60.0);
        if (host.plugin->ProcessOpenGL(instance, frame) != ffgl::kSuccess) state.SkipWithError("frame failed");
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(double(gAllocations.load() - before) / double(std::max<int64_t>(1, state.iterations())));
    state.SetLabel(std::getenv("GALLIUM_NOOP") ? "no-op driver" : "GPU work included: set GALLIUM_NOOP=1");
    host.plugin->DeinstantiateGL(instance);
}
BENCHMARK(BM_FrameCpu)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
