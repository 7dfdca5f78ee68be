// How an effect's text becomes its programs' texts, and which parameters and
// features the framework gives it. No GL needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/quillorine/Ovik_Quillorine.h"
#include "framework/ProgramAssembly.h"
#include "framework/SafeMath.h"
#include "framework/glsl/Texts.h"
#include "support/TestEffects.h"

namespace {

using framework::MainFeatures;
using vqtest::TestEffect;
using vqtest::TestEffectSetup;

// A text shorter than the prefix gives false and does not throw: compare takes only the characters
// that are there, and the difference in length makes the result nonzero. An empty prefix matches
// any text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The search resumes one character behind the start of each hit, not behind its end, so
// overlapping hits count too: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Keeps the order of GetParams and any duplicates, so a comparison with an expected list checks
// order and number as well as the names.
std::vector<std::string> ParamNames(const FXBase& effect) {
    std::vector<std::string> names;
    for (const auto& param : effect.GetParams()) names.push_back(param->GetName());
    return names;
}

// The expected text is put together from the same pieces the assembly uses, so an edit inside the
// library or the wrapper does not break this test. A change in the order of the pieces, in a
// define or in what goes through the rewrite does.
TEST(ProgramAssembly, MainProgramLayout) {
    const std::string effect = "void main()\n{\n    fragColor = vec4( pow( i_uv.x, 2.0 ) );\n}\n";
    MainFeatures features;
    features.genericInertia = true;
    features.make3D = false;
    features.motionReveal = true;
    const std::string text = framework::AssembleMainProgram(effect, features);

    // The FX_BRAND line carries no line end of its own: kMainPrelude begins with one, which
    // PiecesStartAndEndAsLaidOut checks. Without it the define would run on into the prelude's
    // first line.
    const std::string head = "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n"
                             "#define FX_BRAND 0" + std::string(kMainPrelude) + kSafeMathGLSL;
    // This has to be an ASSERT. The substr below throws when head is longer than the text, and
    // body means nothing unless the text really begins with head.
    ASSERT_TRUE(StartsWith(text, head));
    const std::string body = text.substr(head.size());
    // The library, the effect and the wrapper go through the rewrite as one text.
    EXPECT_EQ(body, framework::RewriteSafeMath(std::string(kCommonGLSL) +
                                               "void fxMainQel()\n{\n    fragColor = vec4( pow( fxUV.x, 2.0 ) );\n}\n" +
                                               kMainWrapper));
    // Two replacements meet in this one expression: i_uv.x of the effect has become fxUV.x, and
    // pow has become fxPow. Finding it proves that the effect's own calls are guarded, not just
    // those of the library.
    EXPECT_NE(body.find("fxPow( fxUV.x, 2.0 )"), std::string::npos);
    // The wrapper keeps reading the real i_uv; the effect never does.
    EXPECT_NE(body.find("fxUV = i_uv;"), std::string::npos);
}

// The pieces are joined without separators, so each brings its line ends along. Otherwise a
// #define or a // comment at the end of one text would swallow the start of the next. kPrePrelude
// and kStatePrelude are not in this list because they open their programs and start directly with
// a #define.
TEST(ProgramAssembly, PiecesStartAndEndAsLaidOut) {
    const std::vector<std::pair<const char*, const char*>> pieces = {
        {"kSafeMathGLSL", kSafeMathGLSL}, {"kCommonGLSL", kCommonGLSL}, {"kMainPrelude", kMainPrelude},
        {"kMainWrapper", kMainWrapper},   {"kPreMain", kPreMain},       {"kStateMain", kStateMain}};
    for (const auto& [name, text] : pieces) {
        const std::string piece = text;
        // Stops the test before front and back, which must not be called on an empty string.
        ASSERT_FALSE(piece.empty()) << name;
        EXPECT_EQ(piece.front(), '\n') << name;
        EXPECT_EQ(piece.back(), '\n') << name;
    }
    EXPECT_EQ(std::string(kMainPrelude),
              "\n// Set first thing in main; given a value here too because the functions\n"
              "// above main read it, and Mesa's compiler warns of that.\n"
              "vec2 fxUV = vec2( 0.0 );\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
              "uniform float fxInertiaPre;\n");
    EXPECT_EQ(std::string(kPrePrelude), "#define FX_PRE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n");
    EXPECT_EQ(std::string(kStatePrelude),
              "#define FX_STATE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n");
    // The two mains differ in their lower bound. A pre value of -3.0 passes unchanged, while the
    // same value from fxState is stored as 0.0; above, both stop at 65000.0.
    EXPECT_EQ(std::string(kPreMain),
              "\nvoid main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) ); }\n");
    EXPECT_EQ(std::string(kStateMain),
              "\nvoid main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) ); }\n");
    // The guarded library is put in front as it is: it calls the real built-ins.
    EXPECT_NE(std::string(kSafeMathGLSL).find("return pow( max( x, 1e-30 ), y );"), std::string::npos);
}

// Both steps are plain text replacements that know nothing of GLSL. RenameMain changes the first
// exact "void main()" even inside a comment, and leaves other spellings alone.
// ReplaceInputCoordinate changes each i_uv, also within a longer name: hi_uv is h plus i_uv and
// becomes hfxUV. An effect's source has to be written with this in mind.
TEST(ProgramAssembly, MainRenameAndInputCoordinateRules) {
    struct Case {
        const char* what;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"plain main", "void main() { x = i_uv; }", "void fxMainQel() { x = fxUV; }"},
        {"only the first main, here in a comment", "// void main()\nvoid main() {}",
         "// void fxMainQel()\nvoid main() {}"},
        {"a blank inside the parentheses is not found", "void main( ) {}", "void main( ) {}"},
        {"two blanks after void are not found", "void  main() {}", "void  main() {}"},
        {"no main at all", "float f() { return 1.0; }", "float f() { return 1.0; }"},
        {"i_uv inside longer names and comments", "float hi_uv; // i_uv\n#define M i_uv.x",
         "float hfxUV; // fxUV\n#define M fxUV.x"},
        {"adjacent occurrences", "i_uvi_uv", "fxUVfxUV"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(framework::ReplaceInputCoordinate(framework::RenameMain(c.input, "fxMainQel")), c.output) << c.what;
}

// These programs get their real main from kPreMain or kStateMain, so the effect's own main is
// renamed out of the way; two definitions of main would not compile. Its i_uv stays as written,
// which the untouched hi_uv shows as well.
TEST(ProgramAssembly, PreAndStateProgramsKeepTheEffectsInputCoordinate) {
    const std::string effect = "float hi_uv;\nvoid main() { fragColor = vec4( i_uv, 0.0, 1.0 ); }\n";
    const std::string pre = framework::AssemblePreProgram(effect);
    const std::string state = framework::AssembleStateProgram(effect);
    EXPECT_TRUE(StartsWith(pre, std::string(kPrePrelude) + kSafeMathGLSL));
    EXPECT_TRUE(StartsWith(state, std::string(kStatePrelude) + kSafeMathGLSL));
    // The searches cover the whole text regardless of preprocessor conditions, so even a mention
    // in a comment or a disabled block would fail here. The names belong to the main program's
    // defines, its prelude and its renamed main.
    for (const std::string* text : {&pre, &state}) {
        EXPECT_NE(text->find("float hi_uv;\nvoid fxUnusedMainQel() { fragColor = vec4( i_uv, 0.0, 1.0 ); }"),
                  std::string::npos);
        EXPECT_EQ(text->find("#define FX_GENERIC_INERTIA"), std::string::npos);
        EXPECT_EQ(text->find("inertiaField"), std::string::npos);
        EXPECT_EQ(text->find("fxInertiaPre"), std::string::npos);
        EXPECT_EQ(text->find("fxMainQel"), std::string::npos);
    }
    // The size test comes first because the subtraction is unsigned: for a text shorter than
    // kPreMain it would wrap around to a huge position, and compare would throw.
    EXPECT_TRUE(pre.size() >= std::string(kPreMain).size() &&
                pre.compare(pre.size() - std::string(kPreMain).size(), std::string::npos, kPreMain) == 0);
}

// The decision rests on the words in the source, not on what is called. bodyVel counts although
// the word inertia is not in it, and a comment is enough to switch the generic ride off.
TEST(ProgramAssembly, InertiaMentionsDecideTheGenericRide) {
    struct Case {
        const char* glsl;
        bool handlesItself;
    };
    const Case cases[] = {
        {"void main() { fragColor = vec4( bodyVel( vec2( 0.5 ) ), 0.0, 1.0 ); }", true},
        {"void main() { vec2 d = inertiaD( vec2( 0.5 ) ); }", true},
        {"// no inertia here\nvoid main() {}", true},  // comments count
        {"void main() { float i = Inertia; }", false},  // case-sensitive
        {"void main() {}", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framework::HandlesInertiaItself(c.glsl), c.handlesItself) << c.glsl;
        TestEffectSetup setup;
        setup.glsl = c.glsl;
        // The same source now goes through a complete effect, so the answer of
        // HandlesInertiaItself must arrive inverted both in the flag and in the first define of
        // the shader text.
        TestEffect effect(setup);
        EXPECT_EQ(effect.genericInertiaRide(), !c.handlesItself) << c.glsl;
        const std::string define = std::string("#define FX_GENERIC_INERTIA ") + (c.handlesItself ? "0" : "1");
        EXPECT_TRUE(StartsWith(effect.GetFragmentShaderText(), define)) << c.glsl;
    }
}

TEST(ProgramAssembly, QuillorineFeaturesAndParameters) {
    Ovik_Quillorine effect;
    EXPECT_TRUE(StartsWith(effect.GetFragmentShaderText(),
                           "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"
                           "#define FX_BRAND 0\n"));
    EXPECT_EQ(effect.autoMaterialPreset(), 6);
    EXPECT_TRUE(effect.motionPassEnabled());
    EXPECT_TRUE(effect.preProgramText().empty());
    EXPECT_TRUE(effect.stateProgramText().empty());
    // Zero would mean that RenameMain found no exact "void main()" in this effect's source, two
    // that the function appears twice.
    EXPECT_EQ(Count(effect.GetFragmentShaderText(), "void fxMainQel()"), 1u);
    EXPECT_EQ(effect.GetFragmentShaderText().find("i_uv / maxUV; vec2 P"), std::string::npos);  // SETUP reads fxUV
    // Line continuations arrived in GLSL 4.20; a 4.10 compiler may refuse them.
    EXPECT_EQ(effect.GetFragmentShaderText().find("\\\n"), std::string::npos);
}

// The expected order is the effect's own parameters, then the motion rows, then Studio_3D, then
// the rows that are always there. An effect that declares Motion_Sens itself loses all four motion
// rows, not just the one of that name.
TEST(FrameworkParameters, ConditionsAndOrder) {
    const std::vector<std::string> always = {"Debris", "Collide",     "Ground",   "Material",
                                             "Edge_Smooth", "Inertia", "Scope", "Mask_Source",
                                             "Luma_Key",    "Render_Scale"};
    const std::vector<std::string> motion = {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"};
    struct Case {
        const char* what;
        TestEffectSetup setup;
        std::vector<std::string> expected;
    };
    // Flattens the groups into one list in the order given. Taking them by value lets a call mix
    // the named lists with lists written in place.
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    TestEffectSetup noParams;
    noParams.ownParams = false;
    TestEffectSetup noParams3D = noParams;
    noParams3D.make3D = true;
    TestEffectSetup ownSens;
    ownSens.ownMotionSens = true;
    TestEffectSetup ownSens3D = ownSens;
    ownSens3D.make3D = true;
    // The row counts in the labels are the framework's rows only: 4 + 10 = 14, and 15 with
    // Studio_3D. With an own Motion_Sens the framework adds 10 or 11, while the whole list has 13
    // or 14 names, since the effect brings three.
    const Case cases[] = {
        {"no parameters, no 3D: fourteen rows", noParams, join({motion, always})},
        {"no parameters, 3D: fifteen rows", noParams3D, join({motion, {"Studio_3D"}, always})},
        {"own Motion_Sens: ten rows", ownSens, join({{"Level", "Volume_3D", "Motion_Sens"}, always})},
        {"own Motion_Sens with 3D: eleven rows", ownSens3D,
         join({{"Level", "Volume_3D", "Motion_Sens", "Studio_3D"}, always})},
    };
    for (const Case& c : cases) {
        TestEffect effect(c.setup);
        EXPECT_EQ(ParamNames(effect), c.expected) << c.what;
        EXPECT_EQ(effect.motionPassEnabled(), !c.setup.ownMotionSens) << c.what;
        EXPECT_EQ(effect.motionRevealCompiled(), !c.setup.ownMotionSens) << c.what;
        // The leading line end pins the define to the start of a line. It can be demanded because
        // other defines stand before this one.
        const std::string define = std::string("\n#define FX_MOTION_REVEAL ") + (c.setup.ownMotionSens ? "0" : "1");
        EXPECT_NE(effect.GetFragmentShaderText().find(define), std::string::npos) << c.what;
    }
}

TEST(FrameworkParameters, SettingsClampAndChooseDefaults) {
    struct Case {
        int autoMaterial, defaultMask;
        int storedMaterial;
        float scope, maskSource;
    };
    // The material is clamped to 0 to 9, so 12 is stored as 9 and -3 as 0. Mask 1 sets Mask_Source
    // to 1, and mask 2 sets Scope to 0. Values outside 0 to 2, here 7 and -1, give the same
    // defaults as mask 0.
    const Case cases[] = {
        {12, 2, 9, 0.0f, 0.0f}, {-3, 1, 0, 1.0f, 1.0f}, {4, 0, 4, 1.0f, 0.0f}, {9, 7, 9, 1.0f, 0.0f}, {0, -1, 0, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        TestEffectSetup setup;
        setup.autoMaterial = c.autoMaterial;
        setup.defaultMask = c.defaultMask;
        TestEffect effect(setup);
        EXPECT_EQ(effect.autoMaterialPreset(), c.storedMaterial) << c.autoMaterial;
        EXPECT_EQ(effect.FindParam("Scope")->GetDefault(), c.scope) << c.defaultMask;
        EXPECT_EQ(effect.FindParam("Mask_Source")->GetDefault(), c.maskSource) << c.defaultMask;
    }
}

// Each underscore becomes one space and nothing is trimmed or merged, so the length stays the
// same: "A_B__C_" keeps its double gap and its trailing space.
TEST(FrameworkParameters, DisplayNamesTurnEveryUnderscoreIntoASpace) {
    EXPECT_EQ(framework::DisplayNameOf("Motion_Mode"), "Motion Mode");
    EXPECT_EQ(framework::DisplayNameOf("A_B__C_"), "A B  C ");
    EXPECT_EQ(framework::DisplayNameOf("Debris"), "Debris");
    TestEffect effect;
    // Runs over the effect's whole parameter list, so the rows added by the framework are held to
    // the same rule.
    for (const auto& param : effect.GetParams())
        EXPECT_EQ(param->GetDisplayName(), framework::DisplayNameOf(param->GetName()));
}

// The counterpart to the Quillorine test, where both texts stay empty: here the switches are on,
// and each program must open with its own define.
TEST(FrameworkParameters, MemorySwitchesBuildTheirTexts) {
    TestEffectSetup setup;
    setup.glsl = vqtest::MemoryEffectGlsl();
    setup.pre = true;
    setup.state = true;
    setup.echo = 9;  // the ring holds four
    TestEffect effect(setup);
    EXPECT_TRUE(effect.pre.preEnabled);
    EXPECT_TRUE(effect.state.stateEnabled);
    EXPECT_EQ(effect.echo.echoCount, 4);
    EXPECT_TRUE(StartsWith(effect.preProgramText(), "#define FX_PRE 1\n"));
    EXPECT_TRUE(StartsWith(effect.stateProgramText(), "#define FX_STATE 1\n"));
}

}  // namespace
