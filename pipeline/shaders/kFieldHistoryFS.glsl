#version 410 core
// Smooths the mask field over time: each channel follows the new value by at
// least amin per frame and jumps to it where it changed a lot.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture( curTex, uv );
    vec4 p = texture( prevTex, uv );
    vec4 a = clamp( amin + smoothstep( 0.06, 0.35, abs( c - p ) ), 0.0, 1.0 );
    fragColor = warm > 0.5 ? mix( p, c, a ) : c;
}
