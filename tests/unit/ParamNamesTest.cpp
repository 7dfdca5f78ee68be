// The parameter names the frame reads against the table the framework builds:
// a misspelt or dropped name would otherwise leave a read on its fallback
// without a word. No GL needed.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <stdexcept>
#include <string>

#include "framework/FXBase.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "framework/glsl/Texts.h"

namespace {

using framework::names::kFrameReads;
using framework::names::Source;

std::set<std::string> TableNames(bool withMotion, bool make3D) {
    std::set<std::string> names;
    for (const auto& param : framework::MakeFrameworkParams(withMotion, make3D, framework::kMaskFullFrame))
        EXPECT_TRUE(names.insert(param->GetName()).second) << param->GetName() << " twice";
    return names;
}

// The framework's GLSL reads a parameter as the uniform of its name.
bool GlslReads(const std::string& name) {
    const std::string text = std::string(kCommonGLSL) + kMainWrapper;
    auto identifierChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at == 0 || !identifierChar(text[at - 1])) && (end == text.size() || !identifierChar(text[end])))
            return true;
    }
    return false;
}

bool FrameReads(const std::string& name) {
    for (const auto& read : kFrameReads)
        if (name == read.name) return true;
    return false;
}

const bool kBoth[] = {false, true};

TEST(ParamNames, EveryFrameReadIsInTheTableWhenItShouldBe) {
    for (bool withMotion : kBoth)
        for (bool make3D : kBoth) {
            const std::set<std::string> table = TableNames(withMotion, make3D);
            for (const auto& read : kFrameReads) {
                const bool expected =
                    read.source == Source::kAlways || (read.source == Source::kWithMotion && withMotion);
                EXPECT_EQ(table.count(read.name) == 1, expected)
                    << read.name << ", motion " << withMotion << ", 3D " << make3D;
            }
        }
}

TEST(ParamNames, EveryTableNameIsReadByTheFrameOrTheGlsl) {
    for (bool withMotion : kBoth)
        for (bool make3D : kBoth)
            for (const std::string& name : TableNames(withMotion, make3D))
                EXPECT_TRUE(FrameReads(name) || GlslReads(name)) << name << " is read by nobody";
    // The check itself: a uniform the wrapper reads counts, a part of a word does not.
    EXPECT_TRUE(GlslReads(framework::names::kStudio3D));
    EXPECT_FALSE(GlslReads("Studio"));
    EXPECT_FALSE(FrameReads(framework::names::kStudio3D));
}

}  // namespace

namespace {

// An effect that declares one parameter of the given name before SetupEffect.
class NamedParamEffect : public FXBase {
public:
    NamedParamEffect(const char* name, bool make3D) {
        AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        EffectOptions options;
        options.make3D = make3D;
        SetupEffect("void main()\n{\n    fragColor = srcPM( i_uv / maxUV );\n}\n", options);
    }
};

TEST(ParamNames, AnEffectParameterWithAFrameworkNameIsRefusedByName) {
    struct Case {
        const char* name;
        bool make3D;
        const char* kind;  // null: accepted
    };
    const Case cases[] = {
        {"Debris", false, "parameter"},
        {"Render_Scale", false, "parameter"},
        {"Motion_Mode", false, "parameter"},
        {"Studio_3D", true, "parameter"},
        {"maxUV", false, "uniform"},
        {"resolution", false, "uniform"},
        {"beatClock", false, "uniform"},
        {"echoTex0", false, "uniform"},
        // The framework adds no Studio_3D without the 3D studio; an own
        // Motion_Sens is how an effect takes motion over.
        {"Studio_3D", false, nullptr},
        {"Motion_Sens", false, nullptr},
        {"Glow", false, nullptr},
    };
    for (const Case& c : cases) {
        if (!c.kind) {
            EXPECT_NO_THROW(NamedParamEffect(c.name, c.make3D)) << c.name;
            continue;
        }
        try {
            NamedParamEffect effect(c.name, c.make3D);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::invalid_argument& refused) {
            const std::string message = refused.what();
            EXPECT_NE(message.find(std::string("\"") + c.name + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.kind), std::string::npos) << message;
        }
    }
}

}  // namespace
