
// ---------------------------------------------------------------- RidER common
// Shared by every effect of the series and compiled into each of its programs;
// the compiler drops whatever a program never calls. Positions are uv (0..1
// over the visible picture, y up) unless a name says otherwise; colours in
// and out of textures are premultiplied.

uniform vec2 maxUV;

// Field textures cover the visible picture in uv, so they are read at uv and
// never scaled by maxUV. Positions are clamped so that a tap beyond the edge
// repeats the edge instead of whatever the sampler's border rule would give.
uniform sampler2D maskField;
uniform vec2 fieldTexel;
uniform float beatClock;

uniform sampler2D motionField;
vec4 motionAt( vec2 p ) { return texture( motionField, clamp( p, 0.0, 1.0 ) ); }

uniform sampler2D physField;
vec2 bodyVel( vec2 p ) { return texture( physField, clamp( p, 0.0, 1.0 ) ).rg; }
vec2 inertiaD( vec2 p ) { return texture( physField, clamp( p, 0.0, 1.0 ) ).ba; }

uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;

uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;

// Any index past the newest three falls on the oldest frame, so a loop that
// overshoots echoCount still reads a bound texture.
vec4 echoAt( int i, vec2 p )
{
    vec2 q = clamp( p, 0.0, 1.0 );
    if( i == 0 ) return texture( echoTex0, q );
    if( i == 1 ) return texture( echoTex1, q );
    if( i == 2 ) return texture( echoTex2, q );
    return texture( echoTex3, q );
}

vec4 stateAt( vec2 p ) { return texture( stateTex, clamp( p, 0.0, 1.0 ) ); }

// Per-cell memory must not be smeared by the filter: fetch the texel itself.
vec4 stateCell( vec2 p )
{
    ivec2 size = textureSize( stateTex, 0 );
    ivec2 cell = clamp( ivec2( p * vec2( size ) ), ivec2( 0 ), size - 1 );
    return texelFetch( stateTex, cell, 0 );
}

uniform sampler2D preTex;
uniform vec2 preTexel;

vec4 preAt( vec2 p ) { return texture( preTex, clamp( p, 0.0, 1.0 ) ); }

vec4 preCell( vec2 p )
{
    ivec2 size = textureSize( preTex, 0 );
    ivec2 cell = clamp( ivec2( p * vec2( size ) ), ivec2( 0 ), size - 1 );
    return texelFetch( preTex, cell, 0 );
}

#define PI 3.14159265359
#define TAU 6.28318530718

// P space keeps distances round on screen: the picture is ASPECT() wide, 1 high.
float ASPECT() { return resolution.x / max( resolution.y, 1.0 ); }
float PX() { return 1.0 / max( resolution.y, 1.0 ); }
vec2 toP( vec2 uv ) { return vec2( uv.x * ASPECT(), uv.y ); }
vec2 toUV( vec2 P ) { return vec2( P.x / ASPECT(), P.y ); }

mat2 rot2( float a )
{
    float c = cos( a );
    float s = sin( a );
    return mat2( c, s, -s, c );
}

// Arithmetic hashes: sin-based ones lose their randomness at large arguments
// and differ between drivers.
float hash11( float p )
{
    p = fract( p * 0.1031 );
    p *= p + 33.33;
    p *= p + p;
    return fract( p );
}

float hash21( vec2 p )
{
    vec3 q = fract( vec3( p.x, p.y, p.x ) * 0.1031 );
    q += dot( q, q.yzx + 33.33 );
    return fract( ( q.x + q.y ) * q.z );
}

vec2 hash22( vec2 p )
{
    vec3 q = fract( vec3( p.x, p.y, p.x ) * vec3( 0.1031, 0.1030, 0.0973 ) );
    q += dot( q, q.yzx + 33.33 );
    return fract( ( q.xx + q.yz ) * q.zy );
}

