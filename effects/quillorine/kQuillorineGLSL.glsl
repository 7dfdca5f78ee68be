
// ---------------------------------------------------------------- Ovik helpers
// One line: line continuations arrived in GLSL 4.20, and a strict 4.10
// compiler refuses them.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP( uv ); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM( uv ); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3( 0.0 ); float L = luma( s );

vec3 S( vec2 p ) { return srcRGB( p ); }
vec3 straightOf( vec4 pm ) { return pm.a > 1e-4 ? pm.rgb / pm.a : vec3( 0.0 ); }
float LU( vec2 p ) { return luma( srcRGB( p ) ); }
float tick( float r ) { return floor( time * r ); }
float grain( float amount ) { return ( hash21( gl_FragCoord.xy + fract( time * 13.7 ) * 97.0 ) - 0.5 ) * amount; }

vec3 rgb2hsv( vec3 c )
{
    vec4 K = vec4( 0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0 );
    vec4 p = mix( vec4( c.bg, K.wz ), vec4( c.gb, K.xy ), step( c.b, c.g ) );
    vec4 q = mix( vec4( p.xyw, c.r ), vec4( c.r, p.yzx ), step( p.x, c.r ) );
    float d = q.x - min( q.w, q.y );
    return vec3( abs( q.z + ( q.w - q.y ) / ( 6.0 * d + 1e-10 ) ), d / ( q.x + 1e-10 ), q.x );
}

vec3 hsv2rgb( vec3 c )
{
    vec3 p = abs( fract( c.xxx + vec3( 0.0, 2.0 / 3.0, 1.0 / 3.0 ) ) * 6.0 - 3.0 );
    return c.z * mix( vec3( 1.0 ), clamp( p - 1.0, 0.0, 1.0 ), c.y );
}

vec3 hueRGB( float h, float sat ) { return hsv2rgb( vec3( fract( h ), sat, 1.0 ) ); }
float contrastF( float v, float c ) { return clamp( ( v - 0.5 ) * ( 1.0 + 2.0 * c ) + 0.5, 0.0, 1.0 ); }

float edgeMag( vec2 uv, float r )
{
    vec2 o = r / resolution;
    float tl = LU( uv + vec2( -o.x, o.y ) ), tc = LU( uv + vec2( 0.0, o.y ) ), tr = LU( uv + vec2( o.x, o.y ) );
    float ml = LU( uv + vec2( -o.x, 0.0 ) ), mr = LU( uv + vec2( o.x, 0.0 ) );
    float bl = LU( uv + vec2( -o.x, -o.y ) ), bc = LU( uv + vec2( 0.0, -o.y ) ), br = LU( uv + vec2( o.x, -o.y ) );
    float gx = ( tr + 2.0 * mr + br ) - ( tl + 2.0 * ml + bl );
    float gy = ( tl + 2.0 * tc + tr ) - ( bl + 2.0 * bc + br );
    return length( vec2( gx, gy ) );
}

vec3 blurR( vec2 uv, float r )
{
    vec3 sum = 2.0 * S( uv );
    float weight = 2.0;
    for( int i = 0; i < 8; i++ )
    {
        float angle = float( i ) * 0.785398 + 0.39;
        vec2 d = vec2( cos( angle ), sin( angle ) ) / resolution;
        sum += S( uv + d * r ) + 1.5 * S( uv + d * r * 0.5 );
        weight += 2.5;
    }
    return sum / weight;
}

vec2 vor( vec2 q )
{
    vec2 c0 = floor( q );
    float d1 = 9.0, d2 = 9.0;
    for( int oy = -1; oy <= 1; oy++ )
        for( int ox = -1; ox <= 1; ox++ )
        {
            vec2 cell = c0 + vec2( ox, oy );
            float d = length( q - cell - hash22( cell ) );
            if( d < d1 )
            {
                d2 = d1;
                d1 = d;
            }
            else if( d < d2 )
            {
                d2 = d;
            }
        }
    return vec2( d1, d2 );
}

vec4 finish( vec3 col, float alpha, vec2 uv )
{
    vec4 o = srcPM( uv );
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3( 0.0 );
    vec3 c = mix( orig, clamp( vol3D( clamp( col, 0.0, 1.0 ), uv, Volume_3D ), 0.0, 1.0 ), Mix );
    float aa = mix( o.a, clamp( alpha, 0.0, 1.0 ), Mix );
    return safePM( vec4( c * aa, aa ) );
}
// ---------------------------------------------------------------- end Ovik helpers

void main()
{
    SETUP
    float band = smoothstep( 0.2, 1.0, abs( sin( uv.y * 3.1 + time * Speed * 0.7 ) ) );
    float w = sin( uv.y * Freq * 6.0 + time * Speed * 3.0 ) * sin( uv.y * Freq * 1.7 - time * Speed );
    float dx = w * Amp * 0.06 * band;
    float sp = Split * 0.025 * band;
    vec4 pr = srcPM( uv + vec2( dx + sp, 0.0 ) );
    vec4 pg = srcPM( uv + vec2( dx, 0.0 ) );
    vec4 pb = srcPM( uv + vec2( dx - sp, 0.0 ) );
    // The straight colours of the three reads above, not three reads more.
    vec3 c = vec3( straightOf( pr ).r, straightOf( pg ).g, straightOf( pb ).b );
    vec3 col = c * ( 1.0 - Darken * 0.6 ) + vec3( 0.0, 0.35, 0.4 ) * band * Split * 0.15;
    float al = max( pr.a, max( pg.a, pb.a ) );
    fragColor = finish( col, al, uv );
}
