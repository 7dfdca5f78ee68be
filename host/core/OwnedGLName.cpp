/*
 * Ties a GL object name and its deleter to the context current at construction, and moves all
 * three together so that a single owner is left to delete the object.
 */
#include "host/core/OwnedGLName.h"

#include <utility>

#include "platform/Context.h"

namespace ffglhost {

OwnedGLName::OwnedGLName(unsigned name, Deleter deleter)
    : name_(name), deleter_(deleter), context_(platform::CurrentContextKey()) {}

OwnedGLName::OwnedGLName(OwnedGLName&& other) noexcept
    : name_(std::exchange(other.name_, 0u)),
      deleter_(std::exchange(other.deleter_, nullptr)),
      context_(std::exchange(other.context_, nullptr)) {}

OwnedGLName& OwnedGLName::operator=(OwnedGLName&& other) noexcept {
    // Without this check, self-assignment would delete the very object it is meant to keep.
    if (this != &other) {
        Release();
        name_ = std::exchange(other.name_, 0u);
        deleter_ = std::exchange(other.deleter_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

bool OwnedGLName::Release() {
    if (name_ == 0)
        return true;
    // A null deleter also counts as not deletable: the name is forgotten and false returned.
    const bool deletable = deleter_ && context_ == platform::CurrentContextKey();
    if (deletable)
        deleter_(name_);
    name_ = 0;
    deleter_ = nullptr;
    context_ = nullptr;
    return deletable;
}

}  // namespace ffglhost
