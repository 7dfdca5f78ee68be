
// The probe's picture: one opaque colour whose red is the Level parameter.
void main()
{
    fragColor = vec4( Level, 0.5, 0.25, 1.0 );
}
