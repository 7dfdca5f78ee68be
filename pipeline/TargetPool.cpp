#include "pipeline/TargetPool.h"

#include <GL/glew.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/Context.h"
#include "sdk/TextureCheck.h"

namespace pipeline {

namespace {

// Hosts may render outputs on threads of their own, each with its own
// context: the list and the counts are touched only under this lock. An
// entry's names and size never change while it is listed, so a holder may
// read them without it.
std::mutex gPoolMutex;

std::vector<PooledTarget*>*& PoolSlot() {
    static std::vector<PooledTarget*>* pool = nullptr;
    return pool;
}

// Holders may release during process teardown, so the pool outlives the
// statics; an empty one goes when the library is unloaded (this object is
// destroyed after every other static of the library), so reloads leave
// nothing behind.
struct PoolJanitor {
    ~PoolJanitor() {
        std::vector<PooledTarget*>*& pool = PoolSlot();
        if (pool && pool->empty()) {
            delete pool;
            pool = nullptr;
        }
    }
} gPoolJanitor;

std::vector<PooledTarget*>& Pool() {
    if (!PoolSlot()) PoolSlot() = new std::vector<PooledTarget*>();
    return *PoolSlot();
}

bool Matches(const PooledTarget& entry, void* context, int width, int height) {
    return entry.context == context && entry.width == width && entry.height == height && entry.target.Exists();
}

// A context's key can come back for a new context once the old one is gone
// (Windows reuses HGLRC values), and the new context may hold names of its
// own with the same numbers. An entry is handed to a new holder only while
// its framebuffer still holds its texture at its size, as the program cache
// takes a program only while it is still a program.
bool StillItsOwn(const PooledTarget& entry) {
    const ffglex::RenderTarget& target = entry.target;
    if (!glIsFramebuffer(target.framebuffer())) return false;
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    GLint type = GL_NONE, name = 0, layered = GL_FALSE;
    glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_TEXTURE) {
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_LAYERED, &layered);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    if (type != GL_TEXTURE || GLuint(name) != target.texture() || layered) return false;
    const std::optional<ffglex::Texture2DShape> shape = ffglex::Query2DTexture(target.texture());
    return shape && shape->width == entry.width && shape->height == entry.height &&
           shape->internalFormat == GL_RGBA8;
}

// Takes the first listed entry that fits; one that fits by key but whose
// names are no longer its own leaves the list for good (see ReleaseEntry).
PooledTarget* TakeListed(std::vector<PooledTarget*>& pool, void* context, int width, int height) {
    for (auto it = pool.begin(); it != pool.end();) {
        PooledTarget* entry = *it;
        if (!Matches(*entry, context, width, height)) {
            ++it;
        } else if (!StillItsOwn(*entry)) {
            entry->orphaned = true;
            it = pool.erase(it);
        } else {
            entry->referenceCount += 1;
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

bool AcquirePooledTarget(PoolHandle& handle, int width, int height) {
    void* context = platform::CurrentContextKey();
    if (handle && Matches(*handle, context, width, height)) return true;
    ReleasePooledTarget(handle);
    {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        if (PooledTarget* entry = TakeListed(Pool(), context, width, height)) {
            handle = entry;
            return true;
        }
    }
    // Made outside the lock: two threads missing at once each add an entry
    // of their own context, which never meet.
    auto* entry = new PooledTarget();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->referenceCount = 1;
    if (!entry->target.Create(width, height, GL_RGBA8)) {
        entry->target.Release();
        delete entry;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        Pool().push_back(entry);
    }
    handle = entry;
    return true;
}

void ReleasePooledTarget(PoolHandle& handle) {
    PooledTarget* entry = handle;
    handle = nullptr;
    if (!entry) return;
    {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        const int before = entry->referenceCount;
        entry->referenceCount -= 1;
        if (before >= 2) return;
        std::vector<PooledTarget*>& pool = Pool();
        auto it = std::find(pool.begin(), pool.end(), entry);
        if (it != pool.end()) pool.erase(it);
    }
    // An orphan's names went with its context; here they may name another
    // context's objects, so they are forgotten, not deleted.
    if (!entry->orphaned) entry->target.Release();
    delete entry;
}

unsigned PooledTexture(const PooledTarget* handle) { return handle ? handle->target.texture() : 0u; }

size_t PooledTargetCount() {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    return Pool().size();
}

}  // namespace pipeline