vec3 hash32( vec2 p )
{
    vec3 q = fract( vec3( p.x, p.y, p.x ) * vec3( 0.1031, 0.1030, 0.0973 ) );
    q += dot( q, q.yxz + 33.33 );
    return fract( ( q.xxy + q.yzz ) * q.zyx );
}

float vnoise( vec2 p )
{
    vec2 i = floor( p );
    vec2 f = fract( p );
    vec2 u = f * f * ( 3.0 - 2.0 * f );
    float a = hash21( i );
    float b = hash21( i + vec2( 1.0, 0.0 ) );
    float c = hash21( i + vec2( 0.0, 1.0 ) );
    float d = hash21( i + vec2( 1.0, 1.0 ) );
    return mix( mix( a, b, u.x ), mix( c, d, u.x ), u.y );
}

// Simplex noise helpers. The modulo keeps the permutation polynomial exact in
// single precision.
vec3 _m289( vec3 x ) { return x - floor( x * ( 1.0 / 289.0 ) ) * 289.0; }
vec4 _m289( vec4 x ) { return x - floor( x * ( 1.0 / 289.0 ) ) * 289.0; }
vec4 _perm( vec4 x ) { return _m289( ( ( x * 34.0 ) + 1.0 ) * x ); }
vec4 _tis( vec4 r ) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise( vec3 v )
{
    const vec2 C = vec2( 1.0 / 6.0, 1.0 / 3.0 );

    vec3 i = floor( v + dot( v, C.yyy ) );
    vec3 x0 = v - i + dot( i, C.xxx );

    vec3 g = step( x0.yzx, x0.xyz );
    vec3 l = 1.0 - g;
    vec3 i1 = min( g, l.zxy );
    vec3 i2 = max( g, l.zxy );
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - 0.5;

    i = _m289( i );
    vec4 p = _perm( _perm( _perm( i.z + vec4( 0.0, i1.z, i2.z, 1.0 ) ) + i.y + vec4( 0.0, i1.y, i2.y, 1.0 ) ) + i.x +
                    vec4( 0.0, i1.x, i2.x, 1.0 ) );

    // Gradients spread over a 7 x 7 grid folded onto the octahedron.
    const float n = 0.142857142857;
    vec4 j = p - 49.0 * floor( p * n * n );
    vec4 gx0 = floor( j * n );
    vec4 gy0 = floor( j - 7.0 * gx0 );
    vec4 gx = gx0 * ( 2.0 * n ) + ( n * 0.5 - 1.0 );
    vec4 gy = gy0 * ( 2.0 * n ) + ( n * 0.5 - 1.0 );
    vec4 gz = 1.0 - abs( gx ) - abs( gy );
    vec4 folded = step( gz, vec4( 0.0 ) );
    vec4 sx = step( vec4( 0.0 ), gx ) * 2.0 - 1.0;
    vec4 sy = step( vec4( 0.0 ), gy ) * 2.0 - 1.0;
    gx -= sx * folded;
    gy -= sy * folded;

    vec3 g0 = vec3( gx.x, gy.x, gz.x );
    vec3 g1 = vec3( gx.y, gy.y, gz.y );
    vec3 g2 = vec3( gx.z, gy.z, gz.z );
    vec3 g3 = vec3( gx.w, gy.w, gz.w );
    vec4 norm = _tis( vec4( dot( g0, g0 ), dot( g1, g1 ), dot( g2, g2 ), dot( g3, g3 ) ) );
    g0 *= norm.x;
    g1 *= norm.y;
    g2 *= norm.z;
    g3 *= norm.w;

    vec4 m = max( 0.6 - vec4( dot( x0, x0 ), dot( x1, x1 ), dot( x2, x2 ), dot( x3, x3 ) ), 0.0 );
    m = m * m;
    return 42.0 * dot( m * m, vec4( dot( g0, x0 ), dot( g1, x1 ), dot( g2, x2 ), dot( g3, x3 ) ) );
}

