/*
 * Owns three sampler objects and picks how a host texture is read. Two get fixed filters and edge
 * clamping in Create; the third is rewritten by ForHostTexture whenever a texture's minifying
 * filter uses mipmaps, so it carries the settings of the latest such texture. Create must have
 * succeeded before ForHostTexture, which writes to that third sampler.
 */
#include "sdk/Samplers.h"

#include <GL/glew.h>

#include <utility>

#include "sdk/GLErrors.h"

namespace ffglex {

namespace {

void SetFilterAndWrap(GLuint sampler, GLint minFilter, GLint magFilter, GLint wrapS, GLint wrapT) {
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrapS);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrapT);
}

// NEAREST for the NEAREST_MIPMAP_… filters, LINEAR for the LINEAR_MIPMAP_…
// ones; 0 for a filter that reads level 0 alone.
GLint BaseLevelForm(GLint minFilter) {
    // 0 can mean "no other form needed" because neither GL_NEAREST nor GL_LINEAR is 0.
    switch (minFilter) {
        case GL_NEAREST_MIPMAP_NEAREST:
        case GL_NEAREST_MIPMAP_LINEAR: return GL_NEAREST;
        case GL_LINEAR_MIPMAP_NEAREST:
        case GL_LINEAR_MIPMAP_LINEAR: return GL_LINEAR;
        default: return 0;
    }
}

}  // namespace

Samplers::Samplers(Samplers&& other) noexcept { *this = std::move(other); }

Samplers& Samplers::operator=(Samplers&& other) noexcept {
    if (this != &other) {
        Release();
        linear_ = std::exchange(other.linear_, 0u);
        nearest_ = std::exchange(other.nearest_, 0u);
        baseLevel_ = std::exchange(other.baseLevel_, 0u);
    }
    return *this;
}

bool Samplers::Create() {
    if (Exists()) return true;
    GLuint names[3] = {};
    glGenSamplers(3, names);
    // The error flag should be clear on entry: an error pending from earlier calls also counts as
    // a failure here.
    if (TakeGLErrors() || !names[0] || !names[1] || !names[2]) {
        glDeleteSamplers(3, names);  // zero names are ignored
        return false;
    }
    linear_ = names[0];
    nearest_ = names[1];
    // Gets no parameters yet; ForHostTexture sets all four before it returns this name.
    baseLevel_ = names[2];
    SetFilterAndWrap(linear_, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    SetFilterAndWrap(nearest_, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    return true;
}

void Samplers::Release() {
    const GLuint names[3] = {linear_, nearest_, baseLevel_};
    if (linear_ || nearest_ || baseLevel_) glDeleteSamplers(3, names);
    linear_ = nearest_ = baseLevel_ = 0;
}

unsigned Samplers::ForHostTexture(unsigned texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    // A failed query leaves the variable alone, and GL_LINEAR then leads to sampler 0.
    GLint minFilter = GL_LINEAR;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    const GLint baseForm = BaseLevelForm(minFilter);
    if (baseForm != 0) {
        GLint magFilter = GL_LINEAR, wrapS = GL_CLAMP_TO_EDGE, wrapT = GL_CLAMP_TO_EDGE;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        // A host texture with GL_LINEAR_MIPMAP_LINEAR and GL_REPEAT is read with GL_LINEAR and
        // GL_REPEAT. The magnifying filter passes unchanged, as it has no mipmap forms.
        SetFilterAndWrap(baseLevel_, baseForm, magFilter, wrapS, wrapT);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return baseForm != 0 ? baseLevel_ : 0u;
}

}  // namespace ffglex
