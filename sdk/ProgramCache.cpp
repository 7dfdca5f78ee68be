#include "sdk/ProgramCache.h"

#include <GL/glew.h>

#include <algorithm>

namespace ffglex {

struct ProgramCache::Entry {
    void* context = nullptr;
    std::string key;
    GLuint program = 0;
    int users = 0;
    std::vector<SentValue> sent;
};

std::vector<ProgramCache::SentValue>& ProgramCache::SentValues(Entry* entry) { return entry->sent; }

namespace {

ProgramCache*& CacheSlot() {
    static ProgramCache* cache = nullptr;
    return cache;
}

// Shader objects of other static owners may release late, so the cache is
// not an ordinary static. But a host that rescans its plugin folder unloads
// and reloads the library, and a cache left behind on every unload adds up:
// when the library goes (this object is made before any cache, so it is
// destroyed after every other static) an empty cache goes with it.
struct CacheJanitor {
    ~CacheJanitor() {
        ProgramCache*& cache = CacheSlot();
        if (cache && cache->EntryCount() == 0) {
            delete cache;
            cache = nullptr;
        }
    }
} gCacheJanitor;

}  // namespace

ProgramCache& ProgramCache::Instance() {
    static std::once_flag once;
    std::call_once(once, [] { CacheSlot() = new ProgramCache(); });
    // Only after the janitor let it go, during teardown; kept from then on.
    if (!CacheSlot()) CacheSlot() = new ProgramCache();
    return *CacheSlot();
}

std::string ProgramCache::MakeKey(const std::string& vertex, const std::string& geometry,
                                  const std::string& fragment) {
    std::string key;
    key.reserve(vertex.size() + geometry.size() + fragment.size() + 3);
    key.append(vertex).push_back('\x01');
    key.append(geometry).push_back('\x01');
    key.append(fragment).push_back('\x01');
    return key;
}

ProgramCache::Entry* ProgramCache::Acquire(void* context, const std::string& key, unsigned& program) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Entry>& entry : entries_) {
        // An entry whose program was deleted behind our back is never handed out again.
        if (entry->context == context && entry->key == key && glIsProgram(entry->program)) {
            entry->users += 1;
            program = entry->program;
            return entry.get();
        }
    }
    return nullptr;
}

ProgramCache::Entry* ProgramCache::Insert(void* context, std::string key, unsigned program) {
    auto entry = std::make_unique<Entry>();
    entry->context = context;
    entry->key = std::move(key);
    entry->program = program;
    entry->users = 1;
    Entry* raw = entry.get();
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    return raw;
}

void ProgramCache::Release(Entry* entry) {
    if (!entry) return;
    std::unique_ptr<Entry> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry->users -= 1;
        if (entry->users > 0) return;
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [entry](const std::unique_ptr<Entry>& e) { return e.get() == entry; });
        if (it == entries_.end()) return;
        removed = std::move(*it);
        entries_.erase(it);
    }
    // Deleted in whatever context is current; owners release in their own.
    if (glIsProgram(removed->program)) glDeleteProgram(removed->program);
}

int ProgramCache::UsersOf(const Entry* entry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Entry>& e : entries_)
        if (e.get() == entry) return e->users;
    return 0;
}

size_t ProgramCache::EntryCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace ffglex
