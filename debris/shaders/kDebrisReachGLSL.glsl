// Where a living piece shows on screen and how far from there its drawing
// can reach, in "true" space (x in frame heights). The draw shades a piece
// only within `ext` of `cp`; the tile pass finds, from the same numbers, the
// pieces a screen tile can meet. Needs the state textures and the material's
// reach terms below. TILE_PIXELS, the side of a screen tile, is defined in
// front of it.
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float aspect;
uniform float lastDt;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;

const float DCAM = 2.0;  // camera distance, frame heights

struct PieceReach
{
    vec4 S0, S2, S3;
    float persp;  // screen scale of the piece's depth
    vec2 cp;      // centre on screen
    vec2 vP;      // velocity on screen
    float spd;
    float sz0;    // half-extent on screen before the end-of-life growth
    float ext;    // farthest any of its pixels lies from cp
};

PieceReach pieceReach( int id )
{
    PieceReach r;
    r.S0 = texelFetch( s0Tex, ivec2( id, 0 ), 0 );
    r.S2 = texelFetch( s2Tex, ivec2( id, 0 ), 0 );
    r.S3 = texelFetch( s3Tex, ivec2( id, 0 ), 0 );
    vec2 Ctr = vec2( aspect * 0.5, 0.5 );
    r.persp = DCAM / max( DCAM + r.S3.r, 0.35 );
    r.cp = Ctr + ( vec2( r.S0.r * aspect, r.S0.g ) - Ctr ) * r.persp;
    r.vP = vec2( r.S0.b * aspect, r.S0.a ) * r.persp;
    r.spd = length( r.vP );
    r.sz0 = r.S2.r * r.persp;
    r.ext = r.sz0 * ( 1.0 + mStretch * r.spd * 8.0 ) * ( 1.0 + mExpand ) * 1.7 + mFlutA * 0.2 + r.spd * lastDt * 1.5;
    return r;
}

// The contact shadow: pieces low over the floor darken the bottom band.
const float SHADOW_BAND = 0.08;   // uv height of the band
const float SHADOW_HEIGHT = 0.2;  // highest piece that casts one
