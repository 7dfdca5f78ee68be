// The input picture smoothed over time at its own resolution, for the motion
// reveal. The matte follows slowly where it only flickers and at once where
// it really changes; where the new alpha has all but gone, the old colour
// stays under the fading alpha so edges do not turn black.
// With the reveal, a second target takes 1 where the new entry differs from
// the last one by `thr` or more (luma, or 0.8 x alpha), so the
// reveal counts a 3 x 3 neighbourhood in a few reads; without it the second
// output goes nowhere.
in vec2 uv;
layout( location = 0 ) out vec4 fragColor;
layout( location = 1 ) out vec4 changed;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
uniform float thr;

float lumaOf( vec3 c ) { return dot( c, vec3( 0.299, 0.587, 0.114 ) ); }

void main()
{
    // The target covers the input's whole allocated area, so uv is not
    // scaled by maxUV here: the reveal field is then read at i_uv. Of the
    // same size, the input's texel is fetched rather than filtered at its
    // centre: the same value for a quarter of the work where filtering runs
    // in software.
    ivec2 texel = ivec2( gl_FragCoord.xy );
#ifdef INPUT_OF_ANOTHER_SIZE
    vec4 c = texture( inputTexture, uv );
#else
    vec4 c = texelFetch( inputTexture, texel, 0 );
#endif
    vec4 p = texelFetch( prevTex, texel, 0 );
    float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
    float a = warm > 0.5 ? mix( p.a, c.a, k ) : c.a;
    vec3 s = c.a > 0.02 ? c.rgb / c.a : ( p.a > 0.001 ? p.rgb / p.a : vec3( 0.0 ) );
    // Rounded here as the 8-bit target stores it, so the changes compare
    // exactly what the next frame reads back.
    vec4 h = round( clamp( vec4( s * a, a ), 0.0, 1.0 ) * 255.0 ) / 255.0;
    fragColor = h;
    float d = max( abs( lumaOf( h.rgb ) - lumaOf( p.rgb ) ), 0.8 * abs( h.a - p.a ) );
    changed = vec4( d >= thr ? 1.0 : 0.0 );
}
