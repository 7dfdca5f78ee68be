// The host's input as the field and echo passes read it. The host's texture
// may be larger than the picture: the linear filter must not blend in texels
// beyond maxUV, so reads stop at the centres of the picture's edge texels.
uniform sampler2D inputTexture;
uniform vec2 maxUV;

vec4 inputAt( vec2 p )
{
    vec2 ts = vec2( textureSize( inputTexture, 0 ) );
    vec2 lo = 0.5 / ts;
    vec2 hi = max( maxUV - 0.5 / ts, lo );
    return texture( inputTexture, clamp( clamp( p, 0.0, 1.0 ) * maxUV, lo, hi ) );
}
