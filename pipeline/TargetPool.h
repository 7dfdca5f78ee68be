// Output-sized RGBA8 scratch targets shared by every instance in one GL
// context: their content lives only within one frame of one instance, so
// instances at the same size can use one texture.
#pragma once

#include <cstddef>

#include "sdk/RenderTarget.h"

namespace pipeline {

struct PooledTarget {
    void* context = nullptr;
    int width = 0;
    int height = 0;
    int referenceCount = 0;
    ffglex::RenderTarget target;
    // Found with names no longer its own (its context's key came back for
    // another context): out of the list, never deleted.
    bool orphaned = false;
};

// A handle is a slot owned by its holder: null or one counted use of an entry.
using PoolHandle = PooledTarget*;

// On success `handle` holds a live entry of the current context at w × h.
// A handle that already holds one keeps it; otherwise it gives up what it
// held and takes the first matching entry whose names check out, or a new
// one. Safe from several render threads, each with its own context.
bool AcquirePooledTarget(PoolHandle& handle, int width, int height);

// Gives up the handle's use; the last holder deletes the entry's GL names in
// the current context. The handle becomes null.
void ReleasePooledTarget(PoolHandle& handle);

// The held target's texture, 0 for a null handle.
unsigned PooledTexture(const PooledTarget* handle);

// Entries alive in the process, for tests and diagnostics.
size_t PooledTargetCount();

}  // namespace pipeline
