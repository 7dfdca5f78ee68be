// ffgl-render's frames in flight: decoding runs ahead of the render thread
// and encoding behind it, each on a thread of its own with a small bounded
// queue, so the render thread only uploads, draws and reads back. Frames keep
// their order; memory stays within the queues whatever the clip's length.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/media/MediaFrame.h"
#include "host/tools/RenderMedia.h"

namespace ffglrender {

// Items handed from one thread to another, at most `capacity` waiting.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    // Waits while the queue is full. False once it is closed.
    bool Push(T&& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_)
            return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // Waits while the queue is empty and open. Nothing once it is closed and
    // what was in it is taken.
    std::optional<T> Pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty())
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return item;
    }

    // No more pushes; pops still take what is queued.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // Closed, and what is queued dropped.
    void Abandon() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        items_.clear();
        changed_.notify_all();
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool closed_ = false;
};

class FramePipeline {
public:
    // Starts reading `source` at once. `wrote` runs on the writing thread
    // after each frame reaches `sink`, with the count so far and its time.
    FramePipeline(FrameSource& source, FrameSink& sink, std::function<void(int written, double time)> wrote);
    // Finishes, if Finish was not called.
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The next input frame; false at the end of the input, or once writing
    // failed.
    bool Next(ffglhost::MediaFrame& frame);
    // A picture for the writer, in frame order; false once writing failed.
    // `opaque` as MediaFrame::opaque: a plugin's picture says so only once
    // its alpha has been read.
    bool Write(double time, std::vector<uint8_t>&& picture, bool opaque);
    // A buffer for a picture, from those the writer is done with, so frames
    // do not cost a fresh allocation each.
    std::vector<uint8_t> Spare();

    // Stops reading, waits until every picture handed over is written, and
    // ends both threads.
    void Finish();
    // After Finish: frames written, and what failed on either side (empty
    // when nothing did).
    int written() const { return written_; }
    const std::string& readError() const { return readError_; }
    const std::string& writeError() const { return writeError_; }

private:
    struct Picture {
        double time = 0.0;
        std::vector<uint8_t> rgba;
        bool opaque = false;
    };
    void Read(FrameSource& source);
    void WriteAll(FrameSink& sink, const std::function<void(int, double)>& wrote);
    void Recycle(std::vector<uint8_t>&& buffer);

    // One waiting each way keeps every thread busy. Two measured the same
    // or slower: each picture in flight is memory touched for the first time
    // (33 MB at 4K), which a virtual machine pays dearly for.
    static constexpr size_t kQueued = 1;
    BoundedQueue<ffglhost::MediaFrame> decoded_{kQueued};
    BoundedQueue<Picture> produced_{kQueued};
    std::mutex spareMutex_;
    std::vector<std::vector<uint8_t>> spare_;
    int written_ = 0;
    std::string readError_, writeError_;
    std::thread reader_, writer_;
    bool finished_ = false;
};

}  // namespace ffglrender
