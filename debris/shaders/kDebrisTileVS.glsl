// The debris draw in screen tiles: one instance per 16 x 16 pixel tile of
// the host viewport, placed from its number. A tile collapses to nothing
// unless its piece set matches what the draw asks for (pieces or none), so
// the full draw shades only tiles that pieces reach and a plain one the
// rest. `allTiles` draws every tile (the reference over all pieces).
// TILE_PIXELS, the tile's side, is defined in front of the text.
uniform usampler2D tileTex;
uniform vec2 viewSize;  // host viewport, pixels
uniform int withPieces;
uniform int allTiles;

const vec2 CORNERS[6] = vec2[6]( vec2( 0.0, 0.0 ), vec2( 1.0, 0.0 ), vec2( 1.0, 1.0 ),
                                 vec2( 0.0, 0.0 ), vec2( 1.0, 1.0 ), vec2( 0.0, 1.0 ) );

void main()
{
    int across = textureSize( tileTex, 0 ).x;
    ivec2 tile = ivec2( gl_InstanceID % across, gl_InstanceID / across );
    bool pieces = any( notEqual( texelFetch( tileTex, tile, 0 ).xyz, uvec3( 0u ) ) );
    vec2 pixel = min( ( vec2( tile ) + CORNERS[gl_VertexID] ) * float( TILE_PIXELS ), viewSize );
    bool drawn = allTiles != 0 || pieces == ( withPieces != 0 );
    // A skipped tile puts all six corners on one point: nothing to shade.
    gl_Position = drawn ? vec4( pixel / viewSize * 2.0 - 1.0, 0.0, 1.0 ) : vec4( 2.0, 2.0, 0.0, 1.0 );
}
