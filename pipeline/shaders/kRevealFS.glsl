#version 410 core
// Where the picture moves, at input resolution: a texel counts as moving when
// enough of its 3 x 3 neighbours changed between the last two history
// frames, so single noisy texels do not. The trail in r spreads a little and
// fades by `decay` per frame.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D changedTex;  // 1 where the texel changed, 0 elsewhere (written by the history pass)
uniform sampler2D histTex;
uniform vec2 texel;
uniform float decay;
uniform float warm;

// One texel exactly, clamped to the edge: a fetch, where a filtered read at
// the centre would give the same value for four times the work on drivers
// that filter in software.
float texelAt( sampler2D t, ivec2 p )
{
    return texelFetch( t, clamp( p, ivec2( 0 ), textureSize( t, 0 ) - 1 ), 0 ).r;
}

void main()
{
    // The target is the size of both textures, so the fragment is the texel.
    ivec2 p = ivec2( gl_FragCoord.xy );
    // Each gather takes the 2 x 2 texels around a corner of this one: the
    // lower left block and the upper right block hold seven of the nine, this
    // texel twice (low.y, the upper right of the first block); two fetches
    // bring the other corners. Clamped to the edge like single reads, and the
    // values are exactly 0 or 1, so the count is exact.
    vec4 low = textureGather( changedTex, uv - 0.5 * texel );
    vec4 high = textureGather( changedTex, uv + 0.5 * texel );
    float n = dot( low + high, vec4( 1.0 ) ) - low.y +
              texelAt( changedTex, p + ivec2( 1, -1 ) ) +
              texelAt( changedTex, p + ivec2( -1, 1 ) );
    float raw = smoothstep( 2.5, 5.0, n ) * warm;
    float hb = 0.5 * texelAt( histTex, p ) +
               0.125 * ( texelAt( histTex, p + ivec2( 2, 0 ) ) +
                         texelAt( histTex, p - ivec2( 2, 0 ) ) +
                         texelAt( histTex, p + ivec2( 0, 2 ) ) +
                         texelAt( histTex, p - ivec2( 0, 2 ) ) );
    fragColor = vec4( max( raw, hb * decay ), raw, 0.0, 1.0 );
}
