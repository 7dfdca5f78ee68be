#version 410 core
// Stretches the reduced-resolution picture over the host viewport.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main()
{
    fragColor = texture( src, uv );
}
