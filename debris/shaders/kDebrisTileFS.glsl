// For one 16 x 16 pixel tile of the host viewport, the pieces whose drawing
// or contact shadow can touch it: bit id mod 32 of word id / 32. The draw
// then visits only those. The tile is widened by a pixel and the reach by a
// small fraction, so a piece the draw would shade is never left out when the
// two passes round the same formulas differently.
out uvec4 pieces;

uniform vec2 viewSize;  // host viewport, pixels

// A shadow whose Gaussian across the tile is below exp(-9) adds less than
// 1e-4 to the floor's darkness; such a piece is left out.
const float SHADOW_CUT = 9.0;

void main()
{
    vec2 t = floor( gl_FragCoord.xy );
    vec2 lo = ( t * float( TILE_PIXELS ) - 1.0 ) / viewSize;
    vec2 hi = ( ( t + 1.0 ) * float( TILE_PIXELS ) + 1.0 ) / viewSize;
    vec2 Plo = vec2( lo.x * aspect, lo.y );
    vec2 Phi = vec2( hi.x * aspect, hi.y );
    bool floorBand = lo.y < SHADOW_BAND;

    uvec4 bits = uvec4( 0u );
    for( int id = 0; id < 96; id++ )
    {
        float life = texelFetch( s1Tex, ivec2( id, 0 ), 0 ).r;
        if( life <= 0.0 ) continue;
        PieceReach r = pieceReach( id );
        vec2 d = max( max( Plo - r.cp, r.cp - Phi ), 0.0 );
        float reach = r.ext * 1.001 + 1e-4;
        // Written as the draw's test is, so a NaN reach keeps the piece.
        bool hit = !( dot( d, d ) > reach * reach );
        if( !hit && floorBand && r.S0.g - 0.03 < SHADOW_HEIGHT && life >= 0.001 )
            hit = !( d.x * d.x > SHADOW_CUT * max( 2.0 * r.sz0 * r.sz0, 1e-6 ) );
        if( hit ) bits[id >> 5] |= 1u << uint( id & 31 );
    }
    pieces = bits;
}
