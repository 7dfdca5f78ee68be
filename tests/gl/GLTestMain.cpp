/*
 * Owns the GL contexts and the plugin library that the tests share, and starts the test program.
 * Each object is made on first request and kept until the process ends, and a failure to make one
 * aborts the run, so callers receive references they need not check. main creates the shared
 * context first and then loads the GL entry points, which need a current context.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "GLTestSupport.h"
#include "plugin/GLLoader.h"

namespace vqtest {

namespace {

std::unique_ptr<ffglhost::GLContext> gContext;
std::unique_ptr<ffglhost::GLContext> gSecond;
// Declared after both contexts, so at exit it is destroyed before them.
std::unique_ptr<ffglhost::PluginLibrary> gPlugin;

std::unique_ptr<ffglhost::GLContext> MakeContext() {
    std::string error;
    auto context = ffglhost::GLContext::Create(&error);
    if (!context) {
        std::fprintf(stderr, "cannot create a headless GL context: %s\n", error.c_str());
        std::abort();
    }
    return context;
}

}  // namespace

ffglhost::GLContext& SharedContext() {
    if (!gContext) gContext = MakeContext();
    // A test may have made another context current since the last call, so this is checked on
    // every request and not only at creation.
    if (!gContext->IsCurrent()) gContext->MakeCurrent();
    return *gContext;
}

ffglhost::GLContext& SecondContext() {
    if (!gSecond) gSecond = MakeContext();
    return *gSecond;
}

ffglhost::PluginLibrary& Plugin() {
    if (!gPlugin) {
        std::string error;
        gPlugin = ffglhost::PluginLibrary::Load(VQ_PLUGIN_PATH, &error);
        if (!gPlugin) {
            std::fprintf(stderr, "cannot load %s: %s\n", VQ_PLUGIN_PATH, error.c_str());
            std::abort();
        }
    }
    return *gPlugin;
}

std::string ArtifactPath(const std::string& fileName) {
    std::filesystem::create_directories(VQ_ARTIFACT_DIR);
    return std::string(VQ_ARTIFACT_DIR) + "/" + fileName;
}

std::vector<uint8_t> SolidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Widening to size_t before multiplying keeps the product out of int. A 16 × 16 picture takes
    // 16 * 16 * 4 = 1024 bytes.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

}  // namespace vqtest

int main(int argc, char** argv) {
    // Renders must repeat exactly: the clock follows the host's time.
    setenv("FX_DEMO_CLOCK", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests runs none of them, so it returns before a context is created and also
    // works where none can be made.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    vqtest::SharedContext();
    // The tests drive our GL helpers directly too, through their own loader.
    if (!plugin::EnsureGLEntryPointsLoaded()) {
        std::fprintf(stderr, "GL entry points could not be loaded\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
