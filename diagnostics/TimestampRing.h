// A ring of GPU timestamp queries, one slot a frame, read a few frames late
// without ever waiting for the GPU: a frame is read once its last stamp has
// landed (timestamps land in order), and a frame whose slot still waits when
// the ring comes round goes untimed instead of stalling the CPU.
//
// The ring owns its query names. They are made on first use, all or none (a
// timestamp written to name 0 is a GL error on every frame), and deleted only
// by Release, in the context that made them: destroying the ring frees
// memory, never a GL object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace diagnostics {

class TimestampRing {
public:
    // Frames the GPU may run behind before a frame goes untimed.
    static constexpr int kFrames = 4;

    explicit TimestampRing(int stampsPerFrame) : stampsPerFrame_(stampsPerFrame) {}

    // Makes the names when there are none; false when GL gives too few (the
    // frame goes untimed and the next one asks again).
    bool Make();
    bool made() const { return !names_.empty(); }

    // Starts the current frame in its slot; false when the slot still waits
    // for its results and the frame goes untimed.
    bool OpenFrame();
    // The current frame's next stamp; beyond stampsPerFrame, none.
    void Stamp();
    // Stamps the current frame has written.
    int stamps() const { return counts_[slot_]; }
    // The current frame's slot, for what its caller keeps beside each stamp.
    int slot() const { return slot_; }
    // A frame with stamps gets its closing one, waits for its results and
    // hands the next slot to the next frame.
    void EndFrame();

    // Takes in every ended frame whose stamps have all landed, oldest first:
    // take(slot, stamps, count) with the stamps in nanoseconds in the order
    // they were written. The slots are free again afterwards.
    template <class Take>
    void Collect(Take&& take) {
        if (!made()) return;
        for (int age = 0; age < kFrames; ++age) {
            const int slot = (slot_ + age) % kFrames;
            if (!pending_[slot] || !Landed(slot)) continue;
            Read(slot);
            const uint64_t* stamps = results_.data();
            take(slot, stamps, counts_[slot]);
            pending_[slot] = false;
            counts_[slot] = 0;
        }
    }

    // Deletes the names (the GL context is being withdrawn) and forgets every
    // frame; the next Make starts afresh.
    void Release();

private:
    unsigned Name(int slot, int stamp) const { return names_[size_t(slot * stampsPerFrame_ + stamp)]; }
    bool Landed(int slot) const;
    void Read(int slot);

    int stampsPerFrame_;
    std::vector<unsigned> names_;    // slot s, stamp i: s * stampsPerFrame_ + i
    std::vector<uint64_t> results_;  // the frame being collected
    int counts_[kFrames] = {};
    bool pending_[kFrames] = {};  // ended; results not yet read
    int slot_ = 0;
};

}  // namespace diagnostics
