// Windows hands a new context the handle of one that is gone: HGLRC values
// are recycled. Here the plugin's context query is interposed so that the
// second context answers with the first one's key, as after such a reuse,
// and the first context's instance is left behind as a host leaks it when
// its context dies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "host/core/CheckedHost.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"

namespace {

std::atomic<void*> gRecycledFrom{nullptr};
std::atomic<void*> gRecycledTo{nullptr};

}  // namespace

// The plugin looks the query up with dlsym(RTLD_DEFAULT), which finds this
// executable's export before EGL's own.
extern "C" __attribute__((visibility("default"))) void* eglGetCurrentContext() {
    using Query = void* (*)();
    static const Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "eglGetCurrentContext"));
    void* context = real ? real() : nullptr;
    if (context && context == gRecycledFrom.load()) return gRecycledTo.load();
    return context;
}

namespace {

using ffglhost::CheckedHost;
using ffglhost::HostFramebuffer;
using ffglhost::InputTexture;

constexpr int kSize = 32;

// The effect at half size, so its picture goes through a pooled target.
std::vector<uint8_t> DrawOnce(CheckedHost& host, FFInstanceID* instance) {
    const ffglhost::PluginLibrary& plugin = host.library();
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 4 == 3 ? 255 : (i * 37) % 251);
    InputTexture input = InputTexture::Create(pixels.data(), kSize, kSize);
    HostFramebuffer output = HostFramebuffer::Create(kSize, kSize);
    output.Bind();
    *instance = host.Instantiate({0, 0, kSize, kSize});
    std::vector<uint8_t> picture;
    if (*instance) {
        for (uint32_t i = 0; i < plugin.NumParameters(); ++i)
            if (std::string(plugin.ParameterName(i)) == "Render_Scale") plugin.SetParameter(*instance, i, 3.0f);
        plugin.SetTime(*instance, 0.5);
        EXPECT_EQ(host.Process(*instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
        picture = output.ReadPixels();
    }
    HostFramebuffer::Unbind();
    output.Release();
    input.Release();
    return picture;
}

TEST(RecycledContextKeys, TheNextContextDoesNotTakeTheGoneOnesPooledTargets) {
    ffglhost::GLContext& gone = vqtest::SharedContext();
    CheckedHost host(vqtest::Plugin());
    FFInstanceID left = nullptr;
    const std::vector<uint8_t> expected = DrawOnce(host, &left);
    ASSERT_NE(left, nullptr);

    ffglhost::GLContext& next = vqtest::SecondContext();
    ASSERT_TRUE(next.MakeCurrent());
    gRecycledTo = gone.nativeHandle();
    gRecycledFrom = next.nativeHandle();
    FFInstanceID fresh = nullptr;
    const std::vector<uint8_t> picture = DrawOnce(host, &fresh);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(picture == expected) << "the pooled target of the gone context was drawn through";
    EXPECT_EQ(host.Deinstantiate(fresh), ffgl::kSuccess);
    gRecycledFrom = nullptr;

    vqtest::SharedContext();
    EXPECT_EQ(host.Deinstantiate(left), ffgl::kSuccess);
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
}

}  // namespace
