// The frame's output while debris is active: the effect's picture with every
// living piece drawn as a small lit object, in front of the performer when it
// flies towards the camera, behind it otherwise. Compositing happens here, in
// premultiplied colour, so no blend state is needed. uv spans the host
// viewport; P is the same point with x in frame heights ("true" space).
// Follows the reach text, which declares the state textures. Drawn in screen
// tiles; NO_PIECES (defined in front) is the plain draw of tiles no piece
// reaches.
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform usampler2D tileTex;  // the pieces each 16 x 16 tile can meet
uniform vec2 tileOrigin;     // host viewport origin, window pixels
uniform vec2 viewSize;       // host viewport, pixels
uniform int cullByTile;      // 0 visits every piece: the reference the tiles must match
uniform float ptime;
uniform float mLife;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutW;
// Each shape has a program of its own, SHAPE defined in front of the text.
const int mShape = SHAPE;

const vec3 Lk = vec3( -0.4472, 0.6202, 0.6202 );
const vec3 VIEW = vec3( 0.0, 0.0, 1.0 );

vec3 unpm( vec4 v, vec3 d ) { return v.a > 1e-3 ? v.rgb / v.a : d; }

float satan( float y, float x ) { return abs( x ) + abs( y ) < 1e-20 ? 0.0 : atan( y, x ); }

// The hash is its float arithmetic: `precise` keeps the compiler from
// folding constant factors of the arguments into it, which would give each
// driver its own random numbers.
float h21( vec2 p )
{
    precise vec2 q = fract( p * vec2( 123.34, 456.21 ) );
    q += dot( q, q + 45.32 );
    precise float h = fract( q.x * q.y );
    return h;
}

vec4 over( vec4 top, vec4 under ) { return top + under * ( 1.0 - top.a ); }

// This pixel, and the layers the pieces build up in piece order. main sets
// the first three before any piece is shaded; they have values here too
// because the functions above main read them, and Mesa's compiler warns of
// that.
vec2 uv = vec2( 0.0 );
vec2 P = vec2( 0.0 );
bool shiny = false;
// Light from the effect around the pixel and from the floor below it, the
// same for every piece; read when the first piece is shaded here, as most
// pixels have none.
bool lightRead = false;
vec3 env;
vec3 floorLight;
vec4 front = vec4( 0.0 );
vec4 back = vec4( 0.0 );
float floorShadow = 0.0;
vec3 glowF = vec3( 0.0 );
vec3 glowB = vec3( 0.0 );

// The colour at the middle of a piece's atlas tile, for the shapes that
// take one colour from their picture.
vec4 atlasCentre( vec2 tile ) { return texture( atlasTex, ( tile + vec2( 0.5 ) ) / vec2( 12.0, 8.0 ) ); }

void readLight()
{
    if( lightRead ) return;
    lightRead = true;
    vec4 envS = texture( fxTex, uv + vec2( 0.05 / aspect, 0.0 ) ) + texture( fxTex, uv - vec2( 0.05 / aspect, 0.0 ) ) +
                texture( fxTex, uv + vec2( 0.0, 0.05 ) ) + texture( fxTex, uv - vec2( 0.0, 0.05 ) );
    env = unpm( envS * 0.25, vec3( 0.0 ) ) * min( envS.a * 0.25 + 0.15, 1.0 );
    floorLight = unpm( texture( fxTex, vec2( uv.x, 0.04 ) ), env );
}