// The rotation and odd scale between octaves keep the lattice of one octave
// from lining up with the next.
float fbm2( vec2 p )
{
    float sum = 0.0;
    float amp = 0.5;
    mat2 r = rot2( 0.5 );
    for( int k = 0; k < 5; k++ )
    {
        sum += amp * vnoise( p );
        p = r * p * 2.03 + 11.7;
        amp *= 0.5;
    }
    return sum / 0.96875;
}

float fbm3( vec3 p )
{
    float sum = 0.0;
    float amp = 0.5;
    for( int k = 0; k < 4; k++ )
    {
        sum += amp * snoise( p );
        p = p * 2.02 + vec3( 5.1, 1.7, 9.3 );
        amp *= 0.5;
    }
    return 0.5 + 0.5 * sum / 0.9375;
}

float luma( vec3 c ) { return dot( c, vec3( 0.299, 0.587, 0.114 ) ); }

// The host's texture may be larger than the picture. Stopping at the centre of
// the last picture texel keeps the linear filter from blending in what lies
// beyond maxUV.
vec4 srcPM( vec2 p )
{
    vec2 ts = vec2( textureSize( inputTexture, 0 ) );
    vec2 lo = 0.5 / ts;
    vec2 hi = max( maxUV - 0.5 / ts, lo );
    return texture( inputTexture, clamp( clamp( p, 0.0, 1.0 ) * maxUV, lo, hi ) );
}

vec3 srcRGB( vec2 p )
{
    vec4 c = srcPM( p );
    return c.a > 1e-4 ? c.rgb / c.a : vec3( 0.0 );
}

// Same rule as the mask pass, but at full resolution for effects that need a
// sharp matte.
float maskAt( vec2 p )
{
    if( Scope < 0.5 ) return 1.0;
    int m = int( Mask_Source + 0.5 );
    if( m == 1 )
    {
        float a = srcPM( p ).a;
        return smoothstep( Luma_Key - 0.04, Luma_Key + 0.04, luma( srcRGB( p ) ) ) * ( a < 1e-4 ? 0.0 : 1.0 );
    }
    if( m == 2 ) return 1.0;
    return srcPM( p ).a;
}

vec4 field( vec2 p ) { return texture( maskField, clamp( p, 0.0, 1.0 ) ); }

// ---------------------------------------------------------------- relief lighting
// The blurred masks act as an inflated height field. Gradients are plain
// differences over two field texels; the weights below are tuned for that.

// The five field samples both relief functions light from, as gradients over
// two field texels: body (the blurred mask), luma and silhouette.
void fxReliefGradients( vec2 uv, out vec4 F, out vec2 gB, out vec2 gL, out vec2 gM )
{
    vec2 e = 2.0 * fieldTexel;
    F = field( uv );
    vec4 Fx1 = field( uv + vec2( e.x, 0.0 ) );
    vec4 Fx0 = field( uv - vec2( e.x, 0.0 ) );
    vec4 Fy1 = field( uv + vec2( 0.0, e.y ) );
    vec4 Fy0 = field( uv - vec2( 0.0, e.y ) );
    gB = vec2( Fx1.b * 0.65 + Fx1.g * 0.35 - Fx0.b * 0.65 - Fx0.g * 0.35,
               Fy1.b * 0.65 + Fy1.g * 0.35 - Fy0.b * 0.65 - Fy0.g * 0.35 );
    // Image relief only inside the body, or the background would emboss too.
    gL = vec2( Fx1.a - Fx0.a, Fy1.a - Fy0.a ) * ( F.r < 0.2 ? 0.0 : 1.0 );
    gM = vec2( Fx1.r - Fx0.r, Fy1.r - Fy0.r );
}

