/*
 * Records GL state as numbers and turns the changes between two recordings into text. Capture runs
 * through the query table, storing one item per entry in table order, then visits every texture
 * unit for its bindings and sampler. Differences walks two snapshots by the same indexes, so the
 * table supplies the label, the value count and the formatting, and the snapshot itself stores no
 * labels. Capture needs a current context, while Differences makes no GL calls and can run at any
 * time afterwards.
 */
#include "host/core/GLStateSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "host/core/GL.h"

namespace ffglhost {
namespace {

// Decides two things for a table entry: which GL query Read uses, and how ValueText prints the
// result. Name, Integer, Mask, Enum, BufferEnum and TextureUnit are all read with glGetIntegerv
// and differ only in their text.
enum class Kind {
    Enabled,      // glIsEnabled
    Name,         // an object name
    Integer,      // plain integers
    Mask,         // bit masks, shown in hex
    Enum,         // a GLenum where 0 means GL_ZERO
    BufferEnum,   // a GLenum where 0 means GL_NONE
    TextureUnit,  // GL_TEXTUREn
    Boolean,      // glGetBooleanv
    Float,        // glGetFloatv
};

// One row of the state table. count is how many values are compared and printed; it may not exceed
// 4, the size of the array Read returns, because ValuesText indexes that array up to it.
struct Query {
    const char* label;
    GLenum pname;
    Kind kind;
    int count;
    int minVersion;  // major * 10 + minor
};

// What a plugin must hand back as it found it. Version-gated items are skipped
// on contexts too old to know them, so capturing never raises GL errors.
const Query kQueries[] = {
    {"program", GL_CURRENT_PROGRAM, Kind::Name, 1, 0},
    {"program pipeline", GL_PROGRAM_PIPELINE_BINDING, Kind::Name, 1, 41},
    {"active texture unit", GL_ACTIVE_TEXTURE, Kind::TextureUnit, 1, 0},
    {"vertex array", GL_VERTEX_ARRAY_BINDING, Kind::Name, 1, 0},
    {"GL_ARRAY_BUFFER", GL_ARRAY_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_ELEMENT_ARRAY_BUFFER", GL_ELEMENT_ARRAY_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_UNIFORM_BUFFER", GL_UNIFORM_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_PIXEL_PACK_BUFFER", GL_PIXEL_PACK_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_PIXEL_UNPACK_BUFFER", GL_PIXEL_UNPACK_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_COPY_READ_BUFFER", GL_COPY_READ_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_COPY_WRITE_BUFFER", GL_COPY_WRITE_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_TEXTURE_BUFFER", GL_TEXTURE_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_TRANSFORM_FEEDBACK_BUFFER", GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, Kind::Name, 1, 0},
    {"GL_DRAW_INDIRECT_BUFFER", GL_DRAW_INDIRECT_BUFFER_BINDING, Kind::Name, 1, 40},
    {"GL_ATOMIC_COUNTER_BUFFER", GL_ATOMIC_COUNTER_BUFFER_BINDING, Kind::Name, 1, 42},
    {"GL_SHADER_STORAGE_BUFFER", GL_SHADER_STORAGE_BUFFER_BINDING, Kind::Name, 1, 43},
    {"GL_DISPATCH_INDIRECT_BUFFER", GL_DISPATCH_INDIRECT_BUFFER_BINDING, Kind::Name, 1, 43},
    {"GL_QUERY_BUFFER", GL_QUERY_BUFFER_BINDING, Kind::Name, 1, 44},
    {"transform feedback", GL_TRANSFORM_FEEDBACK_BINDING, Kind::Name, 1, 40},
    {"draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, Kind::Name, 1, 0},
    {"read framebuffer", GL_READ_FRAMEBUFFER_BINDING, Kind::Name, 1, 0},
    {"renderbuffer", GL_RENDERBUFFER_BINDING, Kind::Name, 1, 0},
    {"draw buffer 0", GL_DRAW_BUFFER0, Kind::BufferEnum, 1, 0},
    {"read buffer", GL_READ_BUFFER, Kind::BufferEnum, 1, 0},
    {"viewport", GL_VIEWPORT, Kind::Integer, 4, 0},
    {"scissor test", GL_SCISSOR_TEST, Kind::Enabled, 1, 0},
    {"scissor box", GL_SCISSOR_BOX, Kind::Integer, 4, 0},
    {"blend", GL_BLEND, Kind::Enabled, 1, 0},
    {"blend src rgb", GL_BLEND_SRC_RGB, Kind::Enum, 1, 0},
    {"blend dst rgb", GL_BLEND_DST_RGB, Kind::Enum, 1, 0},
    {"blend src alpha", GL_BLEND_SRC_ALPHA, Kind::Enum, 1, 0},
    {"blend dst alpha", GL_BLEND_DST_ALPHA, Kind::Enum, 1, 0},
    {"blend equation rgb", GL_BLEND_EQUATION_RGB, Kind::Enum, 1, 0},
    {"blend equation alpha", GL_BLEND_EQUATION_ALPHA, Kind::Enum, 1, 0},
    {"blend colour", GL_BLEND_COLOR, Kind::Float, 4, 0},
    {"colour logic op", GL_COLOR_LOGIC_OP, Kind::Enabled, 1, 0},
    {"colour write mask", GL_COLOR_WRITEMASK, Kind::Boolean, 4, 0},
    {"clear colour", GL_COLOR_CLEAR_VALUE, Kind::Float, 4, 0},
    {"depth test", GL_DEPTH_TEST, Kind::Enabled, 1, 0},
    {"depth func", GL_DEPTH_FUNC, Kind::Enum, 1, 0},
    {"depth mask", GL_DEPTH_WRITEMASK, Kind::Boolean, 1, 0},
    {"depth range", GL_DEPTH_RANGE, Kind::Float, 2, 0},
    {"depth clear value", GL_DEPTH_CLEAR_VALUE, Kind::Float, 1, 0},
    {"depth clamp", GL_DEPTH_CLAMP, Kind::Enabled, 1, 0},
    {"stencil test", GL_STENCIL_TEST, Kind::Enabled, 1, 0},
    {"stencil func", GL_STENCIL_FUNC, Kind::Enum, 1, 0},
    {"stencil ref", GL_STENCIL_REF, Kind::Integer, 1, 0},
    {"stencil value mask", GL_STENCIL_VALUE_MASK, Kind::Mask, 1, 0},
    {"stencil write mask", GL_STENCIL_WRITEMASK, Kind::Mask, 1, 0},
    {"stencil back write mask", GL_STENCIL_BACK_WRITEMASK, Kind::Mask, 1, 0},
    {"stencil fail", GL_STENCIL_FAIL, Kind::Enum, 1, 0},
    {"stencil pass depth fail", GL_STENCIL_PASS_DEPTH_FAIL, Kind::Enum, 1, 0},
    {"stencil pass depth pass", GL_STENCIL_PASS_DEPTH_PASS, Kind::Enum, 1, 0},
    {"stencil clear value", GL_STENCIL_CLEAR_VALUE, Kind::Integer, 1, 0},
    {"cull face", GL_CULL_FACE, Kind::Enabled, 1, 0},
    {"cull face mode", GL_CULL_FACE_MODE, Kind::Enum, 1, 0},
    {"front face", GL_FRONT_FACE, Kind::Enum, 1, 0},
    {"polygon mode", GL_POLYGON_MODE, Kind::Enum, 2, 0},
    {"polygon offset fill", GL_POLYGON_OFFSET_FILL, Kind::Enabled, 1, 0},
    {"polygon offset factor", GL_POLYGON_OFFSET_FACTOR, Kind::Float, 1, 0},
    {"polygon offset units", GL_POLYGON_OFFSET_UNITS, Kind::Float, 1, 0},
    {"line width", GL_LINE_WIDTH, Kind::Float, 1, 0},
    {"point size", GL_POINT_SIZE, Kind::Float, 1, 0},
    {"program point size", GL_PROGRAM_POINT_SIZE, Kind::Enabled, 1, 0},
    {"provoking vertex", GL_PROVOKING_VERTEX, Kind::Enum, 1, 0},
    {"patch vertices", GL_PATCH_VERTICES, Kind::Integer, 1, 40},
    {"primitive restart", GL_PRIMITIVE_RESTART, Kind::Enabled, 1, 0},
    {"primitive restart fixed index", GL_PRIMITIVE_RESTART_FIXED_INDEX, Kind::Enabled, 1, 43},
    {"rasterizer discard", GL_RASTERIZER_DISCARD, Kind::Enabled, 1, 0},
    {"clip distance 0", GL_CLIP_DISTANCE0, Kind::Enabled, 1, 0},
    {"dither", GL_DITHER, Kind::Enabled, 1, 0},
    {"framebuffer sRGB", GL_FRAMEBUFFER_SRGB, Kind::Enabled, 1, 0},
    {"multisample", GL_MULTISAMPLE, Kind::Enabled, 1, 0},
    {"sample alpha to coverage", GL_SAMPLE_ALPHA_TO_COVERAGE, Kind::Enabled, 1, 0},
    {"sample alpha to one", GL_SAMPLE_ALPHA_TO_ONE, Kind::Enabled, 1, 0},
    {"sample coverage", GL_SAMPLE_COVERAGE, Kind::Enabled, 1, 0},
    {"sample mask", GL_SAMPLE_MASK, Kind::Enabled, 1, 0},
    {"sample shading", GL_SAMPLE_SHADING, Kind::Enabled, 1, 40},
    {"line smooth", GL_LINE_SMOOTH, Kind::Enabled, 1, 0},
    {"polygon smooth", GL_POLYGON_SMOOTH, Kind::Enabled, 1, 0},
    {"seamless cube maps", GL_TEXTURE_CUBE_MAP_SEAMLESS, Kind::Enabled, 1, 0},
    {"debug output", GL_DEBUG_OUTPUT, Kind::Enabled, 1, 43},
    {"debug output synchronous", GL_DEBUG_OUTPUT_SYNCHRONOUS, Kind::Enabled, 1, 43},
    {"pack alignment", GL_PACK_ALIGNMENT, Kind::Integer, 1, 0},
    {"pack row length", GL_PACK_ROW_LENGTH, Kind::Integer, 1, 0},
    {"pack skip rows", GL_PACK_SKIP_ROWS, Kind::Integer, 1, 0},
    {"pack skip pixels", GL_PACK_SKIP_PIXELS, Kind::Integer, 1, 0},
    {"unpack alignment", GL_UNPACK_ALIGNMENT, Kind::Integer, 1, 0},
    {"unpack row length", GL_UNPACK_ROW_LENGTH, Kind::Integer, 1, 0},
    {"unpack image height", GL_UNPACK_IMAGE_HEIGHT, Kind::Integer, 1, 0},
    {"unpack skip rows", GL_UNPACK_SKIP_ROWS, Kind::Integer, 1, 0},
    {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS, Kind::Integer, 1, 0},
    {"unpack skip images", GL_UNPACK_SKIP_IMAGES, Kind::Integer, 1, 0},
};

struct TextureTarget {
    const char* label;
    GLenum binding;
};

// The order fixes the column of each target in unitTextures_ and the order of the report lines
// within a unit.
const TextureTarget kTextureTargets[] = {
    {"GL_TEXTURE_1D", GL_TEXTURE_BINDING_1D},
    {"GL_TEXTURE_2D", GL_TEXTURE_BINDING_2D},
    {"GL_TEXTURE_3D", GL_TEXTURE_BINDING_3D},
    {"GL_TEXTURE_1D_ARRAY", GL_TEXTURE_BINDING_1D_ARRAY},
    {"GL_TEXTURE_2D_ARRAY", GL_TEXTURE_BINDING_2D_ARRAY},
    {"GL_TEXTURE_RECTANGLE", GL_TEXTURE_BINDING_RECTANGLE},
    {"GL_TEXTURE_CUBE_MAP", GL_TEXTURE_BINDING_CUBE_MAP},
    {"GL_TEXTURE_CUBE_MAP_ARRAY", GL_TEXTURE_BINDING_CUBE_MAP_ARRAY},
    {"GL_TEXTURE_BUFFER", GL_TEXTURE_BINDING_BUFFER},
    {"GL_TEXTURE_2D_MULTISAMPLE", GL_TEXTURE_BINDING_2D_MULTISAMPLE},
    {"GL_TEXTURE_2D_MULTISAMPLE_ARRAY", GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY},
};
// The row width of unitTextures_: 11 targets here, so the GL_TEXTURE_2D entry of unit 2 sits at 2
// * 11 + 1 = 23.
constexpr int kTargetCount = static_cast<int>(sizeof kTextureTargets / sizeof kTextureTargets[0]);

struct EnumName {
    GLenum value;
    const char* name;
};

#define ENUM_NAME(e) {e, #e}
// Searched by value, so two constants with the same number would both print as the first one. Zero
// is left out because EnumText settles it beforehand from the kind.
const EnumName kEnumNames[] = {
    ENUM_NAME(GL_ONE), ENUM_NAME(GL_SRC_COLOR), ENUM_NAME(GL_ONE_MINUS_SRC_COLOR), ENUM_NAME(GL_DST_COLOR),
    ENUM_NAME(GL_ONE_MINUS_DST_COLOR), ENUM_NAME(GL_SRC_ALPHA), ENUM_NAME(GL_ONE_MINUS_SRC_ALPHA),
    ENUM_NAME(GL_DST_ALPHA), ENUM_NAME(GL_ONE_MINUS_DST_ALPHA), ENUM_NAME(GL_CONSTANT_COLOR),
    ENUM_NAME(GL_ONE_MINUS_CONSTANT_COLOR), ENUM_NAME(GL_CONSTANT_ALPHA), ENUM_NAME(GL_ONE_MINUS_CONSTANT_ALPHA),
    ENUM_NAME(GL_SRC_ALPHA_SATURATE), ENUM_NAME(GL_FUNC_ADD), ENUM_NAME(GL_FUNC_SUBTRACT),
    ENUM_NAME(GL_FUNC_REVERSE_SUBTRACT), ENUM_NAME(GL_MIN), ENUM_NAME(GL_MAX), ENUM_NAME(GL_NEVER),
    ENUM_NAME(GL_LESS), ENUM_NAME(GL_EQUAL), ENUM_NAME(GL_LEQUAL), ENUM_NAME(GL_GREATER), ENUM_NAME(GL_NOTEQUAL),
    ENUM_NAME(GL_GEQUAL), ENUM_NAME(GL_ALWAYS), ENUM_NAME(GL_FRONT), ENUM_NAME(GL_BACK),
    ENUM_NAME(GL_FRONT_AND_BACK), ENUM_NAME(GL_CW), ENUM_NAME(GL_CCW), ENUM_NAME(GL_POINT), ENUM_NAME(GL_LINE),
    ENUM_NAME(GL_FILL), ENUM_NAME(GL_KEEP), ENUM_NAME(GL_REPLACE), ENUM_NAME(GL_INCR), ENUM_NAME(GL_DECR),
    ENUM_NAME(GL_INVERT), ENUM_NAME(GL_INCR_WRAP), ENUM_NAME(GL_DECR_WRAP), ENUM_NAME(GL_FIRST_VERTEX_CONVENTION),
    ENUM_NAME(GL_LAST_VERTEX_CONVENTION), ENUM_NAME(GL_FRONT_LEFT), ENUM_NAME(GL_BACK_LEFT),
    ENUM_NAME(GL_COLOR_ATTACHMENT0), ENUM_NAME(GL_COLOR_ATTACHMENT1), ENUM_NAME(GL_COLOR_ATTACHMENT2),
    ENUM_NAME(GL_COLOR_ATTACHMENT3),
};
#undef ENUM_NAME

// Gives 43 for a 4.3 context, the same form as minVersion. The variables start at 0 so that a
// context which does not know these queries counts as older than any gated entry.
int ContextVersion() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major * 10 + minor;
}

// Reads one entry into a fixed array of doubles, whatever its GL type. A double holds each GLint
// and GLfloat exactly, so widening cannot create or hide a difference. Slots past count stay 0.
std::array<double, 4> Read(const Query& query) {
    std::array<double, 4> result{};
    if (query.kind == Kind::Enabled) {
        result[0] = glIsEnabled(query.pname) ? 1.0 : 0.0;
    } else if (query.kind == Kind::Boolean) {
        // Larger than count because GL decides from pname, not from the caller, how many values it
        // writes; only the first count are copied on.
        GLboolean values[16] = {};
        glGetBooleanv(query.pname, values);
        std::copy_n(values, query.count, result.begin());
    } else if (query.kind == Kind::Float) {
        GLfloat values[16] = {};
        glGetFloatv(query.pname, values);
        std::copy_n(values, query.count, result.begin());
    } else {
        GLint values[16] = {};
        glGetIntegerv(query.pname, values);
        std::copy_n(values, query.count, result.begin());
    }
    return result;
}

std::string Hex(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
}

// Zero is handled first because GL_NONE and GL_ZERO share that value and only the kind tells them
// apart. A value not in the table comes out in hex, so GL_COLOR_ATTACHMENT4 is shown as 0x8CE4.
std::string EnumText(GLenum value, Kind kind) {
    if (value == 0)
        return kind == Kind::BufferEnum ? "GL_NONE" : "GL_ZERO";
    for (const EnumName& entry : kEnumNames)
        if (entry.value == value)
            return entry.name;
    return Hex(value);
}

// Formats a single stored double according to its kind. Name and Integer leave the switch and are
// printed as whole numbers, without the decimals that to_string would give a double.
std::string ValueText(double value, Kind kind) {
    switch (kind) {
        case Kind::Enabled:
            return value != 0.0 ? "enabled" : "disabled";
        case Kind::Boolean:
            return value != 0.0 ? "true" : "false";
        case Kind::Mask:
            // An all-ones mask arrives from glGetIntegerv as -1. Going through long long makes it
            // wrap to 0xFFFFFFFF; converting a negative double straight to unsigned is undefined.
            return Hex(static_cast<unsigned>(static_cast<long long>(value)));
        case Kind::Enum:
        case Kind::BufferEnum:
            return EnumText(static_cast<GLenum>(value), kind);
        case Kind::TextureUnit:
            // GL numbers its texture unit constants consecutively, so the offset from GL_TEXTURE0
            // is the unit: GL_TEXTURE0 + 3 prints as GL_TEXTURE3.
            return "GL_TEXTURE" + std::to_string(static_cast<long long>(value) - GL_TEXTURE0);
        case Kind::Float: {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", value);
            return buffer;
        }
        case Kind::Name:
        case Kind::Integer:
            break;
    }
    return std::to_string(static_cast<long long>(value));
}

// Joins the first count values with commas: a viewport reads 0,0,640,480 and a scalar stays a
// single word.
std::string ValuesText(const std::array<double, 4>& values, const Query& query) {
    std::string text;
    for (int i = 0; i < query.count; ++i) {
        if (i > 0)
            text += ",";
        text += ValueText(values[i], query.kind);
    }
    return text;
}

// Exact comparison with no tolerance: a float that comes back slightly off counts as changed. Only
// the first count slots take part.
bool SameValues(const std::array<double, 4>& a, const std::array<double, 4>& b, int count) {
    return std::equal(a.begin(), a.begin() + count, b.begin());
}

std::string Change(const std::string& what, const std::string& before, const std::string& after) {
    return what + ": " + before + " -> " + after;
}

}  // namespace

// Reads the table first and the texture units second. The first part issues only queries; the
// second has to change the active unit, and undoes that before returning.
GLStateSnapshot GLStateSnapshot::Capture() {
    GLStateSnapshot snapshot;
    const int version = ContextVersion();
    snapshot.items_.reserve(std::size(kQueries));
    for (const Query& query : kQueries) {
        Item item;
        // On a 4.1 context, entries with a minVersion of 42 or more stay absent and keep their
        // zero values.
        item.present = version >= query.minVersion;
        if (item.present)
            item.values = Read(query);
        // Pushed even when absent, so that items_[i] still belongs to kQueries[i]; Differences
        // relies on that match.
        snapshot.items_.push_back(item);
    }

    GLint units = 0, active = GL_TEXTURE0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // Must be read before the loop, which overwrites the active unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    snapshot.unitCount_ = units;
    // One flat block, zero-filled, addressed as unit * kTargetCount + target. The cast makes the
    // product a size_t computation.
    snapshot.unitTextures_.assign(static_cast<size_t>(units) * kTargetCount, 0);
    snapshot.unitSamplers_.assign(static_cast<size_t>(units), 0);
    for (GLint unit = 0; unit < units; ++unit) {
        // The binding queries below, GL_SAMPLER_BINDING included, answer for the active unit only,
        // so each unit has to be selected in turn.
        glActiveTexture(GL_TEXTURE0 + unit);
        for (int target = 0; target < kTargetCount; ++target) {
            GLint name = 0;
            glGetIntegerv(kTextureTargets[target].binding, &name);
            snapshot.unitTextures_[unit * kTargetCount + target] = static_cast<unsigned>(name);
        }
        GLint sampler = 0;
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        snapshot.unitSamplers_[unit] = static_cast<unsigned>(sampler);
    }
    // active already holds the full enum, such as GL_TEXTURE0 + 2, so nothing is added to it here,
    // unlike in the loop.
    glActiveTexture(static_cast<GLenum>(active));
    return snapshot;
}

// Reports table items first, then a changed unit count, then the units in ascending order, each
// with its targets followed by its sampler. The object called on is the before side; swapping the
// two snapshots swaps the sides of each arrow.
std::vector<std::string> GLStateSnapshot::Differences(const GLStateSnapshot& after) const {
    std::vector<std::string> lines;
    const size_t itemCount = std::min(items_.size(), after.items_.size());
    for (size_t i = 0; i < itemCount; ++i) {
        const Query& query = kQueries[i];
        const Item& a = items_[i];
        const Item& b = after.items_[i];
        // An item that either context could not supply is passed over, since its stored zeros are
        // not readings.
        if (!a.present || !b.present || SameValues(a.values, b.values, query.count))
            continue;
        lines.push_back(Change(query.label, ValuesText(a.values, query), ValuesText(b.values, query)));
    }

    if (unitCount_ != after.unitCount_)
        lines.push_back(Change("texture unit count", std::to_string(unitCount_), std::to_string(after.unitCount_)));
    // Units that only one side has get no lines of their own; the count line above stands for
    // them. Both arrays use the same row width, so one index serves both.
    const int units = std::min(unitCount_, after.unitCount_);
    for (int unit = 0; unit < units; ++unit) {
        const std::string prefix = "unit " + std::to_string(unit) + " ";
        for (int target = 0; target < kTargetCount; ++target) {
            // Names are compared, not contents: a texture redrawn but still bound gives no line,
            // while 5 replaced by 0 on unit 3 gives "unit 3 GL_TEXTURE_2D: 5 -> 0".
            const unsigned a = unitTextures_[unit * kTargetCount + target];
            const unsigned b = after.unitTextures_[unit * kTargetCount + target];
            if (a != b)
                lines.push_back(Change(prefix + kTextureTargets[target].label, std::to_string(a), std::to_string(b)));
        }
        if (unitSamplers_[unit] != after.unitSamplers_[unit])
            lines.push_back(Change(prefix + "sampler", std::to_string(unitSamplers_[unit]),
                                   std::to_string(after.unitSamplers_[unit])));
    }
    return lines;
}

}  // namespace ffglhost