void shadePiece( int id )
{
    float i = float( id );
    PieceReach r = pieceReach( id );
    vec4 S0 = r.S0, S2 = r.S2, S3 = r.S3;
    float persp = r.persp, spd = r.spd, sz0 = r.sz0, ext = r.ext;
    vec2 cp = r.cp, vP = r.vP;
    vec2 dp0 = P - cp;

    // The contact shadow reaches beyond the piece, so it comes before the
    // reach test.
    float hgt = S0.g - 0.03;
    if( hgt < SHADOW_HEIGHT && uv.y < SHADOW_BAND )
    {
        vec2 sp = vec2( P.x - cp.x, ( P.y - 0.03 ) * 5.0 );
        float alive = texelFetch( s1Tex, ivec2( id, 0 ), 0 ).r >= 0.001 ? 1.0 : 0.0;
        floorShadow = max( floorShadow, exp( -dot( sp, sp ) / max( 2.0 * sz0 * sz0, 1e-6 ) ) *
                                            exp( -max( hgt, 0.0 ) * 12.0 ) * alive * 0.5 );
    }

    if( dot( dp0, dp0 ) > ext * ext ) return;
    vec4 S1 = texelFetch( s1Tex, ivec2( id, 0 ), 0 );
    float life = S1.r;
    if( life <= 0.0 ) return;
    readLight();

    float age = ( 1.0 - life ) * mLife;
    float ph = S2.g;
    float endB = 1.0 - smoothstep( 0.0, 0.5, life );
    float sz = sz0 * ( 1.0 + mExpand * ( 1.0 - life ) ) * ( 1.0 + 0.35 * endB );

    vec2 dp = dp0 - vec2( mFlutA / max( mFlutW, 1e-3 ) * sin( mFlutW * age + ph ), 0.0 ) * persp;
    // One frame of shutter: the piece is squeezed along its travel.
    float blurLen = spd * lastDt * 0.5 / max( sz, 1e-4 );
    if( spd > 1e-4 && mShape != 3 && mShape != 6 )
    {
        vec2 e = vP / spd;
        dp -= e * dot( dp, e ) * ( 1.0 - 1.0 / ( 1.0 + blurLen ) );
    }
    if( mQuant > 0.5 )
    {
        float q = max( sz, 0.004 );
        dp = P - ( floor( cp / q ) + 0.5 ) * q;
    }

    float ang = S1.b + ( mFlutW > 0.0 ? 0.7 * sin( mFlutW * age + 1.3 * ph ) : 0.0 );
    float tilt = S3.b + ( mFlutW > 0.0 ? 0.9 * sin( 0.7 * mFlutW * age + ph ) : 0.0 );
    float ct = cos( tilt );
    // Foreshortening of the flip; leaves stay mostly face-on.
    float fore = max( abs( ct ), mShape == 2 ? 0.38 : 0.2 );
    float ca = cos( ang ), sa = sin( ang );
    vec2 l = vec2( ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y ) / sz;
    vec2 lf = vec2( l.x / fore, l.y );

    vec3 n = normalize( vec3( ca * sin( tilt ), sa * sin( tilt ), ct ) );
    float dif = abs( dot( n, Lk ) );
    float backside = ct < 0.0 ? 0.62 : 1.0;

    vec2 tile = vec2( float( id % 12 ), float( id / 12 ) );
    vec2 tuv = clamp( lf * 0.5 + 0.5, 0.02, 0.98 );
    float emissive = 0.0;
    float thick = 0.0;
    float m = 0.0;
    vec4 pc = vec4( 0.0 );

    if( mShape == 0 )
    {
        // Jagged chip.
        float th = satan( lf.y, lf.x );
        float rr = 0.72 + 0.14 * sin( 3.0 * th + ph ) + 0.08 * sin( 5.0 * th + 1.7 * ph );
        float r = length( lf );
        m = 1.0 - smoothstep( rr - 0.06, rr, r );
        thick = 0.35 * smoothstep( rr - 0.12 - 0.25 * ( 1.0 - fore ), rr - 0.04, r );
        pc = texture( atlasTex, ( tile + tuv ) / vec2( 12.0, 8.0 ) );
    }
    else if( mShape == 1 )
    {
        // Polygon of 3, 4 or 5 sides; the cut edge catches light.
        float nn = 3.0 + floor( 3.0 * fract( 0.37 * ph ) );
        float th = satan( lf.y, lf.x ) + ph;
        float rp = cos( 3.14159 / nn ) / cos( mod( th, 6.28318 / nn ) - 3.14159 / nn );
        float r = length( lf );
        m = 1.0 - smoothstep( 0.82 * rp - 0.03, 0.82 * rp, r );
        thick = smoothstep( 0.82 * rp - 0.1 - 0.35 * ( 1.0 - fore ), 0.82 * rp - 0.02, r );
        pc = texture( atlasTex, ( tile + tuv ) / vec2( 12.0, 8.0 ) );
        pc.rgb += 0.3 * thick * pc.a;
    }
    else if( mShape == 2 )
    {
        // Leaf with a midrib.
        float w = 0.42 * pow( max( 1.0 - lf.y * lf.y, 0.0 ), 0.7 );
        m = ( 1.0 - smoothstep( w - 0.05, w, abs( lf.x ) ) ) * ( abs( lf.y ) <= 1.0 ? 1.0 : 0.0 );
        thick = 0.25 * smoothstep( w - 0.1, w - 0.02, abs( lf.x ) );
        pc = texture( atlasTex, ( tile + tuv ) / vec2( 12.0, 8.0 ) );
        pc.rgb *= 0.85 + 0.3 * smoothstep( -0.4, 0.4, lf.x );
        pc.rgb += vec3( 0.12, 0.14, 0.05 ) * exp( -90.0 * lf.x * lf.x ) * pc.a;
    }
    else if( mShape == 3 )
    {
        // Drop: a small clear sphere with a bright rim, stretched by its
        // own speed instead of the shutter squeeze.
        vec2 e = spd > 1e-4 ? vP / spd : vec2( 0.0, -1.0 );
        vec2 q = vec2( dot( dp, e ), e.x * dp.y - e.y * dp.x ) / sz;
        q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
        float r = length( q );
        m = 1.0 - smoothstep( 0.85, 1.0, r );
        vec3 body = unpm( atlasCentre( tile ), vec3( 0.6 ) );
        vec3 nd = vec3( 0.9 * q, sqrt( max( 1.0 - 0.81 * dot( q, q ), 0.0 ) ) );
        float rim = 1.0 - nd.z;
        float fr = rim * rim * rim;
        vec3 col = mix( 1.05 * body + 0.08, env + 0.6 * body + 0.25, fr ) +
                   vec3( 1.6 * pow( max( dot( reflect( -Lk, nd ), VIEW ), 0.0 ), 50.0 ) );
        pc = vec4( col, 0.85 + 0.15 * fr );
    }
    else if( mShape == 4 )
    {
        // Puff of three soft lobes rolling about each other.
        float rot = age * ( 0.6 + 0.4 * fract( ph ) );
        vec2 o1 = 0.45 * vec2( cos( ph + rot ), sin( ph + rot ) );
        vec2 o2 = 0.4 * vec2( cos( 1.7 * ph - rot ), sin( 1.7 * ph - rot ) );
        float r = length( l );
        m = 0.32 * ( exp( -2.2 * r * r ) + 0.7 * exp( -3.0 * dot( l - o1, l - o1 ) ) +
                     0.6 * exp( -3.5 * dot( l - o2, l - o2 ) ) );
        vec2 g = clamp( 0.15 * l + 0.5, 0.02, 0.98 );
        pc = vec4( unpm( texture( atlasTex, ( tile + g ) / vec2( 12.0, 8.0 ) ), vec3( 0.5 ) ), 1.0 );
        emissive = mAdditive;
    }
    else if( mShape == 5 )
    {
        // Glowing point with a cross flare.
        float r = length( l );
        float tw = 0.55 + 0.45 * sin( ptime * ( 14.0 + 10.0 * fract( ph ) ) + 5.0 * ph );
        m = ( exp( -14.0 * r * r ) + 0.5 * ( exp( -22.0 * abs( l.x ) ) * exp( -1.5 * l.y * l.y ) +
                                             exp( -22.0 * abs( l.y ) ) * exp( -1.5 * l.x * l.x ) ) ) *
            mix( 1.0, tw, mTwinkle );
        pc = vec4( 1.6 * mix( unpm( atlasCentre( tile ), vec3( 1.0 ) ), vec3( 1.0 ), 0.35 ), 1.0 );
        emissive = 1.0;
    }
    else if( mShape == 6 )
    {
        // Streak with a bright head, white to orange to red as it cools.
        vec2 e = spd > 1e-4 ? vP / spd : vec2( 0.0, 1.0 );
        vec2 q = vec2( dot( dp, e ), e.x * dp.y - e.y * dp.x ) / sz;
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float along = clamp( q.x / len, -1.0, 0.3 );
        m = exp( -6.0 * q.y * q.y ) * smoothstep( -1.0, -0.2, along ) * ( 1.0 - smoothstep( 0.0, 0.3, q.x / len ) ) *
            mix( 1.0, 0.7 + 0.3 * sin( 30.0 * ptime + 7.0 * ph ), mTwinkle );
        float cool = smoothstep( 0.0, 1.0, age / max( mLife, 1e-3 ) );
        vec3 hot = 1.8 * mix( unpm( atlasCentre( tile ), vec3( 1.0, 0.7, 0.3 ) ), vec3( 1.0, 0.95, 0.8 ), 0.4 );
        pc = vec4( mix( hot, vec3( 1.0, 0.35, 0.08 ), 0.6 * cool ), 1.0 );
        emissive = 1.0;
    }
    else if( mShape == 7 )
    {
        // Rounded grain.
        m = 1.0 - smoothstep( 0.7, 1.0, length( l ) );
        pc = vec4( unpm( atlasCentre( tile ), vec3( 0.7 ) ) * ( 0.8 + 0.4 * h21( vec2( i, 3.0 ) ) ), 1.0 );
    }
    else
    {
        // Flickering pixel block on a grid of the piece's own size.
        if( h21( vec2( i, floor( 15.0 * ptime ) ) ) < 0.18 ) return;
        vec2 lq = dp / sz;
        float s = max( abs( lq.x ), abs( lq.y ) );
        m = s <= 0.7 ? 1.0 : 0.0;
        thick = s >= 0.55 ? 0.4 : 0.0;
        pc = texture( atlasTex, ( tile + clamp( 0.5 * lq + 0.5, 0.02, 0.98 ) ) / vec2( 12.0, 8.0 ) );
    }

    if( emissive < 0.5 && mShape != 3 )
    {
        vec3 alb = unpm( pc, vec3( 0.5 ) );
        float nearFloor = exp( -max( S0.g - 0.03, 0.0 ) * 10.0 );
        vec3 floorBounce = floorLight * 0.25 * nearFloor;
        vec3 col = alb * ( 0.34 + 0.8 * dif ) * backside + env * alb * 0.45 + floorBounce * alb;
        col = mix( col, 0.55 * col, thick );
        if( shiny ) col += vec3( 0.8 * pow( max( dot( reflect( -Lk, n ), VIEW ), 0.0 ), 40.0 ) );
        pc = vec4( min( col, vec3( 1.0 ) ) * pc.a, pc.a );
    }

    pc.rgb *= 0.72 + 0.56 * fract( 3.17 * ph );

    if( mShape == 4 ) m /= pow( 1.0 + mExpand * ( 1.0 - life ), 2.0 );  // the same mass over a larger area
    if( mShape == 5 ) m += 0.18 / ( 1.0 + 10.0 * dot( l, l ) );         // soft halo

    // Edges melt into a blur while the piece fades.
    float rb = length( lf );
    float blob = 0.85 * exp( -1.6 * rb * rb );
    m = mix( m, min( m, blob ) + 0.35 * blob, endB ) * ( 1.0 - 0.85 * endB );

    float dz = S3.r;
    float dof = clamp( 0.35 * abs( dz ), 0.0, 0.6 );
    m *= 1.0 - 0.35 * dof;
    if( dz > 0.0 ) pc.rgb *= 1.0 - clamp( 0.18 * dz, 0.0, 0.45 );

    m *= smoothstep( 0.0, 0.3, life ) / ( 1.0 + 0.3 * blurLen );
    if( m <= 0.001 ) return;
    bool isFront = dz < -0.05;

    if( emissive > 0.0 )
    {
        if( isFront )
            glowF += pc.rgb * m * emissive;
        else
            glowB += pc.rgb * m * emissive;
        pc *= 1.0 - emissive;
    }
    pc *= m;
    if( isFront )
        front = over( pc, front );
    else
        back = over( pc, back );
}

