#version 410 core
// Whether the smoothed input changed at this texel between the last two
// history frames: 1 or 0, so the reveal can count a 3 x 3 neighbourhood in a
// few reads instead of comparing nine pairs of texels.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float thr;

float lumaOf( vec3 c ) { return dot( c, vec3( 0.299, 0.587, 0.114 ) ); }

void main()
{
    vec4 c = texture( curTex, uv );
    vec4 q = texture( prevTex, uv );
    float d = max( abs( lumaOf( c.rgb ) - lumaOf( q.rgb ) ), 0.8 * abs( c.a - q.a ) );
    fragColor = vec4( d >= thr ? 1.0 : 0.0 );
}
