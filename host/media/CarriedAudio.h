// The audio of the footage carried into the file being written, cut to the
// rendered video: its packets copied when the container takes the codec and
// its players decode it, otherwise decoded and encoded as AAC. Fed as the video
// is written, so the file is interleaved and nothing waits in memory.
#pragma once

#include <memory>
#include <string>

struct AVFormatContext;

namespace ffglhost {

class CarriedAudio {
public:
    // Adds an audio stream for `input`'s audio to `muxer`, whose header is
    // not written yet. `start` seconds of the input are skipped (output time 0
    // is the input's first video frame plus `start`). Null with *error empty
    // when the input has no audio; null with a note in *error when its
    // audio cannot be carried ("the input's opus audio is not carried: ..."),
    // which the caller reports and goes on without. Whether the file takes
    // the codec as it is, is found by starting such a file.
    static std::unique_ptr<CarriedAudio> Open(const std::string& input, double start, int originStream,
                                              AVFormatContext* muxer, std::string* error);
    ~CarriedAudio();
    CarriedAudio(const CarriedAudio&) = delete;
    CarriedAudio& operator=(const CarriedAudio&) = delete;

    // Writes the audio that starts before `until` seconds of output time.
    bool WriteUntil(double until, std::string* error);
    // Writes the rest up to `end` seconds and flushes. False only when the
    // file refuses a packet.
    bool Finish(double end, std::string* error);

    bool copied() const;
    std::string codecName() const;

    struct State;

private:
    explicit CarriedAudio(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ffglhost
