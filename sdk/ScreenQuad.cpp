/*
 * Keeps six vertices in a GL buffer and draws them as two triangles, once or per instance.
 * Initialise records the buffer and attribute layout in the vertex array, so a draw binds that
 * array alone; it must have succeeded before any draw.
 */
#include "sdk/ScreenQuad.h"

#include <GL/glew.h>

#include <cstddef>
#include <utility>

#include "sdk/GLErrors.h"
#include "sdk/Scoped.h"

namespace ffglex {

namespace {

// Six packed floats, 24 bytes, with uv at byte 16. Initialise takes its stride and offsets from
// this layout.
struct QuadVertex {
    float position[4];
    float uv[2];
};

// Both triangles run counter-clockwise and share the diagonal from (-1, -1) to (1, 1).
constexpr QuadVertex kQuad[6] = {
    {{-1.0f, -1.0f, 0.0f, 1.0f}, {0.0f, 0.0f}}, {{1.0f, -1.0f, 0.0f, 1.0f}, {1.0f, 0.0f}},
    {{1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f}},   {{-1.0f, -1.0f, 0.0f, 1.0f}, {0.0f, 0.0f}},
    {{1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f}},   {{-1.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 1.0f}},
};

}  // namespace

ScreenQuad::ScreenQuad(ScreenQuad&& other) noexcept { *this = std::move(other); }

ScreenQuad& ScreenQuad::operator=(ScreenQuad&& other) noexcept {
    if (this != &other) {
        vertexArray_ = std::exchange(other.vertexArray_, 0u);
        vertexBuffer_ = std::exchange(other.vertexBuffer_, 0u);
    }
    return *this;
}

bool ScreenQuad::Initialise() {
    // Lets a repeated call replace the earlier objects instead of losing their names.
    Release();
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &vertexBuffer_);
    if (vertexArray_ == 0 || vertexBuffer_ == 0) {
        Release();
        return false;
    }
    ScopedVAOBinding vertexArray(vertexArray_);
    ScopedBufferBinding buffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // A buffer whose store failed draws nothing at all, every frame: a blank
    // picture that would pass for success.
    TakeGLErrors();
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    if (TakeGLErrors()) {
        Release();
        return false;
    }
    glEnableVertexAttribArray(0);
    // The pointer call stores the buffer now bound to GL_ARRAY_BUFFER in the vertex array, so that
    // binding can be dropped afterwards.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                          reinterpret_cast<const void*>(offsetof(QuadVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                          reinterpret_cast<const void*>(offsetof(QuadVertex, uv)));
    return true;
}

void ScreenQuad::Draw() const {
    ScopedVAOBinding vertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void ScreenQuad::DrawInstances(int instances) const {
    ScopedVAOBinding vertexArray(vertexArray_);
    // No attribute advances per instance, so each instance reads the same six vertices; 3
    // instances make 18.
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
}

void ScreenQuad::Release() {
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    vertexBuffer_ = 0;
    vertexArray_ = 0;
}

}  // namespace ffglex
