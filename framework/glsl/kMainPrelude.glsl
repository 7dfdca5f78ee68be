
// Set first thing in main; given a value here too because the functions
// above main read it, and Mesa's compiler warns of that.
vec2 fxUV = vec2( 0.0 );
vec2 fxUV0;
uniform sampler2D revealField;
uniform sampler2D inertiaField;
uniform float fxInertiaPre;
