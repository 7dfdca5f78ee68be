#include "PluginSession.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GLTestSupport.h"

namespace vqtest {

int ParamIndex(const std::string& name) { return ParamIndex(Plugin(), name); }

int ParamIndex(ffglhost::PluginLibrary& plugin, const std::string& name) {
    for (uint32_t i = 0; i < plugin.NumParameters(); ++i) {
        const char* candidate = plugin.ParameterName(i);
        if (candidate && name == candidate) return int(i);
    }
    return -1;
}

PluginSession::PluginSession(int width, int height) : PluginSession(Plugin(), width, height) {}

PluginSession::PluginSession(ffglhost::PluginLibrary& plugin, int width, int height)
    : width_(width),
      height_(height),
      plugin_(plugin),
      host_(plugin),
      output_(ffglhost::HostFramebuffer::Create(width, height)) {
    SharedContext();
    output_.Bind();
    instance_ = host_.Instantiate({0, 0, uint32_t(width), uint32_t(height)});
    ffglhost::HostFramebuffer::Unbind();
}

PluginSession::~PluginSession() {
    if (instance_) {
        output_.Bind();
        host_.Deinstantiate(instance_);
        ffglhost::HostFramebuffer::Unbind();
    }
    output_.Release();
    for (const std::string& violation : host_.violations()) ADD_FAILURE() << violation;
}

void PluginSession::Set(const std::string& name, float value) {
    const int index = ParamIndex(plugin_, name);
    ASSERT_GE(index, 0) << "no parameter " << name;
    ASSERT_EQ(plugin_.SetParameter(instance_, uint32_t(index), value), ffgl::kSuccess);
}

std::vector<uint8_t> PluginSession::Render(const ffglhost::InputTexture& input, double seconds, uint32_t* result) {
    return Render(input.descriptor(), seconds, result);
}

std::vector<uint8_t> PluginSession::Render(const FFGLTextureStruct& input, double seconds, uint32_t* result) {
    plugin_.SetTime(instance_, seconds);
    output_.Bind();
    output_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    const uint32_t answer = host_.Process(instance_, {input}, output_.fbo());
    if (result) *result = answer;
    std::vector<uint8_t> pixels = output_.ReadPixels();
    ffglhost::HostFramebuffer::Unbind();
    return pixels;
}

}  // namespace vqtest
