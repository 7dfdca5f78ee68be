// The motion field: how much the luma changed at each field texel since the
// last frame (g), a trail that diffuses into its neighbours and fades (r),
// and this frame's luma (b) for the next frame to compare against.
// Follows kInputReadGLSL, which declares inputTexture and maxUV and reads
// the input through inputAt.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D prevTex;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

float lumaOf( vec3 c ) { return dot( c, vec3( 0.299, 0.587, 0.114 ) ); }

void main()
{
    vec2 o = fieldTexel * 0.25;
    float Lc = 0.25 * ( lumaOf( inputAt( uv + vec2( -o.x, -o.y ) ).rgb ) +
                        lumaOf( inputAt( uv + vec2( o.x, -o.y ) ).rgb ) +
                        lumaOf( inputAt( uv + vec2( -o.x, o.y ) ).rgb ) +
                        lumaOf( inputAt( uv + vec2( o.x, o.y ) ).rgb ) );
    vec4 p = texture( prevTex, uv );
    float thr = mix( 0.14, 0.012, sens );
    float raw = smoothstep( thr, 2.5 * thr + 0.02, abs( Lc - p.b ) ) * warm;
    float nb = 0.25 * ( texture( prevTex, uv + vec2( fieldTexel.x, 0.0 ) ).r +
                        texture( prevTex, uv - vec2( fieldTexel.x, 0.0 ) ).r +
                        texture( prevTex, uv + vec2( 0.0, fieldTexel.y ) ).r +
                        texture( prevTex, uv - vec2( 0.0, fieldTexel.y ) ).r );
    // max() rather than a sum: the trail fades and never sticks.
    float hist = max( raw, mix( p.r, nb, 0.5 ) * decay );
    fragColor = vec4( hist, raw, Lc, 1.0 );
}
