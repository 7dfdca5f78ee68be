#version 410 core
// Where the picture moves, at input resolution: a texel counts as moving when
// enough of its 3 x 3 neighbours changed between the last two history
// frames, so single noisy texels do not. The trail in r spreads a little and
// fades by `decay` per frame.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D changedTex;  // 1 where the texel changed, 0 elsewhere (kRevealChangedFS)
uniform sampler2D histTex;
uniform vec2 texel;
uniform float decay;
uniform float warm;

void main()
{
    // Each gather takes the 2 x 2 texels around a corner of this one: the
    // lower left block and the upper right block hold seven of the nine, this
    // texel twice (low.y, the upper right of the first block); two reads
    // bring the other corners. Clamped to the edge like single reads, and the
    // values are exactly 0 or 1, so the count is exact.
    vec4 low = textureGather( changedTex, uv - 0.5 * texel );
    vec4 high = textureGather( changedTex, uv + 0.5 * texel );
    float n = dot( low + high, vec4( 1.0 ) ) - low.y +
              texture( changedTex, uv + vec2( texel.x, -texel.y ) ).r +
              texture( changedTex, uv + vec2( -texel.x, texel.y ) ).r;
    float raw = smoothstep( 2.5, 5.0, n ) * warm;
    float hb = 0.5 * texture( histTex, uv ).r +
               0.125 * ( texture( histTex, uv + vec2( 2.0 * texel.x, 0.0 ) ).r +
                         texture( histTex, uv - vec2( 2.0 * texel.x, 0.0 ) ).r +
                         texture( histTex, uv + vec2( 0.0, 2.0 * texel.y ) ).r +
                         texture( histTex, uv - vec2( 0.0, 2.0 * texel.y ) ).r );
    fragColor = vec4( max( raw, hb * decay ), raw, 0.0, 1.0 );
}
