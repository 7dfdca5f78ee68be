#include "host/tools/FramePipeline.h"

#include <utility>

namespace ffglrender {

FramePipeline::FramePipeline(FrameSource& source, FrameSink& sink, std::function<void(int, double)> wrote)
    : reader_([this, &source] { Read(source); }),
      writer_([this, &sink, wrote = std::move(wrote)] { WriteAll(sink, wrote); }) {}

FramePipeline::~FramePipeline() {
    Finish();
}

void FramePipeline::Read(FrameSource& source) {
    for (;;) {
        ffglhost::MediaFrame frame;
        frame.rgba = Spare();
        std::string error;
        if (!source.Next(frame, &error)) {
            readError_ = error;
            break;
        }
        if (!decoded_.Push(std::move(frame)))
            break;
    }
    decoded_.Close();
}

void FramePipeline::WriteAll(FrameSink& sink, const std::function<void(int, double)>& wrote) {
    while (std::optional<Picture> picture = produced_.Pop()) {
        std::string error;
        if (!sink.Write(written_, picture->time, picture->rgba, picture->opaque, &error)) {
            writeError_ = error;
            // Nothing more is read or taken: the render thread sees it at
            // its next frame.
            decoded_.Abandon();
            produced_.Abandon();
            return;
        }
        ++written_;
        if (wrote)
            wrote(written_, picture->time);
        Recycle(std::move(picture->rgba));
    }
}

bool FramePipeline::Next(ffglhost::MediaFrame& frame) {
    std::optional<ffglhost::MediaFrame> next = decoded_.Pop();
    if (!next)
        return false;
    Recycle(std::move(frame.rgba));
    frame = std::move(*next);
    return true;
}

bool FramePipeline::Write(double time, std::vector<uint8_t>&& picture, bool opaque) {
    return produced_.Push(Picture{time, std::move(picture), opaque});
}

std::vector<uint8_t> FramePipeline::Spare() {
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (spare_.empty())
        return {};
    std::vector<uint8_t> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

void FramePipeline::Recycle(std::vector<uint8_t>&& buffer) {
    // As many as can be in flight at once (both queues, a frame in each
    // thread's hands and the picture read back), so that none is made anew
    // after the first few frames; memory stays bounded by that count.
    constexpr size_t kKept = 2 * kQueued + 4;
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (buffer.capacity() > 0 && spare_.size() < kKept)
        spare_.push_back(std::move(buffer));
}

void FramePipeline::Finish() {
    if (finished_)
        return;
    finished_ = true;
    decoded_.Abandon();
    produced_.Close();
    reader_.join();
    writer_.join();
}

}  // namespace ffglrender
