#version 410 core
// The atlas: 12 x 8 tiles of 32 x 32 texels, piece i in column i mod 12 and
// row i / 12. A piece born in this step takes the square of the effect's
// picture centred on its birth point, half-extent `size` frame heights; every
// other tile is copied unchanged, so a piece keeps its picture for life.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;  // the state just written
uniform sampler2D s2Tex;
uniform float aspect;

void main()
{
    vec2 cell = uv * vec2( 12.0, 8.0 );
    ivec2 t = ivec2( floor( cell ) );
    int id = t.y * 12 + t.x;
    vec4 S2 = texelFetch( s2Tex, ivec2( id, 0 ), 0 );
    if( S2.b < 0.5 )
    {
        // Fetched, not filtered: a tile must stay bit for bit what it was.
        fragColor = texelFetch( prevAtlas, ivec2( gl_FragCoord.xy ), 0 );
        return;
    }
    vec2 loc = fract( cell ) * 2.0 - 1.0;
    vec2 birth = texelFetch( s0Tex, ivec2( id, 0 ), 0 ).xy;
    fragColor = texture( fxTex, birth + loc * S2.r * vec2( 1.0 / aspect, 1.0 ) );
}
