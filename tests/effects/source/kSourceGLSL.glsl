// The source's picture: red grows to the right, green upwards, blue is the
// Level parameter; opaque.
void main()
{
    fragColor = vec4( i_uv.x, i_uv.y, Level, 1.0 );
}
