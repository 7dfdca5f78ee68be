// A steady frame allocates nothing, in every setting: an allocation in the
// frame is a lock and a page fault waiting to happen in a host's render
// thread, and its time hides in the noise of a benchmark. A count is exact,
// so it is a test; the frame's time stays in the benchmarks. Its own process:
// operator new is replaced here, and the plugin takes it from this
// executable, so every allocation of the plugin's C++ counts (the driver's
// own, made with malloc, do not).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "GLTestSupport.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "host/media/DemoClip.h"

// Every form of new and delete is replaced, over malloc and free: a
// sanitizer brings its own, and memory from one of its forms freed by one of
// ours would be a mismatch it reports (the driver's LLVM uses several).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::atomic<long long> gAllocations{0};

namespace {

void* Allocate(std::size_t size, std::size_t alignment = 0) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    if (alignment > alignof(std::max_align_t)) size = (size + alignment - 1) / alignment * alignment;
    return alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, size) : std::malloc(size);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = Allocate(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace vqtest {
namespace {

using Settings = std::vector<std::pair<const char*, float>>;

struct Case {
    const char* what;
    Settings settings;
    int viewportWidth = 160, viewportHeight = 90;  // larger than the framebuffer: a large output
};

// Steady frames of `c` after a warm-up that compiles, makes and fills
// everything: the allocations the plugin made in them.
long long AllocationsPerSteadyFrames(const Case& c, int frames) {
    SharedContext();
    ffglhost::PluginLibrary& plugin = Plugin();
    const int width = 160, height = 90;
    const std::vector<uint8_t> pixels = ffglhost::RenderDemoFrame(width, height, 1.0);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), width, height);
    ffglhost::HostFramebuffer output = ffglhost::HostFramebuffer::Create(width, height);
    const FFInstanceID instance =
        plugin.InstantiateGL({0, 0, uint32_t(c.viewportWidth), uint32_t(c.viewportHeight)});
    EXPECT_NE(instance, FFInstanceID(0)) << c.what;
    for (const auto& [name, value] : c.settings)
        for (uint32_t i = 0; i < plugin.NumParameters(); ++i)
            if (std::string(plugin.ParameterName(i)) == name) plugin.SetParameter(instance, i, value);
    FFGLTextureStruct descriptor = input.descriptor();
    FFGLTextureStruct* inputs[] = {&descriptor};
    const ProcessOpenGLStruct frame{1, inputs, output.fbo()};
    double t = 1.0;
    long long counted = 0;
    for (int k = 0; k < 10 + frames; ++k) {
        output.Bind();
        glViewport(0, 0, c.viewportWidth, c.viewportHeight);
        plugin.SetTime(instance, t += 1.0 / 30.0);
        const long long before = gAllocations.load();
        EXPECT_EQ(plugin.ProcessOpenGL(instance, frame), ffgl::kSuccess) << c.what;
        if (k >= 10) counted += gAllocations.load() - before;
        ffglhost::HostFramebuffer::Unbind();
    }
    plugin.DeinstantiateGL(instance);
    output.Release();
    input.Release();
    return counted;
}

TEST(FrameAllocations, NoneInASteadyFrameOfAnySetting) {
    std::vector<Case> cases = {
        {"defaults", {}},
        {"person with motion reveal", {{"Scope", 1.0f}, {"Motion_Mode", 1.0f}, {"Motion", 1.0f}}},
        {"luma key", {{"Scope", 1.0f}, {"Mask_Source", 1.0f}}},
        {"render scale 50%", {{"Render_Scale", 3.0f}}},
        {"person with reveal at 50%", {{"Scope", 1.0f}, {"Motion_Mode", 1.0f}, {"Render_Scale", 3.0f}}},
        {"3D studio", {{"Studio_3D", 1.0f}, {"Volume_3D", 0.6f}}},
        {"inertia 0", {{"Inertia", 0.0f}}},
        {"inertia 2", {{"Inertia", 2.0f}}},
        // Above 4 M scaled pixels the inertia low-pass runs at field size.
        {"inertia low-pass at 2880 x 1620", {}, 2880, 1620},
    };
    // Debris with each material the plugin offers: each draws its own shape.
    ffglhost::PluginLibrary& plugin = Plugin();
    std::vector<std::string> materials;
    for (uint32_t i = 0; i < plugin.NumParameters(); ++i)
        if (std::string(plugin.ParameterName(i)) == "Material")
            for (uint32_t m = 1; m < plugin.NumElements(i); ++m) materials.push_back(plugin.ElementName(i, m));
    ASSERT_GE(materials.size(), 11u);
    for (size_t m = 0; m < materials.size(); ++m)
        cases.push_back({materials[m].c_str(), {{"Scope", 1.0f}, {"Debris", 1.0f}, {"Material", float(m + 1)}}});
    for (const Case& c : cases) EXPECT_EQ(AllocationsPerSteadyFrames(c, c.viewportWidth > 160 ? 3 : 10), 0) << c.what;
}

}  // namespace
}  // namespace vqtest
