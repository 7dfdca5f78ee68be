// The sampler objects every texture read of an instance goes through, so a
// sampler object a host leaves bound on a unit never reaches the picture.
// Move-only; starts empty without touching GL; released explicitly by its one
// owner, never by the destructor.
#pragma once

namespace ffglex {

class Samplers {
public:
    Samplers() = default;
    ~Samplers() = default;
    Samplers(Samplers&& other) noexcept;
    Samplers& operator=(Samplers&& other) noexcept;
    Samplers(const Samplers&) = delete;
    Samplers& operator=(const Samplers&) = delete;

    // Makes all three or none. Fails when GL gives no name.
    bool Create();
    void Release();
    bool Exists() const { return linear_ != 0; }

    // The plugin's own targets: linear, clamped to edge.
    unsigned linear() const { return linear_; }
    // Integer targets, which only nearest filtering keeps complete.
    unsigned nearest() const { return nearest_; }

    // How to read a host's 2D texture: with the filter and wrap the host gave
    // it. Sampler 0 (the texture's own parameters) unless its minifying
    // filter uses mipmaps: a texture with level 0 only is then incomplete and
    // reads black, so it is read through a sampler with the host's filter in
    // its base-level form (…_MIPMAP_… as NEAREST or LINEAR) and the host's
    // wrap. Binds `texture` on the active unit and leaves that unit's 2D
    // binding empty.
    unsigned ForHostTexture(unsigned texture);

private:
    unsigned linear_ = 0;
    unsigned nearest_ = 0;
    unsigned baseLevel_ = 0;  // the host texture's filter in base-level form
};

}  // namespace ffglex
