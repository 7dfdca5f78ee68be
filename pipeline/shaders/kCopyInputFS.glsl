// The input's content area stretched over the target, for the echo ring.
// Follows kInputReadGLSL, which declares inputTexture and maxUV and reads
// the input through inputAt.
in vec2 uv;
out vec4 fragColor;

void main()
{
    fragColor = inputAt( uv );
}
