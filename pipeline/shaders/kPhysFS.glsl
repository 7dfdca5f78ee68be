// Body physics, one frame. The body's velocity comes from a regularised
// Lucas-Kanade solve on the soft mask over a 5 x 5 window, trusted only where
// there is structure to track and otherwise carried over from the
// neighbourhood; its change drives a damped spring whose displacement an
// effect rides. One step writes both halves of the new state: the spring
// velocity with this frame's signal, and the body velocity with the
// displacement. Within a few texels of the field's edge, where some reads
// are clamped, DIRECT (defined in front of the text) differences the signal
// itself; elsewhere one filtered read of the differences per window position
// gives the same numbers. The fast one is drawn over the whole field, then
// the direct one over the edge strips; the direct one over all of it is the
// reference.
in vec2 uv;
layout( location = 0 ) out vec4 springOut;
layout( location = 1 ) out vec4 bodyOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform sampler2D diffTex;  // the signal's differences per texel
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform int inStrip;  // 1: drawn with a viewport of a strip, so the point comes from the pixel

// Mostly the soft mask, with a little luma so a body with texture inside its
// outline still gives the solve something to hold on to.
float sig( vec2 p )
{
    vec4 f = texture( fieldTex, p );
    return 0.75 * f.g + 0.25 * f.a;
}

float prevSig( vec2 p )
{
    vec4 v = texture( physVTex, p );
    return 0.75 * v.b + 0.25 * v.a;
}

void main()
{
    vec2 e = fieldTexel;
    vec2 at = inStrip != 0 ? gl_FragCoord.xy * e : uv;
    vec4 F = texture( fieldTex, at );
    vec4 Pp = texture( physTex, at );
    vec4 Vp = texture( physVTex, at );

    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for( int j = -2; j <= 2; j++ )
        for( int i = -2; i <= 2; i++ )
        {
            vec2 q = at + vec2( i, j ) * e * 1.5;
#ifdef DIRECT
            vec2 g = vec2( sig( q + vec2( e.x, 0.0 ) ) - sig( q - vec2( e.x, 0.0 ) ),
                           sig( q + vec2( 0.0, e.y ) ) - sig( q - vec2( 0.0, e.y ) ) ) / ( 2.0 * e );
            float t = ( sig( q ) - prevSig( q ) ) / dt;
#else
            vec4 d = texture( diffTex, q );
            vec2 g = d.rg / ( 2.0 * e );
            float t = d.b / dt;
#endif
            float w = exp( -float( i * i + j * j ) * 0.25 );
            Sxx += g.x * g.x * w;
            Sxy += g.x * g.y * w;
            Syy += g.y * g.y * w;
            Sxt += g.x * t * w;
            Syt += g.y * t * w;
        }
    // Tikhonov term: keeps the solve finite along a straight edge, where the
    // tensor is singular, at the price of a little speed.
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = ( Sxx + lambda ) * ( Syy + lambda ) - Sxy * Sxy;
    vec2 vn = -vec2( ( Syy + lambda ) * Sxt - Sxy * Syt, ( Sxx + lambda ) * Syt - Sxy * Sxt ) / max( det, 1e-6 );
    vn = clamp( vn, -4.0, 4.0 );
    // Key and sensor noise is not motion.
    vn *= smoothstep( 0.03, 0.09, length( vn ) );
    float wconf = smoothstep( 20.0, 200.0, tr ) * warm;

    // Inside the body counts more, so empty space does not drag it.
    vec2 nbr = vec2( 0.0 );
    float nw = 0.0;
    for( int k = 0; k < 8; k++ )
    {
        float a = 6.2831853 * float( k ) / 8.0;
        vec2 q = at + vec2( cos( a ), sin( a ) ) * e * 2.5;
        float w = 0.3 + texture( fieldTex, q ).g;
        nbr += w * texture( physTex, q ).rg;
        nw += w;
    }
    nbr /= nw;

    // The body keeps its velocity longer than empty space does.
    float inside = smoothstep( 0.3, 0.7, F.g );
    float keep = exp( -dt * mix( 4.0, 1.5, inside ) );
    vec2 vel = mix( mix( nbr, Pp.rg, 0.35 ) * keep, vn, 0.6 * wconf ) * warm;
    vec2 acc = clamp( ( vel - Pp.rg ) / dt, -6.0, 6.0 );

    // About 1.6 Hz with a damping ratio of 0.35: a visible overshoot.
    const float k = 101.0;
    float c = 2.0 * 0.35 * sqrt( k );
    vec2 sv = Vp.rg + ( -k * Pp.ba - c * Vp.rg - 3.0 * inertia * acc ) * dt;
    vec2 D = clamp( Pp.ba + sv * dt, -0.08, 0.08 );

    springOut = vec4( sv * warm, F.g, F.a );
    bodyOut = vec4( vel, D * warm );
}
