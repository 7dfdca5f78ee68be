#version 410 core
// The input picture smoothed over time at its own resolution, for the motion
// reveal. The matte follows slowly where it only flickers and at once where
// it really changes; where the new alpha has all but gone, the old colour
// stays under the fading alpha so edges do not turn black.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    // The target covers the input's whole allocated area, so uv is not
    // scaled by maxUV here: the reveal field is then read at i_uv.
    vec4 c = texture( inputTexture, uv );
    vec4 p = texture( prevTex, uv );
    float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
    float a = warm > 0.5 ? mix( p.a, c.a, k ) : c.a;
    vec3 s = c.a > 0.02 ? c.rgb / c.a : ( p.a > 0.001 ? p.rgb / p.a : vec3( 0.0 ) );
    fragColor = vec4( s * a, a );
}
