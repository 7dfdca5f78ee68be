// A pair of entries drawn in turn: a pass reads the newest, draws the next
// one into the other entry and publishes it. The view owns nothing: the
// pair, the index of the newest and the warm-up count stay with their owner,
// so several pairs that flip together can share one index.
#pragma once

namespace pipeline {

template <typename Entry>
class PingPong {
public:
    // `warmup`, when given, counts the frames before the pair's history may
    // be trusted; each publish takes one off.
    PingPong(Entry (&pair)[2], int& newest, int* warmup = nullptr) noexcept
        : pair_(pair), newest_(newest), warmup_(warmup) {}

    Entry& newest() const { return pair_[newest_]; }
    // The entry the next pass draws into: the previous one, overwritten.
    Entry& scratch() const { return pair_[newest_ ^ 1]; }
    // The history is warm: the warm-up frames have passed.
    bool warm() const { return !warmup_ || *warmup_ < 1; }

    // The scratch entry becomes the newest.
    void publish() const {
        newest_ ^= 1;
        if (warmup_ && *warmup_ > 0) --*warmup_;
    }

private:
    Entry (&pair_)[2];
    int& newest_;
    int* warmup_;
};

}  // namespace pipeline
