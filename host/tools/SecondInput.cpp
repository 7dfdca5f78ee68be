/*
 * Keeps one frame of lookahead over a second FrameSource, so lookups by time only step forward:
 * asking for an earlier time does not bring an earlier frame back.
 */
#include "host/tools/SecondInput.h"

#include <utility>

namespace ffglrender {

SecondInput::SecondInput(const Options& o) : options_(o) {
    options_.input = o.secondInput;
    options_.secondInput.clear();
    // --video-stream names a stream of the first input.
    options_.videoStream.reset();
}

std::unique_ptr<SecondInput> SecondInput::Open(const Options& o, int maxSide, std::string* error) {
    auto input = std::unique_ptr<SecondInput>(new SecondInput(o));
    // Opened from the member copy, not `o`, because the source goes on reading it.
    input->source_ = FrameSource::Open(input->options_, maxSide, error);
    if (!input->source_)
        return nullptr;
    if (!input->source_->Next(input->current_, error)) {
        if (error->empty())
            *error = o.secondInput + " holds no frames";
        return nullptr;
    }
    // False with *error empty means a one-frame clip, not a failure, so *error must come in empty.
    input->hasNext_ = input->source_->Next(input->next_, error);
    return error->empty() ? std::move(input) : nullptr;
}

const ffglhost::MediaFrame* SecondInput::At(double time, std::string* error) {
    // Timestamps of two files need not line up to the microsecond.
    constexpr double kSlack = 1e-6;
    // With frames at 0, 0.04 and 0.08, time 0.033 keeps the first and 0.067 moves to the second.
    while (hasNext_ && next_.time <= time + kSlack) {
        current_ = std::move(next_);
        hasNext_ = source_->Next(next_, error);
        if (!hasNext_ && !error->empty())
            return nullptr;
    }
    // Points into this object; a later At may overwrite the frame.
    return &current_;
}

}  // namespace ffglrender
