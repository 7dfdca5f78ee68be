#version 410 core
// One axis of the two mask blurs: a small Gaussian (sigma 2 texels) into g and
// a wide one (sigma about 12 texels, three-texel stride) into b. The
// horizontal pass blurs the mask in r; the vertical pass finishes g and b.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
    bool horizontal = passIndex < 0.5;
    // The narrow blur's nine taps; the wide one's three middle taps fall on
    // three of them and are not read again.
    vec4 taps[9];
    for( int i = -4; i <= 4; i++ )
        taps[i + 4] = texture( src, uv + dir * float( i ) );
    vec4 c = taps[4];
    float gs = 0.0, ws = 0.0;
    for( int i = -4; i <= 4; i++ )
    {
        float w = exp( -float( i * i ) / 8.0 );
        vec4 t = taps[i + 4];
        gs += w * ( horizontal ? t.r : t.g );
        ws += w;
    }
    float gl = 0.0, wl = 0.0;
    for( int i = -7; i <= 7; i++ )
    {
        float w = exp( -float( i * i ) / 32.0 );
        vec4 t = abs( i ) <= 1 ? taps[3 * i + 4] : texture( src, uv + dir * 3.0 * float( i ) );
        gl += w * ( horizontal ? t.r : t.b );
        wl += w;
    }
    fragColor = vec4( c.r, gs / ws, gl / wl, c.a );
}
