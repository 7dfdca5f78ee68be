// The twin's picture: one opaque colour that the probe's never is, whatever
// its Level.
void main()
{
    fragColor = vec4( 0.0, 0.25, 1.0, 1.0 );
}
