/*
 * GLSL allows only comments and white space before the version line.
 */
#include "pipeline/shaders/Texts.h"

std::string VersionedText(const std::string& defines, const char* first, const char* second) {
    return "#version 410 core\n" + defines + first + second;
}