vec3 vol3D( vec3 col, vec2 uv, float amt )
{
    if( amt <= 0.001 ) return col;
    vec4 F;
    vec2 gB, gL, gM;
    fxReliefGradients( uv, F, gB, gL, gM );
    vec3 N = normalize( vec3( -( gB * 7.0 + gM * 1.2 + gL * 1.8 ), 1.0 ) );

    vec3 Ld = normalize( vec3( -0.45, 0.55, 0.7 ) );
    vec3 H = normalize( Ld + vec3( 0.0, 0.0, 1.0 ) );
    // Measured against a surface facing the viewer, so flat areas keep their colour.
    float flatD = 0.3 + Ld.z;
    float flatS = pow( H.z, 40.0 );
    float dif = ( 0.3 + clamp( dot( N, Ld ), 0.0, 1.0 ) ) / flatD;
    float rim = pow( 1.0 - clamp( N.z, 0.0, 1.0 ), 1.6 );
    float spc = max( pow( clamp( dot( N, H ), 0.0, 1.0 ), 40.0 ) - flatS, 0.0 );
    float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep( 0.0, 0.6, F.b );

    vec3 lit = col * dif * ao + ( col * 0.6 + 0.4 ) * rim * 0.7 + vec3( spc * 0.55 );
    return mix( col, lit, amt * smoothstep( 0.02, 0.25, F.r + F.g * 0.5 ) );
}

vec4 vol3DPM( vec4 pm, vec2 uv, float amt )
{
    vec3 s = pm.a > 1e-4 ? pm.rgb / pm.a : vec3( 0.0 );
    return vec4( vol3D( s, uv, amt ) * pm.a, pm.a );
}

vec2 fieldGrad( vec2 p, int ch )
{
    int c = clamp( ch, 0, 3 );
    vec2 e = 1.5 * fieldTexel;
    float r = field( p + vec2( e.x, 0.0 ) )[ c ];
    float l = field( p - vec2( e.x, 0.0 ) )[ c ];
    float u = field( p + vec2( 0.0, e.y ) )[ c ];
    float d = field( p - vec2( 0.0, e.y ) )[ c ];
    return vec2( ( r - l ) / ( 2.0 * e.x ), ( u - d ) / ( 2.0 * e.y ) );
}

vec3 grad4( float t, vec3 a, vec3 b, vec3 c, vec3 d )
{
    t = clamp( t, 0.0, 1.0 ) * 3.0;
    if( t < 1.0 ) return mix( a, b, t );
    if( t < 2.0 ) return mix( b, c, t - 1.0 );
    return mix( c, d, t - 2.0 );
}

vec3 hex( int h ) { return vec3( float( ( h >> 16 ) & 255 ), float( ( h >> 8 ) & 255 ), float( h & 255 ) ) / 255.0; }

vec4 outPM( vec3 c, float a )
{
    float k = clamp( a, 0.0, 1.0 );
    return vec4( clamp( c, 0.0, 1.0 ) * k, k );
}

// The host shows colour brighter than alpha as fringes, and one NaN spreads
// through every later blur. The test looks at the exponent bits because
// compilers may fold isnan away under relaxed float rules.
vec4 safePM( vec4 c )
{
    uvec4 bits = floatBitsToUint( c ) & 0x7F800000u;
    if( any( equal( bits, uvec4( 0x7F800000u ) ) ) ) return vec4( 0.0 );
    c = clamp( c, 0.0, 1.0 );
    return vec4( min( c.rgb, vec3( c.a ) ), c.a );
}

vec4 over( vec4 top, vec4 under ) { return top + under * ( 1.0 - top.a ); }

// ---------------------------------------------------------------- end common

// Body motion in P units, so effects can move things round on screen.
vec2 bodyVelP( vec2 p )
{
    vec2 v = bodyVel( p ) * 1.6;
    v.x *= ASPECT();
    return v;
}

vec2 inertiaP( vec2 p )
{
    vec2 d = inertiaD( p );
    d.x *= ASPECT();
    return d * Inertia;
}

