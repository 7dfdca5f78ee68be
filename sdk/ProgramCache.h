// Linked programs shared between shader objects of the whole process, keyed
// by GL context and the exact source texts and counted by users, so that
// instances in one context compile each distinct program once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ffglex {

class ProgramCache {
public:
    struct Entry;

    static ProgramCache& Instance();

    // Vertex text, 0x01, geometry text, 0x01, fragment text, 0x01. (Varying
    // names would follow, each ended by 0x02; no program here declares any.)
    static std::string MakeKey(const std::string& vertex, const std::string& geometry, const std::string& fragment);

    // The first entry of `context` with this key whose program is still alive
    // gains a user; its program is returned through `program`. Null on a miss.
    Entry* Acquire(void* context, const std::string& key, unsigned& program);

    // Registers a freshly linked program with one user.
    Entry* Insert(void* context, std::string key, unsigned program);

    // Drops one user; the last one deletes the program in the current context.
    void Release(Entry* entry);

    // The value last sent to each uniform location of an entry's program, so
    // an unchanged value is not sent again. Kept with the entry because every
    // object using the program shares the program's uniform values.
    struct SentValue {
        bool known = false;
        bool integer = false;
        int count = 0;
        float values[4] = {};
        int value = 0;
    };
    static std::vector<SentValue>& SentValues(Entry* entry);

    // Introspection for tests and diagnostics.
    int UsersOf(const Entry* entry) const;
    size_t EntryCount() const;

    ~ProgramCache() = default;

private:
    ProgramCache() = default;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Entry>> entries_;  // creation order
};

}  // namespace ffglex