void main()
{
    // From the pixel, the same in every tile whatever draw it came from.
    uv = ( gl_FragCoord.xy - tileOrigin ) / viewSize;
    vec4 f = texture( fxTex, uv );
    P = vec2( uv.x * aspect, uv.y );
    shiny = mShape == 1 || mShape == 3 || mShape == 8;

#ifndef NO_PIECES
    // Pieces in id order either way, so the layers composite as they would
    // over all 96.
    uvec3 visit = uvec3( 0xFFFFFFFFu );
    if( cullByTile != 0 ) visit = texelFetch( tileTex, ivec2( gl_FragCoord.xy - tileOrigin ) / TILE_PIXELS, 0 ).xyz;
    for( int word = 0; word < 3; word++ )
    {
        uint bits = visit[word];
        while( bits != 0u )
        {
            int bit = findLSB( bits );
            bits &= bits - 1u;
            shadePiece( word * 32 + bit );
        }
    }
#endif

    vec4 gB = vec4( glowB, clamp( max( max( glowB.r, glowB.g ), glowB.b ), 0.0, 1.0 ) );
    vec4 gF = vec4( glowF, clamp( max( max( glowF.r, glowF.g ), glowF.b ), 0.0, 1.0 ) );
    vec4 behind = over( back, gB );
    behind = over( behind, vec4( 0.0, 0.0, 0.0, floorShadow ) );
    vec4 res = over( f, behind );
    vec4 infront = over( front, gF );
    vec4 o = over( infront, res );
    o.a = clamp( o.a, 0.0, 1.0 );
    fragColor = vec4( clamp( o.rgb, vec3( 0.0 ), vec3( o.a ) ), o.a );
}
