// The state a pixel transfer depends on, one way or the other: the buffer
// bound for it and the row layout (alignment, row length, skipped rows and
// pixels). Uploads and read-backs both want tight rows and nothing skipped,
// whatever a plugin or the caller left; the scope sets that and hands back
// what was there.
#pragma once

namespace ffglhost {

enum class PixelTransfer { Pack, Unpack };

class ScopedPixelStore {
public:
    // `buffer` is bound to the transfer's buffer target, 0 for client memory.
    ScopedPixelStore(PixelTransfer transfer, unsigned buffer);
    ~ScopedPixelStore();
    ScopedPixelStore(const ScopedPixelStore&) = delete;
    ScopedPixelStore& operator=(const ScopedPixelStore&) = delete;

private:
    const PixelTransfer transfer_;
    int buffer_ = 0, alignment_ = 4, rowLength_ = 0, skipRows_ = 0, skipPixels_ = 0;
};

}  // namespace ffglhost
