#version 410 core
// The flow solve's signal differences at each field texel: rg the central
// differences across x and y, b the change since the previous frame's signal.
// Filtering is linear, so the solve's filtered reads of these give what
// differencing filtered reads of the signal would, with one tap instead of
// six, wherever no read is clamped at the field's edge.
out vec4 diffs;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;

float sigAt( ivec2 p )
{
    vec4 f = texelFetch( fieldTex, clamp( p, ivec2( 0 ), textureSize( fieldTex, 0 ) - 1 ), 0 );
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    ivec2 p = ivec2( gl_FragCoord.xy );
    vec4 v = texelFetch( physVTex, p, 0 );
    diffs = vec4( sigAt( p + ivec2( 1, 0 ) ) - sigAt( p - ivec2( 1, 0 ) ),
                  sigAt( p + ivec2( 0, 1 ) ) - sigAt( p - ivec2( 0, 1 ) ),
                  sigAt( p ) - ( 0.75 * v.b + 0.25 * v.a ), 0.0 );
}
