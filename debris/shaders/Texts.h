// GLSL texts of the debris passes, one .glsl file each in this folder,
// compiled in byte for byte (see cmake/EmbedTexts.cmake). Each is drawn with
// kFullscreenVS; the tile and draw passes follow a version line and the reach
// text.
#pragma once

extern const char kDebrisSimFS[];      // one step of the 96 pieces, one state texture per pass
extern const char kDebrisAtlasFS[];    // a newborn piece's patch of the effect picture
extern const char kDebrisReachGLSL[];  // where a piece shows and how far it reaches; before the two below
extern const char kDebrisTileFS[];     // per screen tile, the pieces that can reach it
extern const char kDebrisTileVS[];     // the draw's instances, one per screen tile; no version line
extern const char kDebrisDrawFS[];     // the pieces lit and composited with the effect
