/*
 * Runs one plugin instance against its own framebuffer, from creation through frames to teardown.
 * The constructor makes the framebuffer first and instantiates only if that worked, so a null
 * instance marks either failure. Instantiating, resizing, drawing and ending each bind the
 * framebuffer around the host call and unbind it afterwards. Frames use the stored viewport size,
 * which may differ from the framebuffer's.
 */
#include "host/core/PluginSession.h"

#include <algorithm>

#include "host/core/GL.h"

namespace ffglhost {
namespace {

// Negative sizes become 0 before the unsigned cast; -1 would otherwise turn into 4294967295.
FFGLViewportStruct Viewport(int width, int height) {
    FFGLViewportStruct viewport{};
    viewport.width = static_cast<FFUInt32>(std::max(0, width));
    viewport.height = static_cast<FFUInt32>(std::max(0, height));
    return viewport;
}

}  // namespace

// Null names are skipped, and the lowest index wins when two parameters share a name.
int ParameterIndex(const PluginLibrary& plugin, const std::string& name) {
    for (uint32_t i = 0; i < plugin.NumParameters(); ++i) {
        const char* candidate = plugin.ParameterName(i);
        if (candidate && name == candidate)
            return static_cast<int>(i);
    }
    return -1;
}

PluginSession::PluginSession(const PluginLibrary& plugin, const SessionSetup& setup)
    : host_(plugin, setup.host),
      target_(HostFramebuffer::Create(setup.width, setup.height, &error_, setup.format)),
      viewportWidth_(setup.viewportWidth < 0 ? setup.width : setup.viewportWidth),
      viewportHeight_(setup.viewportHeight < 0 ? setup.height : setup.viewportHeight) {
    if (!target_.valid())
        return;
    target_.Bind();
    instance_ = host_.Instantiate(Viewport(viewportWidth_, viewportHeight_));
    HostFramebuffer::Unbind();
    if (!instance_)
        error_ = "the plugin refused to instantiate at " + std::to_string(viewportWidth_) + "x" +
                 std::to_string(viewportHeight_);
}

PluginSession::~PluginSession() {
    End();
}

uint32_t PluginSession::Set(const std::string& name, float value) {
    const int index = ParameterIndex(plugin(), name);
    return index < 0 ? ffgl::kFail : plugin().SetParameter(instance_, static_cast<uint32_t>(index), value);
}

uint32_t PluginSession::SetTime(double seconds) {
    return plugin().SetTime(instance_, seconds);
}

uint32_t PluginSession::SetViewport(int width, int height, bool resize) {
    viewportWidth_ = width;
    viewportHeight_ = height;
    // Without resize only the stored size changes, and the next Frame draws with it while the
    // instance keeps its old one.
    if (!resize)
        return ffgl::kSuccess;
    target_.Bind();
    const uint32_t result = host_.Resize(instance_, Viewport(width, height));
    HostFramebuffer::Unbind();
    return result;
}

uint32_t PluginSession::Frame(const std::vector<FFGLTextureStruct>& inputs) {
    if (!clearedAhead_)
        target_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // An early clear counts for one frame only, so the frame after it clears again.
    clearedAhead_ = false;
    target_.Bind();
    // With a 1920x1080 framebuffer and a 960x540 viewport, drawing maps to the lower left quarter.
    if (viewportWidth_ != target_.width() || viewportHeight_ != target_.height())
        glViewport(0, 0, viewportWidth_, viewportHeight_);
    const uint32_t result = host_.Process(instance_, inputs, target_.fbo());
    HostFramebuffer::Unbind();
    return result;
}

void PluginSession::ClearForNextFrame() {
    target_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    glFlush();
    clearedAhead_ = true;
}

uint32_t PluginSession::End() {
    uint32_t result = ffgl::kSuccess;
    if (instance_) {
        target_.Bind();
        result = host_.Deinstantiate(instance_);
        HostFramebuffer::Unbind();
        // Nulling the instance keeps the destructor from deinstantiating again after an explicit
        // End.
        instance_ = nullptr;
    }
    target_.Release();
    return result;
}

std::vector<std::string> PluginSession::TakeViolations() {
    std::vector<std::string> taken = host_.violations();
    host_.clearViolations();
    return taken;
}

}  // namespace ffglhost
