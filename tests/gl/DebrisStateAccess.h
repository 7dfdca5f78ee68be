// Reading and replacing debris pieces in an instance's state textures, for
// tests that hold the GPU's step and draw against DebrisReference.h.
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "DebrisReference.h"
#include "DirectEffect.h"
#include "debris/DebrisStage.h"

namespace vqtest {

// Every piece of state slot `slot`, one Piece each.
inline std::vector<Piece> ReadPieces(const debris::DebrisStage& state, int slot) {
    std::vector<Piece> pieces(debris::kPieceCount);
    for (int s = 0; s < debris::kStateStages; ++s) {
        const std::vector<float> texels = ReadTextureFloats(state.state[s][slot].texture(), debris::kPieceCount, 1);
        for (int i = 0; i < debris::kPieceCount; ++i)
            std::copy_n(&texels[size_t(i) * 4], 4, pieces[size_t(i)].stage(s));
    }
    return pieces;
}

// Replaces piece i of the newest state, which the next step reads.
inline void WritePiece(const debris::DebrisStage& state, int i, const Piece& piece) {
    for (int s = 0; s < debris::kStateStages; ++s) {
        glBindTexture(GL_TEXTURE_2D, state.state[s][state.debrisSlot].texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, i, 0, 1, 1, GL_RGBA, GL_FLOAT, piece.stage(s));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace vqtest
