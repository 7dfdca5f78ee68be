/*
 * Puts one direction of pixel transfer into a known state for the length of a scope. NamesOf picks
 * the GL enums for packing or unpacking, so constructor and destructor share one body for both
 * directions. The constructor reads all five values before it changes the first, and the
 * destructor writes them back in reverse.
 */
#include "host/core/PixelStore.h"

#include "host/core/GL.h"

namespace ffglhost {
namespace {

struct Names {
    GLenum binding, target, alignment, rowLength, skipRows, skipPixels;
};

const Names& NamesOf(PixelTransfer transfer) {
    static const Names pack{GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_PACK_BUFFER, GL_PACK_ALIGNMENT,
                            GL_PACK_ROW_LENGTH,           GL_PACK_SKIP_ROWS,    GL_PACK_SKIP_PIXELS};
    static const Names unpack{GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER, GL_UNPACK_ALIGNMENT,
                              GL_UNPACK_ROW_LENGTH,           GL_UNPACK_SKIP_ROWS,    GL_UNPACK_SKIP_PIXELS};
    return transfer == PixelTransfer::Pack ? pack : unpack;
}

}  // namespace

ScopedPixelStore::ScopedPixelStore(PixelTransfer transfer, unsigned buffer) : transfer_(transfer) {
    const Names& n = NamesOf(transfer);
    glGetIntegerv(n.binding, &buffer_);
    glGetIntegerv(n.alignment, &alignment_);
    glGetIntegerv(n.rowLength, &rowLength_);
    glGetIntegerv(n.skipRows, &skipRows_);
    glGetIntegerv(n.skipPixels, &skipPixels_);
    glBindBuffer(n.target, buffer);
    // With GL's default alignment of 4, a row of 5 RGB8 pixels, 15 bytes, would take up 16.
    glPixelStorei(n.alignment, 1);
    glPixelStorei(n.rowLength, 0);
    glPixelStorei(n.skipRows, 0);
    glPixelStorei(n.skipPixels, 0);
}

ScopedPixelStore::~ScopedPixelStore() {
    const Names& n = NamesOf(transfer_);
    glPixelStorei(n.skipPixels, skipPixels_);
    glPixelStorei(n.skipRows, skipRows_);
    glPixelStorei(n.rowLength, rowLength_);
    glPixelStorei(n.alignment, alignment_);
    glBindBuffer(n.target, static_cast<GLuint>(buffer_));
}

}  // namespace ffglhost
