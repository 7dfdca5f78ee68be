// Two triangles over clip space -1..1 with texture coordinates 0..1, (0, 0)
// at the bottom left: attribute 0 is the position (vec4), attribute 1 the
// texture coordinate (vec2). Move-only; released explicitly by its owner.
#pragma once

namespace ffglex {

class ScreenQuad {
public:
    ScreenQuad() = default;
    ~ScreenQuad() = default;
    ScreenQuad(ScreenQuad&& other) noexcept;
    ScreenQuad& operator=(ScreenQuad&& other) noexcept;
    ScreenQuad(const ScreenQuad&) = delete;
    ScreenQuad& operator=(const ScreenQuad&) = delete;

    // Creates the vertex array and buffer; leaves both bindings at 0. Fails,
    // holding nothing, when GL cannot give either or the buffer's store.
    bool Initialise();
    // One draw of six vertices with the current program and framebuffer.
    void Draw() const;
    // Six vertices for each of `instances`, for a vertex program that places
    // each instance itself from gl_VertexID and gl_InstanceID.
    void DrawInstances(int instances) const;
    void Release();

    bool IsReady() const { return vertexArray_ != 0; }

private:
    unsigned vertexArray_ = 0;
    unsigned vertexBuffer_ = 0;
};

}  // namespace ffglex
