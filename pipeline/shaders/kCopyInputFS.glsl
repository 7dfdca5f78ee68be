#version 410 core
// The input's content area stretched over the target, for the echo ring.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main()
{
    // Kept to the centres of the content texels: the linear filter must not
    // blend in texels beyond maxUV when the texture is larger than the picture.
    vec2 ts = vec2( textureSize( inputTexture, 0 ) );
    vec2 lo = 0.5 / ts;
    vec2 hi = max( maxUV - 0.5 / ts, lo );
    fragColor = texture( inputTexture, clamp( uv * maxUV, lo, hi ) );
}
