// The effect's fragment text. For now it hands the input through unchanged;
// the bending and channel split arrive with the framework's program assembly.
#pragma once

inline constexpr const char* kQuillorineGLSL = R"GLSL(
void main()
{
    fragColor = texture( inputTexture, i_uv );
}
)GLSL";
