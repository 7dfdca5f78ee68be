/*
 * Moves framebuffer pixels to memory through pack buffers that circulate between two lists. Queue
 * takes a buffer from free_, or makes one, starts the transfer and appends it to pending_. Take
 * removes the oldest pending copy once Due allows it, maps it, copies it out and puts the buffer
 * back in free_ for the next Queue.
 */
#include "host/core/PixelReadback.h"

#include <cstring>
#include <utility>

#include "host/core/GL.h"

namespace ffglhost {
namespace {

void DeleteBuffer(unsigned name) {
    glDeleteBuffers(1, &name);
}

// The pack binding the caller had, back as it goes.
class ScopedPackBuffer {
public:
    explicit ScopedPackBuffer(unsigned buffer) {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous_);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    }
    ~ScopedPackBuffer() { glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous_)); }
    ScopedPackBuffer(const ScopedPackBuffer&) = delete;
    ScopedPackBuffer& operator=(const ScopedPackBuffer&) = delete;

private:
    GLint previous_ = 0;
};

// Copies `bytes` of RGBA and answers whether every alpha is 255, in the one
// pass: whole pixels are and-ed together so the loop stays in vectors, and
// the and's fourth byte is every alpha's.
bool CopyNotingOpaque(uint8_t* to, const uint8_t* from, size_t bytes) {
    // Alphas 255 and 254 and to 254, so one translucent pixel settles the answer. Going through
    // memcpy both ways keeps byte 3 the alpha in either byte order.
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t pixel;
        std::memcpy(&pixel, from + i, sizeof pixel);
        all &= pixel;
        std::memcpy(to + i, &pixel, sizeof pixel);
    }
    uint8_t channels[4];
    std::memcpy(channels, &all, sizeof channels);
    return channels[3] == 0xFF;
}

}  // namespace

bool PixelReadback::Queue(const HostFramebuffer& from, double time) {
    Copy copy;
    if (!free_.empty()) {
        copy = std::move(free_.back());
        free_.pop_back();
    } else {
        GLuint name = 0;
        glGenBuffers(1, &name);
        copy.buffer = OwnedGLName(name, DeleteBuffer);
    }
    const size_t bytes = static_cast<size_t>(from.width()) * from.height() * 4;
    // Storage is allocated for a new buffer, whose bytes start at 0, or when the frame size has
    // changed.
    if (copy.bytes != bytes) {
        ScopedPackBuffer bound(copy.buffer.get());
        // Empty the queue of older errors, or one of them would be taken for a failed allocation
        // below.
        while (glGetError() != GL_NO_ERROR) {
        }
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
        if (glGetError() != GL_NO_ERROR)
            return false;
        copy.bytes = bytes;
    }
    from.ReadPixelsInto(copy.buffer.get());
    copy.time = time;
    pending_.push_back(std::move(copy));
    return true;
}

PixelReadback::Taken PixelReadback::Take(std::vector<uint8_t>& into, double* time, bool all, bool* opaque) {
    if (!Due(all))
        return Taken::None;
    Copy copy = std::move(pending_.front());
    pending_.pop_front();
    into.resize(copy.bytes);
    bool mapped = false;
    {
        ScopedPackBuffer bound(copy.buffer.get());
        if (const void* pixels =
                glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(copy.bytes), GL_MAP_READ_BIT)) {
            const auto* from = static_cast<const uint8_t*>(pixels);
            if (opaque)
                *opaque = CopyNotingOpaque(into.data(), from, copy.bytes);
            else
                std::memcpy(into.data(), from, copy.bytes);
            // GL_FALSE means the buffer's contents were lost while mapped, so the frame counts as
            // Failed although `into` has been filled.
            mapped = glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
        }
    }
    *time = copy.time;
    // The buffer is reused after a failure as well; its size is unchanged.
    free_.push_back(std::move(copy));
    return mapped ? Taken::Frame : Taken::Failed;
}

// Destroying the copies releases their buffer names through OwnedGLName.
void PixelReadback::Release() {
    pending_.clear();
    free_.clear();
}

}  // namespace ffglhost