// A tube along the level cb of the wide blur, which follows the outline at a
// steady distance and stays smooth where the sharp mask is ragged.
vec4 rimTube3( vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy )
{
    if( width <= 0.001 ) return vec4( 0.0 );
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + inset * 0.2;
    vec2 pp = uv * vec2( ASPECT(), 1.0 );
    float nz = ( fbm2( pp * 7.0 + vec2( 0.0, time * 0.1 ) ) - 0.5 ) * lumpy * 1.2;
    float b = field( uv ).b;
    float w = 1.0 - abs( b - cb ) / hw + nz;
    if( w <= 0.0 ) return vec4( 0.0 );

    vec2 e = 1.5 * fieldTexel;
    float wx = abs( field( uv + vec2( e.x, 0.0 ) ).b - cb ) - abs( field( uv - vec2( e.x, 0.0 ) ).b - cb );
    float wy = abs( field( uv + vec2( 0.0, e.y ) ).b - cb ) - abs( field( uv - vec2( 0.0, e.y ) ).b - cb );
    // The round profile steepens towards the tube's sides; the floor keeps the
    // normal finite at the very edge.
    float prof = sqrt( clamp( w, 0.0, 1.0 ) );
    vec3 N = normalize( vec3( vec2( wx, wy ) / hw * 5.0 / max( prof, 0.2 ) + vec2( nz ) * 0.6, 1.0 ) );

    vec3 Ld = normalize( vec3( -0.4, 0.6, 0.7 ) );
    float df = max( dot( N, Ld ), 0.0 );
    float sp = pow( max( dot( reflect( -Ld, N ), vec3( 0.0, 0.0, 1.0 ) ), 0.0 ), 20.0 + 60.0 * gloss );
    float fr = ( 1.0 - N.z ) * ( 1.0 - N.z );

    vec3 col = mix( c0, c1, df ) * ( 0.45 + 0.7 * df ) + hi * sp * ( 0.4 + gloss ) + c1 * fr * 0.35;
    float al = smoothstep( 0.0, 0.15, w );
    return vec4( col * al, al );
}

vec4 make3DPM( vec4 fx, vec2 uv, float relief, float edge, float shadow )
{
    vec4 F;
    vec2 gB, gL, gM;
    fxReliefGradients( uv, F, gB, gL, gM );
    // No silhouette term: the tube edge already marks the outline.
    vec3 N = normalize( vec3( -( gB * 7.5 + gL * 2.2 ) * relief, 1.0 ) );

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3( 0.0 );
    float cm = max( c.r, max( c.g, c.b ) );
    vec3 hueC = cm > 1e-3 ? c / cm : vec3( 1.0 );

    // The key light swings against the body's motion, so reflections slide
    // across it as on a turning object.
    vec2 bv = bodyVel( uv ) * 1.6;
    vec3 V = vec3( 0.0, 0.0, 1.0 );
    vec3 Lk = normalize( vec3( -0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62 ) );
    vec3 Lr = normalize( vec3( 0.75, 0.25, -0.35 ) );
    vec3 Lf = normalize( vec3( 0.5, -0.3, 0.8 ) );

    float dk = max( dot( N, Lk ), 0.0 );
    float df = max( dot( N, Lf ), 0.0 );
    float wrapR = clamp( ( dot( N, Lr ) + 0.55 ) / 1.55, 0.0, 1.0 );
    float fres = pow( 1.0 - max( N.z, 0.0 ), 2.5 );
    float hk = max( dot( N, normalize( Lk + V ) ), 0.0 );
    float coat = pow( hk, 110.0 );
    float broad = pow( hk, 14.0 );
    float ao = mix( 0.55, 1.0, smoothstep( 0.45, 0.92, F.b ) );

    vec3 lit = c * ( vec3( 1.0, 0.96, 0.9 ) * dk + vec3( 0.75, 0.85, 1.0 ) * df * 0.28 + 0.4 ) * ao +
               vec3( 1.0, 0.97, 0.92 ) * ( coat * 0.95 + broad * 0.18 ) +
               mix( vec3( 0.65, 0.8, 1.0 ), hueC, 0.65 ) * fres * wrapR * 0.9;
    // Tone map instead of clipping, then win back the saturation it costs.
    lit = 1.0 - exp( -lit * 1.7 );
    lit = mix( vec3( luma( lit ) ), lit, 1.18 );
    vec4 r = vec4( mix( c, lit, clamp( relief * 1.1, 0.0, 1.0 ) ) * fx.a, fx.a );

    // The tube takes the effect's own colour; outside the effect it borrows the
    // input just inside the outline.
    vec2 g = fieldGrad( uv, 2 );
    vec2 inw = length( g ) > 1e-3 ? normalize( g ) * 0.015 : vec2( 0.0 );
    vec4 s4 = srcPM( uv + inw );
    vec3 tint = fx.a > 0.25 ? c : ( s4.a > 1e-3 ? s4.rgb / s4.a : vec3( 0.6 ) );
    vec4 rim = rimTube3( uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3( 1.0 ), 0.9, 0.35, 0.55 );
    vec4 res = over( rim, r );

    // A soft drop shadow and a tight contact shadow, both cast down and to the
    // right, so the figure floats just off the background.
    float sh = smoothstep( 0.05, 0.55, field( uv - vec2( 0.02, -0.032 ) ).b ) * 0.55 +
               smoothstep( 0.3, 0.6, field( uv - vec2( 0.004, -0.006 ) ).b ) * 0.35;
    return over( res, vec4( 0.0, 0.0, 0.0, clamp( sh * shadow, 0.0, 0.9 ) * ( 1.0 - res.a ) ) );
}

