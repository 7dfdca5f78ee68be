// Instantiation and whole frames of the plugin with its defaults, with
// glFinish so the GPU work is counted, not just its submission.
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/DemoClip.h"
#include "host/GLContext.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"
#include "host/PluginLibrary.h"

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
        h.plugin = ffglhost::PluginLibrary::Load(VQ_PLUGIN_PATH, &error);
        if (!h.plugin) {
            std::fprintf(stderr, "cannot load the plugin: %s\n", error.c_str());
            std::exit(1);
        }
        return h;
    }();
    return host;
}

// First instance in a context: every program is compiled.
void BM_InstantiateFirst(benchmark::State& state) {
    Host& host = SharedHost();
    for (auto _ : state) {
        FFInstanceID instance = host.plugin->InstantiateGL({0, 0, 1920, 1080});
        glFinish();
        state.PauseTiming();
        if (!instance) state.SkipWithError("instantiation failed");
        host.plugin->DeinstantiateGL(instance);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstantiateFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second instance while the first is alive: the programs are shared.
void BM_InstantiateSecond(benchmark::State& state) {
    Host& host = SharedHost();
    FFInstanceID first = host.plugin->InstantiateGL({0, 0, 1920, 1080});
    for (auto _ : state) {
        FFInstanceID second = host.plugin->InstantiateGL({0, 0, 1920, 1080});
        glFinish();
        state.PauseTiming();
        if (!second) state.SkipWithError("instantiation failed");
        host.plugin->DeinstantiateGL(second);
        state.ResumeTiming();
    }
    host.plugin->DeinstantiateGL(first);
}
BENCHMARK(BM_InstantiateSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace

BENCHMARK_MAIN();
