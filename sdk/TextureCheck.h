// What a texture name stands for in the current context, found out without
// leaving a GL error behind: for names that come from outside (a host's
// input) or from a context that may no longer be the one current.
#pragma once

#include <optional>

namespace ffglex {

struct Texture2DShape {
    int width = 0;
    int height = 0;
    unsigned internalFormat = 0;
};

// The level-0 shape of `name` when it is a 2D texture of the current context;
// nothing for 0, a name never bound or deleted, or a texture of another
// target (rectangle, 3D, array, ...). Binds on the active unit and puts the
// unit's 2D binding back. Several queries: for a name seen for the first
// time, never for every frame.
std::optional<Texture2DShape> Query2DTexture(unsigned name);

}  // namespace ffglex