// Effects that work in straight colour keep soft overlay edges right over
// transparent areas with this.
void hudOver( inout vec3 col, inout float alpha, vec4 hud )
{
    float na = hud.a + alpha * ( 1.0 - hud.a );
    if( na > 1e-4 ) col = ( hud.rgb + col * alpha * ( 1.0 - hud.a ) ) / na;
    alpha = na;
}

// ---------------------------------------------------------------- brand kit
// Text lines and a logo for effects built with the brand module. Everything
// samples at an explicit level so it may sit inside per-pixel branches.
uniform sampler2D brandTex;
uniform vec4 brandRow[ 16 ];
uniform int brandLines;
uniform sampler2D brandLogo;
uniform vec4 brandLogoInfo;
uniform vec4 brandLogoPos;

float brandW( int k )
{
    if( k < 0 || k >= brandLines || k >= 16 ) return 0.0;
    return brandRow[ k ].w;
}

// q in line heights from the line's bottom-left corner.
float brandInk( int k, vec2 q )
{
    float w = brandW( k );
    if( w <= 0.0 || q.x < 0.0 || q.x > w || q.y < 0.0 || q.y > 1.0 ) return 0.0;
    vec4 row = brandRow[ k ];
    vec2 t = vec2( q.x / w * row.x, mix( row.z, row.y, q.y ) );
    return textureLod( brandTex, t, 0.0 ).r;
}

float brandText( int k, vec2 P, vec2 org, float h )
{
    if( h <= 0.0 ) return 0.0;
    return brandInk( k, ( P - org ) / h );
}

bool brandHasLogo() { return brandLogoInfo.x > 0.5; }
bool brandWithText() { return brandHasLogo() && abs( brandLogoInfo.z - 1.0 ) < 0.5; }
float brandLogoAsp() { return max( brandLogoInfo.y, 0.05 ); }

vec4 brandLogoPML( vec2 q, float lod )
{
    if( !brandHasLogo() || any( lessThan( q, vec2( 0.0 ) ) ) || any( greaterThan( q, vec2( 1.0 ) ) ) ) return vec4( 0.0 );
    return textureLod( brandLogo, q, lod ) * brandLogoInfo.w;
}

