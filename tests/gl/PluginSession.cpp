/*
 * Runs a plugin for one test on the shared GL context. The context is made before the base session
 * starts; each Render then sends the time, processes the frame and reads the picture back, and the
 * destructor turns the violations gathered on the way into test failures.
 */
#include "PluginSession.h"

#include <gtest/gtest.h>

#include "GLTestSupport.h"

namespace vqtest {
namespace {

ffglhost::SessionSetup Setup(int width, int height) {
    ffglhost::SessionSetup setup;
    setup.width = width;
    setup.height = height;
    return setup;
}

// The context comes first: the session makes its framebuffer as it starts.
ffglhost::PluginLibrary& OnSharedContext(ffglhost::PluginLibrary& plugin) {
    SharedContext();
    return plugin;
}

}  // namespace

int ParamIndex(const std::string& name) { return ffglhost::ParameterIndex(Plugin(), name); }

PluginSession::PluginSession(int width, int height) : PluginSession(Plugin(), width, height) {}

PluginSession::PluginSession(ffglhost::PluginLibrary& plugin, int width, int height)
    : ffglhost::PluginSession(OnSharedContext(plugin), Setup(width, height)) {}

PluginSession::~PluginSession() {
    // Ending the session before the loop lets violations raised by the shutdown itself be reported
    // as well.
    End();
    for (const std::string& violation : violations()) ADD_FAILURE() << violation;
}

void PluginSession::Set(const std::string& name, float value) {
    ASSERT_GE(ffglhost::ParameterIndex(plugin(), name), 0) << "no parameter " << name;
    ASSERT_EQ(ffglhost::PluginSession::Set(name, value), ffgl::kSuccess) << name;
}

std::vector<uint8_t> PluginSession::Render(const ffglhost::InputTexture& input, double seconds, uint32_t* result) {
    return Render(input.descriptor(), seconds, result);
}

std::vector<uint8_t> PluginSession::Render(const FFGLTextureStruct& input, double seconds, uint32_t* result) {
    SetTime(seconds);
    // The time must be set before the frame it applies to. The picture is read back whatever the
    // plugin answers, so a caller that cares about failure passes `result`.
    const uint32_t answer = Frame({input});
    if (result) *result = answer;
    return ReadPixels();
}

}  // namespace vqtest
