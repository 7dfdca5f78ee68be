// Move-only ownership of one GL object name. The name belongs to the context
// that was current when it was made; Release deletes it only while that context
// is current again, because the same number names a stranger's object in any
// other context.
#pragma once

namespace ffglhost {

class OwnedGLName {
public:
    using Deleter = void (*)(unsigned name);

    OwnedGLName() = default;
    OwnedGLName(unsigned name, Deleter deleter);
    ~OwnedGLName() { Release(); }

    OwnedGLName(OwnedGLName&& other) noexcept;
    OwnedGLName& operator=(OwnedGLName&& other) noexcept;
    OwnedGLName(const OwnedGLName&) = delete;
    OwnedGLName& operator=(const OwnedGLName&) = delete;

    unsigned get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

    // Deletes the object (when its context is current) and forgets it.
    // Returns false when the name had to be dropped without deleting it.
    bool Release();

private:
    unsigned name_ = 0;
    Deleter deleter_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace ffglhost
