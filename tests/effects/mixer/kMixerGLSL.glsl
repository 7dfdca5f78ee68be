// The mixer's picture: the first input faded into the second by Mix. Each
// input has a content area of its own (maxUV, maxUV1) inside its texture;
// reads stay half a texel inside it, so filtering never blends in what lies
// beyond.
uniform sampler2D inputTexture1;
uniform vec2 maxUV;
uniform vec2 maxUV1;

vec4 readInside( sampler2D image, vec2 contentUV, vec2 uv )
{
    vec2 halfTexel = 0.5 / vec2( textureSize( image, 0 ) );
    return texture( image, clamp( uv * contentUV, halfTexel, contentUV - halfTexel ) );
}

void main()
{
    vec2 uv = i_uv / maxUV;
    fragColor = mix( readInside( inputTexture, maxUV, uv ), readInside( inputTexture1, maxUV1, uv ), Mix );
}
