#include "pipeline/TargetPool.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "platform/Context.h"

namespace pipeline {

namespace {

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
    return entry.context == context && entry.width == width && entry.height == height && entry.format == GL_RGBA8 &&
           entry.target.Exists();
}

}  // namespace

bool AcquirePooledTarget(PoolHandle& handle, int width, int height) {
    void* context = platform::CurrentContextKey();
    if (handle && Matches(*handle, context, width, height)) return true;
    ReleasePooledTarget(handle);

    std::vector<PooledTarget*>& pool = Pool();
    for (PooledTarget* entry : pool) {
        if (Matches(*entry, context, width, height)) {
            entry->referenceCount += 1;
            handle = entry;
            return true;
        }
    }
    auto* entry = new PooledTarget();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->format = GL_RGBA8;
    entry->referenceCount = 1;
    if (!entry->target.Create(width, height, GL_RGBA8)) {
        entry->target.Release();
        delete entry;
        return false;
    }
    pool.push_back(entry);
    handle = entry;
    return true;
}

void ReleasePooledTarget(PoolHandle& handle) {
    PooledTarget* entry = handle;
    handle = nullptr;
    if (!entry) return;
    const int before = entry->referenceCount;
    entry->referenceCount -= 1;
    if (before >= 2) return;
    std::vector<PooledTarget*>& pool = Pool();
    auto it = std::find(pool.begin(), pool.end(), entry);
    if (it != pool.end()) pool.erase(it);
    entry->target.Release();
    delete entry;
}

unsigned PooledTexture(const PooledTarget* handle) { return handle ? handle->target.texture() : 0u; }

size_t PooledTargetCount() { return Pool().size(); }

}  // namespace pipeline