float brandLogoLod( float h ) { return max( 0.0, log2( max( brandLogoPos.w, 1.0 ) / max( h * resolution.y, 1.0 ) ) ); }

vec4 brandLogoPM( vec2 q ) { return brandLogoPML( q, 0.0 ); }

// A logo box h high in P space with its bottom-left corner at org.
vec4 brandLogoAt( vec2 P, vec2 org, float h )
{
    if( h <= 0.0 ) return vec4( 0.0 );
    vec2 q = ( P - org ) / vec2( h * brandLogoAsp(), h );
    return brandLogoPML( q, brandLogoLod( h ) );
}

// Beside a text line the logo is measured in the line's own height.
float brandLogoGap( float h )
{
    if( !brandWithText() ) return 0.0;
    float lh = 1.25 * brandLogoPos.z * h;
    return lh * brandLogoAsp() + 0.35 * h;
}

vec4 brandLogoBeside( vec2 P, vec2 textOrg, float h )
{
    if( !brandWithText() ) return vec4( 0.0 );
    float lh = 1.25 * brandLogoPos.z * h;
    vec2 org = vec2( textOrg.x - 0.35 * h - lh * brandLogoAsp(), textOrg.y + 0.5 * h - 0.5 * lh );
    return brandLogoAt( P, org + brandLogoPos.xy * 3.0 * h, lh );
}

// textW in line heights, as brandW gives it.
vec4 brandLogoAfter( vec2 P, vec2 textOrg, float h, float textW )
{
    if( !brandWithText() ) return vec4( 0.0 );
    float lh = 1.25 * brandLogoPos.z * h;
    vec2 org = vec2( textOrg.x + ( textW + 0.35 ) * h, textOrg.y + 0.5 * h - 0.5 * lh );
    return brandLogoAt( P, org + brandLogoPos.xy * 3.0 * h, lh );
}

float brandL( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org, h ); }
float brandR( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org - vec2( brandW( k ) * h, 0.0 ), h ); }
float brandC( int k, vec2 P, vec2 org, float h ) { return brandText( k, P, org - vec2( 0.5 * brandW( k ) * h, 0.0 ), h ); }

// Bold by smearing the coverage sideways: the glyph atlas has one weight only.
float brandLB( int k, vec2 P, vec2 org, float h, float b )
{
    float d = b * 0.075 * h;
    float ink = 0.0;
    for( int s = -2; s <= 2; s++ ) ink = max( ink, brandL( k, P + vec2( d * 0.25 * float( s ), 0.0 ), org, h ) );
    return ink;
}

float brandRB( int k, vec2 P, vec2 org, float h, float b )
{
    float d = b * 0.075 * h;
    float ink = 0.0;
    for( int s = -2; s <= 2; s++ ) ink = max( ink, brandR( k, P + vec2( d * 0.25 * float( s ), 0.0 ), org, h ) );
    return ink;
}

vec4 brandScreen( vec4 c, vec2 uv )
{
    int place = int( brandLogoInfo.z + 0.5 );
    if( !brandHasLogo() || place < 2 ) return c;
    float A = ASPECT();
    float asp = brandLogoAsp();
    float h = 0.16 * brandLogoPos.z;
    if( h * asp > 0.92 * A ) h = 0.92 * A / asp;
    float w = h * asp;
    const float margin = 0.045;
    vec2 org;
    if( place == 2 ) org = vec2( margin, 1.0 - margin - h );
    else if( place == 3 ) org = vec2( A - margin - w, 1.0 - margin - h );
    else if( place == 4 ) org = vec2( margin, margin );
    else if( place == 5 ) org = vec2( A - margin - w, margin );
    else org = vec2( 0.5 * ( A - w ), 0.5 * ( 1.0 - h ) );
    org += brandLogoPos.xy * vec2( A, 1.0 );
    return over( brandLogoAt( toP( uv ), org, h ), c );
}
