// The subject mask at field resolution: alpha matte, luma key or the whole
// frame, with the picture's luma alongside, each averaged over four taps.
// Follows kInputReadGLSL, which declares inputTexture and maxUV and reads
// the input through inputAt.
in vec2 uv;
out vec4 fragColor;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int( maskMode + 0.5 );
    float m = 0.0;
    float l = 0.0;
    for( int k = 0; k < 4; k++ )
    {
        vec2 p = uv + vec2( ( k & 1 ) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y );
        vec4 c = inputAt( p );
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3( 0.0 );
        float y = dot( s, vec3( 0.299, 0.587, 0.114 ) );
        float mm = c.a;
        if( mode == 1 ) mm = smoothstep( lumaKey - 0.04, lumaKey + 0.04, y ) * ( c.a >= 1e-4 ? 1.0 : 0.0 );
        else if( mode == 2 ) mm = 1.0;
        m += mm;
        l += y * c.a;
    }
    fragColor = vec4( m / 4.0, 0.0, 0.0, l / 4.0 );
}
