/*
 * Moves each slot through one cycle: OpenFrame empties it, Stamp fills it, EndFrame marks it
 * pending and steps on, and Collect frees it after Landed and Read.
 */
#include "diagnostics/TimestampRing.h"

#include <GL/glew.h>

#include <algorithm>

#include "diagnostics/QueryNames.h"

namespace diagnostics {

bool TimestampRing::Make() {
    if (made()) return true;
    std::vector<unsigned> names(size_t(kFrames * stampsPerFrame_));
    if (!MakeQueryNames(GLsizei(names.size()), names.data())) return false;
    names_ = std::move(names);
    results_.assign(size_t(stampsPerFrame_), 0);
    std::fill(std::begin(counts_), std::end(counts_), 0);
    std::fill(std::begin(pending_), std::end(pending_), false);
    slot_ = 0;
    return true;
}

bool TimestampRing::OpenFrame() {
    if (!made() || pending_[slot_]) return false;
    // Stamps of a frame that never ended are written over.
    counts_[slot_] = 0;
    return true;
}

void TimestampRing::Stamp() {
    // The limit keeps Name inside this slot: with 2 stamps a frame, a third stamp in slot 0 would
    // write index 2, the first query of slot 1.
    if (!made() || pending_[slot_] || counts_[slot_] == stampsPerFrame_) return;
    glQueryCounter(Name(slot_, counts_[slot_]), GL_TIMESTAMP);
    counts_[slot_] += 1;
}

void TimestampRing::EndFrame() {
    if (!made() || pending_[slot_] || counts_[slot_] == 0) return;
    // In a full slot this adds nothing, and the last stamp already written ends the frame.
    Stamp();
    pending_[slot_] = true;
    slot_ = (slot_ + 1) % kFrames;
}

bool TimestampRing::Landed(int slot) const {
    GLint available = 0;
    // Needs at least one stamp, or the index falls below the slot; EndFrame never makes an empty
    // slot pending.
    glGetQueryObjectiv(Name(slot, counts_[slot] - 1), GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
}

void TimestampRing::Read(int slot) {
    for (int stamp = 0; stamp < counts_[slot]; ++stamp)
        glGetQueryObjectui64v(Name(slot, stamp), GL_QUERY_RESULT, &results_[size_t(stamp)]);
}

void TimestampRing::Release() {
    if (made()) glDeleteQueries(GLsizei(names_.size()), names_.data());
    *this = TimestampRing(stampsPerFrame_);
}

}  // namespace diagnostics
