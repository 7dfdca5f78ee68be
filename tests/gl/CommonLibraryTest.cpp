// The common GLSL library, run on the real GL: each test compiles the library
// as the main program carries it (guarded maths in front, the safe-math
// rewrite applied) and checks what its functions return.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "GlslProbe.h"
#include "framework/ProgramAssembly.h"
#include "framework/glsl/Texts.h"
#include "sdk/FragmentHeader.h"

namespace {

using Vec4 = std::array<float, 4>;

// A float texture that goes away with its scope.
class FloatTexture {
public:
    // Takes four floats per texel, row by row, and owns the texture id from here until the
    // destructor. Both ends call GL, so an instance must live and die while the context from the
    // fixture's SetUp is current; a static one would not.
    FloatTexture(int width, int height, const std::vector<float>& rgba)
        : id_(vqtest::MakeFloatTexture(width, height, rgba)) {}
    ~FloatTexture() { vqtest::DeleteTexture(id_); }
    // A copy would hold the same id, and the second destructor would delete a texture that is
    // already gone. Declaring these also means there is no implicit move, so a std::vector cannot
    // hold FloatTexture by value; the echo test keeps unique_ptrs for that reason.
    FloatTexture(const FloatTexture&) = delete;
    FloatTexture& operator=(const FloatTexture&) = delete;
    unsigned id() const { return id_; }

private:
    unsigned id_;
};

// A texture whose texel (x, y) holds texel(u, v) at the texel's centre in uv.
std::vector<float> Sampled(int width, int height, const std::function<Vec4(float, float)>& texel) {
    // Texels go in with x running fastest and row 0 first, the order in which GL takes an upload,
    // so v grows with the row. At width 64 the first centre is u = 0.5 / 64 = 0.0078 and the last
    // 63.5 / 64 = 0.9922; the values 0 and 1 themselves are not sampled.
    std::vector<float> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Vec4 c = texel((x + 0.5f) / width, (y + 0.5f) / height);
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    return rgba;
}

// A mask field shaped like a round body in the middle of the picture: a sharp
// mask, its soft and wide blurs falling off further out, and a striped luma.
Vec4 BodyField(float u, float v) {
    // The distance is taken in uv without an aspect correction, so the body is round in uv only.
    // Tests that place points by their distance from (0.5, 0.5) rely on this.
    const float d = std::hypot(u - 0.5f, v - 0.5f);
    // The width is the whole span over which the ramp falls from 1 to 0, centred on d = 0.3. The
    // sharp mask (0.02) falls between 0.29 and 0.31, the soft one (0.08) between 0.26 and 0.34,
    // the wide one (0.3) between 0.15 and 0.45.
    auto ramp = [d](float width) { return std::clamp((0.3f - d) / width + 0.5f, 0.0f, 1.0f); };
    const float r = ramp(0.02f);
    // The stripes are multiplied by the sharp mask, so luma swings between 0.2 and 0.8 inside the
    // body and is a constant 0.5 outside, where it has no slope to light.
    return {r, ramp(0.08f), ramp(0.3f), 0.5f + 0.3f * std::sin(40.0f * u) * r};
}

// Size of the synthetic mask fields. kFieldTexel is derived from it and handed to the shader as
// fieldTexel, so a field texture built at another size would make the library step by the wrong
// distance.
constexpr int kFieldW = 64;
constexpr int kFieldH = 32;
const std::vector<float> kFieldTexel = {1.0f / kFieldW, 1.0f / kFieldH};

// Evaluates many cases in one draw. Case i is texel i of a one-row run; its
// body sees `int i` and the inputs `a` and `b` (texel i of rows 0 and 1 of
// `caseIn`) and leaves its answer in `vec4 r`.
std::vector<Vec4> EvaluateCases(const std::string& body, const std::vector<Vec4>& a, const std::vector<Vec4>& b = {},
                                const std::function<void(vqtest::GlslProbe&)>& bind = nullptr) {
    // The number of cases comes from `a` alone. A shorter or empty `b` is filled up with zeros
    // below, and entries of `b` beyond the length of `a` are ignored.
    const int n = int(a.size());
    std::vector<float> rows;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < n; ++i) {
            const Vec4 v = row == 0 ? a[i] : (i < int(b.size()) ? b[i] : Vec4{0, 0, 0, 0});
            rows.insert(rows.end(), v.begin(), v.end());
        }
    // Two rows of n texels, `a` in row 0 and `b` in row 1. The texture has to outlive the draw
    // further down, which it does as a local of this function.
    FloatTexture inputs(n, 2, rows);
    // gl_FragCoord.x is i + 0.5 in pixel i, so the truncation gives i. texelFetch reads without
    // filtering, so neighbouring cases do not mix. The body is pasted inside main: it may declare
    // locals, but no functions, and no second i, a, b or r in the same scope.
    const std::string tail =
        "uniform sampler2D caseIn;\n"
        "void main()\n"
        "{\n"
        "    int i = int( gl_FragCoord.x );\n"
        "    vec4 a = texelFetch( caseIn, ivec2( i, 0 ), 0 );\n"
        "    vec4 b = texelFetch( caseIn, ivec2( i, 1 ), 0 );\n"
        "    vec4 r = vec4( 0.0 );\n" +
        body +
        "\n"
        "    fragColor = r;\n"
        "}\n";
    vqtest::GlslProbe probe(vqtest::CommonLibraryProgram(vqtest::LibraryParams(), tail));
    EXPECT_TRUE(probe.compiled()) << "case body:\n" << body;
    // The failed expectation does not stop the test, so the empty result has to. That is why
    // callers assert the size of the answer before they index into it.
    if (!probe.compiled()) return {};
    probe.Texture("caseIn", inputs.id());
    // Runs after the inputs are bound and before the draw, so a caller's lambda may capture its
    // own textures by reference: they are still alive when the probe runs.
    if (bind) bind(probe);
    const std::vector<float> texels = probe.Run(n, 1);
    std::vector<Vec4> out(n);
    // The readback is one flat list of floats, four per pixel; case i starts at 4 * i.
    for (int i = 0; i < n; ++i) std::copy_n(texels.begin() + 4 * i, 4, out[i].begin());
    return out;
}

// Flattens whole texels into the layout the FloatTexture constructor expects.
std::vector<float> Flat(const std::vector<Vec4>& texels) {
    std::vector<float> rgba;
    for (const Vec4& t : texels) rgba.insert(rgba.end(), t.begin(), t.end());
    return rgba;
}

// A tolerance of 0 asks for equality. A NaN in the result fails at any tolerance, because no
// comparison with NaN holds, so a caller needs no separate check for finite values.
void ExpectNear(const Vec4& got, const Vec4& want, float tolerance) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

class CommonLibrary : public ::testing::Test {
protected:
    // The test bodies create textures and programs straight away, so the context has to be there
    // before each of them starts.
    void SetUp() override { vqtest::SharedContext(); }
};

// ---------------------------------------------------------------- text

TEST_F(CommonLibrary, TextKeepsEveryNameBeforeItsFirstUse) {
    // A check on the text alone; nothing is compiled here. GLSL wants a name declared before it is
    // used, so the order of the pieces is part of the library's contract.
    const std::string text = kCommonGLSL;
    ASSERT_GE(text.size(), 4u);
    // The newline at each end keeps the library's first and last lines from running into the text
    // it is joined to.
    EXPECT_EQ(text.substr(0, 4), "\n// ");
    EXPECT_EQ(text.back(), '\n');
    // Equal positions mean that the first "uniform " in the whole text is the one that declares
    // maxUV. Even a comment that uses the word followed by a space would break this if it came
    // earlier.
    EXPECT_EQ(text.find("uniform "), text.find("uniform vec2 maxUV;"));
    // Everything is compiled into every program; the compiler drops the rest.
    EXPECT_EQ(text.find("#if"), std::string::npos);

    // Each entry is the start of a declaration, cut off before the parameters so that those may
    // change freely. "end common" is a marker in the text and not a declaration. A new entry
    // belongs at the place its definition has in the library.
    const std::vector<std::string> order = {
        "uniform vec2 maxUV;", "uniform sampler2D maskField;", "uniform vec2 fieldTexel;",
        "uniform float beatClock;", "uniform sampler2D motionField;", "vec4 motionAt(",
        "uniform sampler2D physField;", "vec2 bodyVel(", "vec2 inertiaD(", "uniform sampler2D stateTex;",
        "uniform vec2 stateTexel;", "uniform float stateDt;", "uniform int stateIter;",
        "uniform sampler2D echoTex0;", "uniform sampler2D echoTex1;", "uniform sampler2D echoTex2;",
        "uniform sampler2D echoTex3;", "uniform vec4 echoAge;", "uniform int echoCount;", "vec4 echoAt(",
        "vec4 stateAt(", "vec4 stateCell(", "uniform sampler2D preTex;", "uniform vec2 preTexel;", "vec4 preAt(",
        "vec4 preCell(", "#define PI 3.14159265359", "#define TAU 6.28318530718", "float ASPECT(", "float PX(",
        "vec2 toP(", "vec2 toUV(", "mat2 rot2(", "float hash11(", "float hash21(", "vec2 hash22(",
        "vec3 hash32(", "float vnoise(", "vec3 _m289(", "vec4 _m289(", "vec4 _perm(", "vec4 _tis(",
        "float snoise(", "float fbm2(", "float fbm3(", "float luma(", "vec4 srcPM(", "vec3 srcRGB(",
        "float maskAt(", "vec4 field(", "vec3 vol3D(", "vec4 vol3DPM(", "vec2 fieldGrad(", "vec3 grad4(",
        "vec3 hex(", "vec4 outPM(", "vec4 safePM(", "vec4 over(", "end common", "vec2 bodyVelP(",
        "vec2 inertiaP(", "vec4 rimTube3(", "vec4 make3DPM(", "void hudOver(", "uniform sampler2D brandTex;",
        "uniform vec4 brandRow[ 16 ];", "uniform int brandLines;", "uniform sampler2D brandLogo;",
        "uniform vec4 brandLogoInfo;", "uniform vec4 brandLogoPos;", "vec4 brandScreen(",
    };
    size_t last = 0;
    for (const std::string& head : order) {
        // The search gives the first occurrence anywhere, comments included, so an early mention
        // of the same characters counts as the position.
        const size_t at = text.find(head);
        // Stops at the first missing name: npos is the largest size_t, and with `last` set to it
        // each entry after it would be reported as out of order as well.
        ASSERT_NE(at, std::string::npos) << head;
        EXPECT_GE(at, last) << head << " is out of order";
        last = at;
    }
}

TEST_F(CommonLibrary, EveryFunctionCompilesAfterTheRewrite) {
    // Feeding every result into the output keeps the compiler from dropping
    // any function before it has been checked against the guarded overloads.
    const std::string tail = R"GLSL(
void main()
{
    vec2 uv = gl_FragCoord.xy / resolution;
    vec4 s = motionAt( uv ) + echoAt( 2, uv ) + stateAt( uv ) + stateCell( uv ) + preAt( uv ) + preCell( uv );
    s.xy += bodyVel( uv ) + inertiaD( uv ) + toP( uv ) + toUV( uv ) + rot2( PI ) * uv + PX() + TAU + beatClock;
    s += vec4( hash11( uv.x ), hash21( uv ), hash22( uv ) ) + vec4( hash32( uv ), vnoise( uv ) );
    s += vec4( snoise( vec3( uv, time ) ), fbm2( uv ), fbm3( vec3( uv, 1.0 ) ), luma( srcRGB( uv ) ) );
    s += srcPM( uv ) + maskAt( uv ) + field( uv ) + vol3DPM( s, uv, 0.5 ) + vec4( vol3D( s.rgb, uv, 0.5 ), 0.0 );
    s += vec4( fieldGrad( uv, 1 ), 0.0, 0.0 ) + vec4( grad4( uv.x, vec3( 0.0 ), vec3( 1.0 ), hex( 0x102030 ), vec3( 0.5 ) ), 0.0 );
    s = over( outPM( s.rgb, s.a ), safePM( s ) );
    s.xy += bodyVelP( uv ) + inertiaP( uv ) + stateTexel + stateDt + float( stateIter ) + echoAge.xy + float( echoCount ) + preTexel;
    s += rimTube3( uv, 0.5, vec3( 0.1 ), vec3( 0.9 ), vec3( 1.0 ), 0.5, 0.3, 0.4 ) + make3DPM( s, uv, 0.9, 0.6, 0.7 );
    vec3 col = s.rgb;
    float alpha = s.a;
    hudOver( col, alpha, vec4( 0.1 ) );
    vec2 P = toP( uv );
    float ink = brandL( 0, P, vec2( 0.1 ), 0.05 ) + brandR( 1, P, vec2( 0.9 ), 0.05 ) + brandC( 2, P, vec2( 0.5 ), 0.05 )
              + brandLB( 0, P, vec2( 0.1 ), 0.05, 1.0 ) + brandRB( 1, P, vec2( 0.9 ), 0.05, 1.0 ) + brandW( 3 );
    vec4 logo = brandLogoBeside( P, vec2( 0.3 ), 0.05 ) + brandLogoAfter( P, vec2( 0.3 ), 0.05, brandW( 0 ) )
              + brandLogoPM( uv ) + vec4( brandLogoGap( 0.05 ) );
    fragColor = brandScreen( vec4( col, alpha ) + logo + ink, uv );
}
)GLSL";
    // Only compiled, never run, so no uniform is set and no texture is bound, and the values that
    // the sums above would give do not matter.
    vqtest::GlslProbe probe(vqtest::CommonLibraryProgram(vqtest::LibraryParams(), tail));
    EXPECT_TRUE(probe.compiled());
}

TEST_F(CommonLibrary, MainWrapperFindsEverythingItCallsInEveryFeatureMix) {
    // The wrapper's stages call into the library (inertiaD, make3DPM, srcPM,
    // brandScreen); each must be defined whichever stages are compiled in.
    const std::string effect = "void main() { fragColor = srcPM( i_uv / maxUV ); }\n";
    // This program is put together by hand instead of through CommonLibraryProgram, so the effect
    // parameters that the library and the wrapper read by name have to be declared here. A
    // parameter newly read by either needs a name in this list.
    std::string uniforms;
    for (const char* name : {"Scope", "Mask_Source", "Luma_Key", "Inertia", "Studio_3D", "Motion_Mode", "Motion"})
        uniforms += std::string("uniform float ") + name + ";\n";
    // Each bit of the counter switches one feature, so 0 to 15 covers all the combinations: 5 is
    // binary 0101, inertia and motion reveal without 3D and brand. A fifth feature needs a fifth
    // bit and 32 rounds.
    for (int mix = 0; mix < 16; ++mix) {
        framework::MainFeatures features;
        features.genericInertia = mix & 1;
        features.make3D = mix & 2;
        features.motionReveal = mix & 4;
        features.brand = mix & 8;
        SCOPED_TRACE("features " + std::to_string(mix));
        // The order matters: header, effect inputs and uniforms come before the assembled program
        // because GLSL resolves names from top to bottom.
        vqtest::GlslProbe probe(std::string(ffglqs::kFragmentHeader) + ffglqs::kEffectInputs + uniforms +
                                framework::AssembleMainProgram(effect, features));
        EXPECT_TRUE(probe.compiled());
    }
}

// ---------------------------------------------------------------- output guards and colour

TEST_F(CommonLibrary, SafePMMakesAnyColourValidPremultiplied) {
    // One bad channel blanks the whole pixel. With red NaN and alpha 0.5 the wanted result is zero
    // in all four channels, not just in red, so no half-valid colour goes on into a blend.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { Vec4 in, want; };
    const std::vector<Case> cases = {
        {{nan, 0.2f, 0.2f, 0.5f}, {0, 0, 0, 0}},
        {{0.3f, 0.3f, 0.3f, nan}, {0, 0, 0, 0}},
        {{0.3f, inf, 0.3f, 1.0f}, {0, 0, 0, 0}},
        {{0.3f, 0.3f, -inf, 1.0f}, {0, 0, 0, 0}},
        {{0.8f, 0.2f, 0.2f, 0.5f}, {0.5f, 0.2f, 0.2f, 0.5f}},     // rgb limited to alpha
        {{-0.1f, 0.3f, 2.0f, 1.5f}, {0.0f, 0.3f, 1.0f, 1.0f}},    // clamped first, then limited
        {{0.4f, 0.4f, 0.4f, -0.2f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{0.1f, 0.2f, 0.3f, 0.6f}, {0.1f, 0.2f, 0.3f, 0.6f}},     // already valid: untouched
    };
    std::vector<Vec4> in;
    for (const Case& c : cases) in.push_back(c.in);
    // All the cases go through one draw, and the answers come back in the order of the inputs, so
    // index i means the same case on both sides.
    const std::vector<Vec4> out = EvaluateCases("r = safePM( a );", in);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], cases[i].want, 1e-6f);
    }
}

TEST_F(CommonLibrary, OutPMPremultipliesClampedColourByClampedCoverage) {
    struct Case { Vec4 colourAndCoverage, want; };
    // The first row shows that coverage is clamped before it multiplies: green 0.5 with coverage
    // 1.3 must stay 0.5, where the raw product would be 0.65. In the second, green -1 is lifted to
    // 0 first and 0.25 * 0.5 gives the 0.125 in blue.
    const std::vector<Case> cases = {
        {{2.0f, 0.5f, 0.0f, 1.3f}, {1.0f, 0.5f, 0.0f, 1.0f}},
        {{0.5f, -1.0f, 0.25f, 0.5f}, {0.25f, 0.0f, 0.125f, 0.5f}},
        {{1.0f, 1.0f, 1.0f, -0.2f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    std::vector<Vec4> in;
    for (const Case& c : cases) in.push_back(c.colourAndCoverage);
    const std::vector<Vec4> out = EvaluateCases("r = outPM( a.rgb, a.a );", in);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], cases[i].want, 1e-6f);
    }
}

TEST_F(CommonLibrary, OverCompositesPremultipliedColour) {
    struct Case { Vec4 top, under, want; };
    // The rule is top + under * (1 - top alpha), alpha included. First row: red 0.2 + 0.6 * 0.5 =
    // 0.5 and alpha 0.5 + 1 * 0.5 = 1. Last row: alpha 0.6 + 0.5 * 0.4 = 0.8. An opaque top hides
    // what is below; an empty one leaves it as it was.
    const std::vector<Case> cases = {
        {{0.2f, 0.1f, 0.0f, 0.5f}, {0.6f, 0.6f, 0.6f, 1.0f}, {0.5f, 0.4f, 0.3f, 1.0f}},
        {{0.3f, 0.2f, 0.1f, 1.0f}, {0.9f, 0.9f, 0.9f, 1.0f}, {0.3f, 0.2f, 0.1f, 1.0f}},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {{0.0f, 0.0f, 0.0f, 0.6f}, {0.0f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.8f}},
    };
    std::vector<Vec4> top, under;
    for (const Case& c : cases) {
        top.push_back(c.top);
        under.push_back(c.under);
    }
    const std::vector<Vec4> out = EvaluateCases("r = over( a, b );", top, under);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], cases[i].want, 1e-6f);
    }
}

TEST_F(CommonLibrary, Grad4HitsItsStopsAndHoldsBeyondTheEnds) {
    // Stops a, b, c, d are (1,0,0), (0,1,0), (0,0,1), (1,1,1).
    struct Case { float t; Vec4 want; };
    // The four stops sit a third apart, so 1/6, 1/2 and 5/6 are the middles of the three segments
    // and give the mean of two neighbours: 5/6 lies between blue and white, hence (0.5, 0.5, 1).
    // The values beyond 0 and 1 must hold the end stops and not extrapolate.
    const std::vector<Case> cases = {
        {0.0f, {1, 0, 0, 0}},
        {1.0f / 3.0f, {0, 1, 0, 0}},
        {2.0f / 3.0f, {0, 0, 1, 0}},
        {1.0f, {1, 1, 1, 0}},
        {1.5f, {1, 1, 1, 0}},
        {40.0f, {1, 1, 1, 0}},
        {-2.0f, {1, 0, 0, 0}},
        {1.0f / 6.0f, {0.5f, 0.5f, 0, 0}},
        {0.5f, {0, 0.5f, 0.5f, 0}},
        {5.0f / 6.0f, {0.5f, 0.5f, 1, 0}},
    };
    std::vector<Vec4> in;
    for (const Case& c : cases) in.push_back({c.t, 0, 0, 0});
    const std::vector<Vec4> out = EvaluateCases(
        "r = vec4( grad4( a.x, vec3( 1.0, 0.0, 0.0 ), vec3( 0.0, 1.0, 0.0 ), vec3( 0.0, 0.0, 1.0 ), vec3( 1.0 ) ), 0.0 );",
        in);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("t = " + std::to_string(cases[i].t));
        ExpectNear(out[i], cases[i].want, 1e-5f);
    }
}

TEST_F(CommonLibrary, HexSplitsTheThreeBytes) {
    struct Case { int code; Vec4 want; };
    const std::vector<Case> cases = {
        {0xFF8000, {1.0f, 128.0f / 255.0f, 0.0f, 0}},
        {0x123456, {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0}},
        {0x000000, {0, 0, 0, 0}},
        {0xFFFFFF, {1, 1, 1, 0}},
        {0x0000FF, {0, 0, 1, 0}},
    };
    std::vector<Vec4> in;
    // The code travels to the shader as a float and is turned back into an int there. This loses
    // nothing, since 0xFFFFFF = 16777215 is below 2^24, up to which a 32-bit float holds every
    // integer.
    for (const Case& c : cases) in.push_back({float(c.code), 0, 0, 0});
    const std::vector<Vec4> out = EvaluateCases("r = vec4( hex( int( a.x ) ), 0.0 );", in);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("code " + std::to_string(cases[i].code));
        ExpectNear(out[i], cases[i].want, 1e-6f);
    }
}

TEST_F(CommonLibrary, HudOverKeepsStraightColourOverTransparency) {
    struct Case { Vec4 colourAndAlpha, hud, want; };
    // The base colour is straight and the overlay premultiplied. First row: alpha becomes 0.5, and
    // 0.25 / 0.5 gives the straight red 0.5. Second row: over an opaque base red is 0.25 + 0.2 *
    // 0.5 = 0.35. The last row is the one where the resulting alpha is 0 and cannot be divided by.
    const std::vector<Case> cases = {
        // Over nothing the overlay's own straight colour shows, not a darkened one.
        {{0.2f, 0.4f, 0.6f, 0.0f}, {0.25f, 0.0f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.0f, 0.5f}},
        {{0.2f, 0.4f, 0.6f, 1.0f}, {0.25f, 0.0f, 0.0f, 0.5f}, {0.35f, 0.2f, 0.3f, 1.0f}},
        {{0.2f, 0.4f, 0.6f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.2f, 0.4f, 0.6f, 0.5f}},
        // Nothing under nothing: colour stays, alpha stays 0.
        {{0.2f, 0.4f, 0.6f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.2f, 0.4f, 0.6f, 0.0f}},
    };
    std::vector<Vec4> base, hud;
    for (const Case& c : cases) {
        base.push_back(c.colourAndAlpha);
        hud.push_back(c.hud);
    }
    // hudOver changes its first two arguments in place, so the body gives it two locals and packs
    // them into the answer afterwards.
    const std::vector<Vec4> out =
        EvaluateCases("vec3 col = a.rgb; float alpha = a.a; hudOver( col, alpha, b ); r = vec4( col, alpha );", base, hud);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], cases[i].want, 1e-6f);
    }
}

// ---------------------------------------------------------------- input access

TEST_F(CommonLibrary, SrcPMClampsToThePictureAndNeverReadsBeyondIt) {
    // An 8 x 4 picture in the corner of a 16 x 8 texture; the rest is magenta,
    // which must never bleed into any read.
    constexpr int kW = 16, kH = 8, kPicW = 8, kPicH = 4;
    // Red tells the columns apart and green the rows, so a read of the wrong texel shows. Blue is
    // 0.25 throughout while magenta has 1, so even a small share of the surroundings lifts it.
    auto picture = [](int x, int y) { return Vec4{0.1f + 0.1f * x, 0.2f + 0.2f * y, 0.25f, 1.0f}; };
    std::vector<float> rgba;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Vec4 c = x < kPicW && y < kPicH ? picture(x, y) : Vec4{1, 0, 1, 1};
            rgba.insert(rgba.end(), c.begin(), c.end());
        }
    FloatTexture input(kW, kH, rgba);

    // Centre of a picture texel in picture coordinates, where 1 is the edge of the picture and not
    // of the texture: cx(3) = 3.5 / 8 = 0.4375. At a centre linear filtering returns that texel
    // alone, so the comparison can be strict.
    auto cx = [](int x) { return (x + 0.5f) / kPicW; };
    auto cy = [](int y) { return (y + 0.5f) / kPicH; };
    // The position asked for, and the picture texel whose colour must come back. The telling case
    // is 0.99: it lies at 7.92 texels, past the last centre at 7.5, where an unclamped linear read
    // would take 42% from the magenta column next to it.
    struct Case { float px, py; int x, y; };
    const std::vector<Case> cases = {
        {1.0f, cy(1), 7, 1},  {1.5f, cy(2), 7, 2},  {-0.5f, cy(1), 0, 1}, {cx(3), 1.0f, 3, 3},
        {cx(3), 1.7f, 3, 3},  {cx(5), -0.5f, 5, 0}, {1.5f, 1.5f, 7, 3},   {-0.5f, -0.5f, 0, 0},
        {1.0f, 1.0f, 7, 3},   {0.99f, cy(0), 7, 0}, {cx(2), cy(1), 2, 1}, {cx(6), cy(2), 6, 2},
    };
    std::vector<Vec4> in;
    for (const Case& c : cases) in.push_back({c.px, c.py, 0, 0});
    const std::vector<Vec4> out = EvaluateCases("r = srcPM( a.xy );", in, {}, [&](vqtest::GlslProbe& probe) {
        // The picture covers 8 of 16 columns and 4 of 8 rows, so maxUV is 0.5 in both directions.
        probe.Texture("inputTexture", input.id()).Set("maxUV", {0.5f, 0.5f});
    });
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("p = (" + std::to_string(cases[i].px) + ", " + std::to_string(cases[i].py) + ")");
        ExpectNear(out[i], picture(cases[i].x, cases[i].y), 1e-6f);
    }
}

TEST_F(CommonLibrary, SrcRGBIsStraightColourAndBlackWhereTransparent) {
    struct Case { Vec4 pixel; Vec4 want; };
    // The second pixel would come out as 3e-5 / 5e-5 = 0.6 red if it were divided; an alpha that
    // small must count as transparent and give black. The third is the ordinary case: 0.3 / 0.5 =
    // 0.6.
    const std::vector<Case> cases = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
        {{3e-5f, 2e-5f, 1e-5f, 5e-5f}, {0, 0, 0, 0}},
        {{0.3f, 0.2f, 0.1f, 0.5f}, {0.6f, 0.4f, 0.2f, 0}},
        {{0.5f, 0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0}},
    };
    std::vector<Vec4> pixels, in;
    for (size_t i = 0; i < cases.size(); ++i) {
        pixels.push_back(cases[i].pixel);
        // Centre of pixel i in a one-row texture with a texel per case: with four cases 0.125,
        // 0.375, 0.625 and 0.875, so that no neighbour is blended in.
        in.push_back({(i + 0.5f) / cases.size(), 0.5f, 0, 0});
    }
    FloatTexture input(int(pixels.size()), 1, Flat(pixels));
    const std::vector<Vec4> out = EvaluateCases("r = vec4( srcRGB( a.xy ), 0.0 );", in, {},
                                                [&](vqtest::GlslProbe& probe) { probe.Texture("inputTexture", input.id()); });
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], cases[i].want, 1e-5f);
    }
}

TEST_F(CommonLibrary, MaskAtFollowsScopeAndMaskSource) {
    // The colour is premultiplied, as the input texture holds it.
    struct Pixel { Vec4 colour; float want; };
    // One draw per setting: the three parameters are uniforms and cannot change between the pixels
    // of a run, while the pixels can.
    struct Setting {
        const char* what;
        float scope, source, key;
        std::vector<Pixel> pixels;
    };
    // A Scope below one half means the full frame, and the mask is then 1 whatever the source or
    // the pixel. Otherwise Mask_Source is rounded: 0 takes alpha, 1 the luma key, 2 the whole
    // picture. A luma equal to the key gives 0.5, as 0.2 / 0.5 = 0.4 does against the key 0.4.
    const std::vector<Setting> settings = {
        {"full frame, alpha source", 0.0f, 0.0f, 0.5f, {{{0, 0, 0, 0}, 1.0f}, {{0.2f, 0.2f, 0.2f, 0.5f}, 1.0f}}},
        {"full frame, luma key", 0.0f, 1.0f, 0.9f, {{{0, 0, 0, 0}, 1.0f}, {{0.05f, 0.05f, 0.05f, 1.0f}, 1.0f}}},
        {"full frame below one half", 0.4f, 0.0f, 0.5f, {{{0, 0, 0, 0}, 1.0f}}},
        // Straight luma 0.4 at several alphas sits on the key; the premultiplied
        // luma would not.
        {"person, luma key",
         1.0f,
         1.0f,
         0.4f,
         {{{0.2f, 0.2f, 0.2f, 0.5f}, 0.5f},
          {{0.4f, 0.4f, 0.4f, 1.0f}, 0.5f},
          {{0.1f, 0.1f, 0.1f, 0.25f}, 0.5f},
          {{0.8f, 0.8f, 0.8f, 1.0f}, 1.0f},
          {{0.1f, 0.1f, 0.1f, 1.0f}, 0.0f}}},
        // With the key at 0 a black pixel is half on, but not once it is transparent.
        {"person, luma key at black",
         1.0f,
         1.0f,
         0.0f,
         {{{0, 0, 0, 5e-5f}, 0.0f}, {{0, 0, 0, 1.0f}, 0.5f}, {{2e-4f, 2e-4f, 2e-4f, 2e-4f}, 1.0f}}},
        {"person, alpha", 1.0f, 0.0f, 0.5f,
         {{{0.1f, 0.2f, 0.3f, 0.3f}, 0.3f}, {{0, 0, 0, 0}, 0.0f}, {{1, 1, 1, 1}, 1.0f}}},
        {"person, source 0.4 rounds to alpha", 1.0f, 0.4f, 0.5f, {{{0.1f, 0.1f, 0.1f, 0.7f}, 0.7f}}},
        {"person, whole picture", 1.0f, 2.0f, 0.5f, {{{0, 0, 0, 0}, 1.0f}, {{0.1f, 0.1f, 0.1f, 0.2f}, 1.0f}}},
        {"person, source 1.6 rounds to whole picture", 1.0f, 1.6f, 0.5f, {{{0, 0, 0, 0}, 1.0f}}},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.what);
        std::vector<Vec4> colours, in;
        for (size_t i = 0; i < setting.pixels.size(); ++i) {
            colours.push_back(setting.pixels[i].colour);
            in.push_back({(i + 0.5f) / setting.pixels.size(), 0.5f, 0, 0});
        }
        // The texture is as wide as the setting has pixels, which is what makes the positions
        // computed above texel centres. A setting with a single pixel is read at 0.5.
        FloatTexture input(int(colours.size()), 1, Flat(colours));
        const std::vector<Vec4> out =
            EvaluateCases("r = vec4( maskAt( a.xy ) );", in, {}, [&](vqtest::GlslProbe& probe) {
                probe.Texture("inputTexture", input.id())
                    .Set("Scope", {setting.scope})
                    .Set("Mask_Source", {setting.source})
                    .Set("Luma_Key", {setting.key});
            });
        ASSERT_EQ(out.size(), setting.pixels.size());
        // maskAt returns one number, which the body spreads over all four components, so the first
        // is enough.
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i][0], setting.pixels[i].want, 1e-4f) << "pixel " << i;
    }
}

// ---------------------------------------------------------------- memory and field access

TEST_F(CommonLibrary, EchoAtReadsTheOldestFrameForAnyIndexPastTheNewestThree) {
    std::vector<std::unique_ptr<FloatTexture>> echoes;
    // Frame k carries its own number in red, so the answer names the texture it was read from.
    for (int k = 0; k < 4; ++k) echoes.push_back(std::make_unique<FloatTexture>(1, 1, std::vector<float>{float(k), 1, 0, 1}));
    // Case i asks for index i - 3, so the run covers -3 to 6.
    const std::vector<Vec4> in(10, Vec4{0.5f, 0.5f, 0, 0});
    // The index comes from the pixel's own `i`, so `in` only supplies the common position, the
    // middle of each one-texel frame.
    const std::vector<Vec4> out = EvaluateCases("r = echoAt( i - 3, a.xy );", in, {}, [&](vqtest::GlslProbe& probe) {
        for (int k = 0; k < 4; ++k) probe.Texture("echoTex" + std::to_string(k), echoes[k]->id());
    });
    ASSERT_EQ(out.size(), in.size());
    for (int i = 0; i < int(in.size()); ++i) {
        const int index = i - 3;
        // Negative indices go to the last texture too: -1 gives 3, just as 6 does. Only 0, 1 and 2
        // select a frame of their own.
        const float want = index >= 0 && index <= 2 ? float(index) : 3.0f;
        EXPECT_EQ(out[i][0], want) << "index " << index;
    }
}

TEST_F(CommonLibrary, CellReadsPickTheTexelUnderThePosition) {
    // Texel (x, y) holds (x, y, 10x + y): filtering would blend these.
    constexpr int kW = 4, kH = 2;
    std::vector<float> rgba;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) rgba.insert(rgba.end(), {float(x), float(y), 10.0f * x + y, 1.0f});
    FloatTexture state(kW, kH, rgba);
    FloatTexture pre(kW, kH, rgba);
    struct Case { float px, py; int x, y; };
    // 0.6 of 4 columns is 2.4, so column 2, where a linear read would blend to 1.9. Positions at
    // or beyond an edge are held inside: 1.0 would be column 4 and must give 3, and -0.3 must give
    // 0.
    const std::vector<Case> cases = {
        {0.6f, 0.7f, 2, 1}, {-0.3f, 2.0f, 0, 1}, {1.0f, 1.0f, 3, 1}, {0.99f, 0.01f, 3, 0}, {0.3f, 0.45f, 1, 0},
    };
    std::vector<Vec4> in;
    for (const Case& c : cases) in.push_back({c.px, c.py, 0, 0});
    // Both functions get the same position in one draw. For preCell only the third channel fits
    // into the answer, but 10x + y is different for each texel, so it still identifies the one
    // that was read.
    const std::vector<Vec4> out = EvaluateCases("r = vec4( stateCell( a.xy ).xyz, preCell( a.xy ).z );", in, {},
                                                [&](vqtest::GlslProbe& probe) {
                                                    probe.Texture("stateTex", state.id()).Texture("preTex", pre.id());
                                                });
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const float id = 10.0f * cases[i].x + cases[i].y;
        ExpectNear(out[i], {float(cases[i].x), float(cases[i].y), id, id}, 0.0f);
    }
}

TEST_F(CommonLibrary, PhysicsHelpersTurnUvIntoAspectSpaceUnits) {
    // Velocity in the first two channels, displacement in the last two. A single texel makes the
    // value independent of the position, which leaves only the scaling to be checked.
    FloatTexture phys(1, 1, {0.1f, -0.2f, 0.3f, 0.4f});
    // Positions off the picture read the edge, like everywhere in the library.
    const std::vector<Vec4> in = {{0.5f, 0.5f, 0, 0}, {-3.0f, 9.0f, 0, 0}};
    const std::vector<Vec4> out = EvaluateCases("r = vec4( bodyVelP( a.xy ), inertiaP( a.xy ) );", in, {},
                                                [&](vqtest::GlslProbe& probe) {
                                                    probe.Texture("physField", phys.id())
                                                        .Set("resolution", {200.0f, 100.0f})
                                                        .Set("Inertia", {1.5f});
                                                });
    ASSERT_EQ(out.size(), in.size());
    // The aspect is 200 / 100 = 2 and stretches x only. The velocity also takes the factor 1.6 and
    // ignores Inertia; the displacement takes Inertia and not the 1.6. In numbers: (0.32, -0.32,
    // 0.9, 0.6).
    for (const Vec4& got : out) ExpectNear(got, {0.1f * 1.6f * 2.0f, -0.2f * 1.6f, 0.3f * 2.0f * 1.5f, 0.4f * 1.5f}, 1e-6f);
}

TEST_F(CommonLibrary, SpaceHelpersStretchXByTheAspectRatio) {
    // The third value is an angle, used only for the rotation: none, a quarter turn and a half
    // turn.
    const std::vector<Vec4> in = {{0.5f, 0.25f, 0.0f, 0}, {1.0f, 1.0f, 1.5707963f, 0}, {0.2f, 0.9f, 3.14159265f, 0}};
    auto bind = [](vqtest::GlslProbe& probe) { probe.Set("resolution", {300.0f, 100.0f}); };
    // The second half sends the position there and back, so toUV must undo toP. With aspect 3 the
    // point (0.5, 0.25) becomes (1.5, 0.25) on the way.
    const std::vector<Vec4> spaces = EvaluateCases("r = vec4( toP( a.xy ), toUV( toP( a.xy ) ) );", in, {}, bind);
    // Rotating the x axis must give (cos, sin). A transposed matrix would give -sin and fail at
    // the quarter turn. PX is one pixel in units of the picture's height, 1 / 100 here.
    const std::vector<Vec4> turns = EvaluateCases("r = vec4( rot2( a.z ) * vec2( 1.0, 0.0 ), ASPECT(), PX() );", in, {}, bind);
    ASSERT_EQ(spaces.size(), in.size());
    ASSERT_EQ(turns.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(spaces[i], {in[i][0] * 3.0f, in[i][1], in[i][0], in[i][1]}, 1e-6f);
        ExpectNear(turns[i], {std::cos(in[i][2]), std::sin(in[i][2]), 3.0f, 0.01f}, 1e-5f);
    }
}

TEST_F(CommonLibrary, FieldGradPointsUpTheRampOfTheChosenChannel) {
    // Each channel ramps its own way; linear filtering reproduces a linear
    // ramp exactly, so the central difference is its slope.
    FloatTexture mask(kFieldW, kFieldH, Sampled(kFieldW, kFieldH, [](float u, float v) {
        // One slope per channel, so reading the wrong channel cannot pass. The second falls with
        // u, which pins the sign: its gradient must be (-1, 0). The list below holds the same
        // slopes written out and has to follow any change here.
        return Vec4{v, 1.0f - u, 0.5f * u + 0.25f * v, 0.3f * u + 0.3f * v};
    }));
    const std::vector<std::array<float, 2>> slope = {{0.0f, 1.0f}, {-1.0f, 0.0f}, {0.5f, 0.25f}, {0.3f, 0.3f}};
    const std::vector<std::array<float, 2>> places = {{0.3f, 0.4f}, {0.6f, 0.7f}, {0.5f, 0.5f}};
    std::vector<Vec4> in;
    // The channel number rides along as the third input, which lets one draw cover all 12 pairs of
    // channel and place. The places keep clear of the border, where clamped reads would shorten
    // the difference.
    for (int ch = 0; ch < 4; ++ch)
        for (const auto& p : places) in.push_back({p[0], p[1], float(ch), 0});
    const std::vector<Vec4> out = EvaluateCases("r = vec4( fieldGrad( a.xy, int( a.z ) ), 0.0, 0.0 );", in, {},
                                                [&](vqtest::GlslProbe& probe) {
                                                    probe.Texture("maskField", mask.id()).Set("fieldTexel", kFieldTexel);
                                                });
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const int ch = int(in[i][2]);
        SCOPED_TRACE("channel " + std::to_string(ch) + " case " + std::to_string(i));
        ExpectNear(out[i], {slope[ch][0], slope[ch][1], 0, 0}, 0.01f);
    }
}

// ---------------------------------------------------------------- hashes and noise

float Fract(float x) { return x - std::floor(x); }

// The hashes here repeat the shader's arithmetic step by step, in single precision like the GPU.
// For p = 1: 0.1031, then 0.1031 * 33.4331 = 3.447, then 2 * 3.447^2 = 23.763, so the result is
// about 0.763. Fract goes through floor, so a negative p also lands between 0 and 1, as with
// GLSL's fract.
float Hash11(float p) {
    p = Fract(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return Fract(p);
}

// The third component repeats x. Each component is multiplied by the next one plus 33.33, in the
// order y, z, x, and the sum is added to all three before the final product.
float Hash21(float x, float y) {
    float q[3] = {Fract(x * 0.1031f), Fract(y * 0.1031f), Fract(x * 0.1031f)};
    const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
    for (float& c : q) c += d;
    return Fract((q[0] + q[1]) * q[2]);
}

// The three components have slightly different factors, unlike in Hash21, so x enters twice with
// different values. The two results use different pairings of the same three numbers.
std::array<float, 2> Hash22(float x, float y) {
    float q[3] = {Fract(x * 0.1031f), Fract(y * 0.1030f), Fract(x * 0.0973f)};
    const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
    for (float& c : q) c += d;
    return {Fract((q[0] + q[1]) * q[2]), Fract((q[0] + q[2]) * q[1])};
}

// The mixing sum pairs the components as y, x, z, so the third one meets itself, while Hash22
// pairs them as y, z, x. The two lines look alike but must not be merged.
std::array<float, 3> Hash32(float x, float y) {
    float q[3] = {Fract(x * 0.1031f), Fract(y * 0.1030f), Fract(x * 0.0973f)};
    const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[0] + 33.33f) + q[2] * (q[2] + 33.33f);
    for (float& c : q) c += d;
    return {Fract((q[0] + q[1]) * q[2]), Fract((q[0] + q[2]) * q[1]), Fract((q[1] + q[2]) * q[0])};
}

// Distance on the unit circle: a hash near 1 and one near 0 are neighbours
// once a last-bit difference carries through fract.
float WrapDistance(float a, float b) {
    // Both values have to lie between 0 and 1. For 0.999 and 0.001 the plain difference is 0.998
    // and the distance around the circle 0.002. The result cannot exceed 0.5.
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

TEST_F(CommonLibrary, HashesFollowTheirArithmetic) {
    const std::vector<Vec4> in = {{0.0f, 0.0f, 0, 0},      {1.0f, 2.0f, 0, 0},    {-3.5f, 7.25f, 0, 0},
                                  {12.0f, 0.5f, 0, 0},     {0.37f, -0.81f, 0, 0}, {25.5f, 31.75f, 0, 0},
                                  {-17.25f, -4.0f, 0, 0}, {5.0f, 5.0f, 0, 0}};
    // The first three hashes fill one vec4 exactly; hash32 needs a draw of its own. The negative
    // inputs check that the shader's fract and the floor used here agree below zero.
    const std::vector<Vec4> first = EvaluateCases("r = vec4( hash11( a.x ), hash21( a.xy ), hash22( a.xy ) );", in);
    const std::vector<Vec4> second = EvaluateCases("r = vec4( hash32( a.xy ), 0.0 );", in);
    ASSERT_EQ(first.size(), in.size());
    ASSERT_EQ(second.size(), in.size());
    // The tolerance covers rounding differences between the GPU and here, which
    // fract of products near 10^4 magnifies to about 1e-3.
    constexpr float kTolerance = 0.01f;
    for (size_t i = 0; i < in.size(); ++i) {
        const float x = in[i][0], y = in[i][1];
        SCOPED_TRACE("p = (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        EXPECT_LE(WrapDistance(first[i][0], Hash11(x)), kTolerance) << "hash11";
        EXPECT_LE(WrapDistance(first[i][1], Hash21(x, y)), kTolerance) << "hash21";
        const auto h22 = Hash22(x, y);
        EXPECT_LE(WrapDistance(first[i][2], h22[0]), kTolerance) << "hash22.x";
        EXPECT_LE(WrapDistance(first[i][3], h22[1]), kTolerance) << "hash22.y";
        const auto h32 = Hash32(x, y);
        for (int k = 0; k < 3; ++k) EXPECT_LE(WrapDistance(second[i][k], h32[k]), kTolerance) << "hash32 " << k;
    }
}

// The limits start at the opposite extremes, so the first value added sets both. Without any
// values the mean is 0 / 0, a NaN, and fails a check for nearness.
struct Spread {
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    double sum = 0.0;
    size_t count = 0;
    // std::min and std::max keep their first argument when the second is NaN, so a NaN leaves lo
    // and hi as they were. It does enter the sum, and the mean becomes NaN.
    void Add(float v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++count;
    }
    double Mean() const { return sum / double(count); }
};

// Channel k of every texel of a width x height run of `tail`.
std::vector<Spread> Spreads(const std::string& tail, int width, int height) {
    vqtest::GlslProbe probe(vqtest::CommonLibraryProgram(vqtest::LibraryParams(), tail));
    EXPECT_TRUE(probe.compiled());
    // Four entries exist even when the program did not compile, so callers can index the result
    // without checking it. Untouched entries then fail the callers' checks that low and high
    // values were reached.
    std::vector<Spread> spreads(4);
    if (!probe.compiled()) return spreads;
    const std::vector<float> texels = probe.Run(width, height);
    for (size_t i = 0; i < texels.size(); ++i) spreads[i % 4].Add(texels[i]);
    return spreads;
}

TEST_F(CommonLibrary, HashesStayWithinZeroToOne) {
    // Positions reach far from the origin and below it, where hashes built on
    // sin fall apart.
    const std::string position = "vec2 p = ( gl_FragCoord.xy - vec2( 128.0, 32.0 ) ) * vec2( 7.31, 13.7 ) + 0.123;\n";
    // The positions span about ±932 in x and ±432 in y. That gives 16384 samples per channel,
    // enough for an evenly spread hash to come below 0.01 and above 0.99 and to have a mean very
    // close to 0.5.
    const std::vector<Spread> first = Spreads("void main() { " + position +
                                                  "fragColor = vec4( hash11( p.x * 3.0 + p.y ), hash21( p ), hash22( p ) ); }\n",
                                              256, 64);
    const std::vector<Spread> second =
        Spreads("void main() { " + position + "fragColor = vec4( hash32( p ), 0.5 ); }\n", 256, 64);
    const char* names[] = {"hash11", "hash21", "hash22.x", "hash22.y", "hash32.x", "hash32.y", "hash32.z"};
    for (int k = 0; k < 7; ++k) {
        // The first run supplies four channels and the second three; its fourth is the constant
        // 0.5 that only fills the vec4, so the loop ends at 7.
        const Spread& s = k < 4 ? first[k] : second[k - 4];
        SCOPED_TRACE(names[k]);
        EXPECT_GE(s.lo, 0.0f);
        EXPECT_LE(s.hi, 1.0f);
        // Spread evenly, not stuck on a few values.
        EXPECT_LT(s.lo, 0.01f);
        EXPECT_GT(s.hi, 0.99f);
        EXPECT_NEAR(s.Mean(), 0.5, 0.03);
    }
}

TEST_F(CommonLibrary, NoiseStaysInItsRange) {
    const std::vector<Spread> s = Spreads(R"GLSL(
void main()
{
    vec2 p = ( gl_FragCoord.xy - vec2( 128.0, 32.0 ) ) * vec2( 0.37, 0.53 ) + vec2( 0.013, 0.029 );
    fragColor = vec4( vnoise( p ), fbm2( p ), snoise( vec3( p, p.x * 0.3 - 1.1 ) ), fbm3( vec3( p * 0.5, 1.7 ) ) );
}
)GLSL",
                                          256, 64);
    // A trace lasts until the end of its scope, which is the whole test here. A failure among the
    // fbm3 checks therefore lists all four names, and the one added last is the one that applies.
    SCOPED_TRACE("vnoise");
    EXPECT_GE(s[0].lo, 0.0f);
    EXPECT_LE(s[0].hi, 1.0f);
    // The range alone would also accept a constant; these two checks ask that the noise really
    // comes near both ends.
    EXPECT_LT(s[0].lo, 0.1f);
    EXPECT_GT(s[0].hi, 0.9f);
    SCOPED_TRACE("fbm2");
    EXPECT_GE(s[1].lo, 0.0f);
    EXPECT_LE(s[1].hi, 1.0f);
    EXPECT_NEAR(s[1].Mean(), 0.5, 0.1);
    SCOPED_TRACE("snoise");
    EXPECT_GE(s[2].lo, -1.05f);
    EXPECT_LE(s[2].hi, 1.05f);
    EXPECT_LT(s[2].lo, -0.5f);
    EXPECT_GT(s[2].hi, 0.5f);
    SCOPED_TRACE("fbm3");
    // fbm3 is 0.5 plus half of a normalised sum of simplex noise. With the ±1.05 allowed to snoise
    // it could reach -0.025 and 1.025, which lies within these bounds.
    EXPECT_GE(s[3].lo, -0.05f);
    EXPECT_LE(s[3].hi, 1.05f);
    EXPECT_LT(s[3].lo, 0.35f);
    EXPECT_GT(s[3].hi, 0.65f);
}

TEST_F(CommonLibrary, ValueNoiseMeetsItsLattice) {
    // The corner hash on the lattice, the corners' mean at a cell's centre.
    const std::vector<Vec4> in = {{0, 0, 0, 0}, {3, -2, 0, 0}, {-7, 11, 0, 0}, {40, 17, 0, 0}, {-1, -1, 0, 0}};
    // Both sides of the difference use the shader's own hash21, so its rounding cancels out and
    // the tolerance can be 1e-6 instead of the 0.01 needed against the copies above. For the cell
    // at (-1, -1) the centre is (-0.5, -0.5), which finds the right cell only if the noise rounds
    // down and not towards zero.
    const std::vector<Vec4> out = EvaluateCases(R"GLSL(
    vec2 c = a.xy;
    float mean = ( hash21( c ) + hash21( c + vec2( 1.0, 0.0 ) ) + hash21( c + vec2( 0.0, 1.0 ) ) + hash21( c + vec2( 1.0 ) ) ) * 0.25;
    r = vec4( vnoise( c ) - hash21( c ), vnoise( c + 0.5 ) - mean, 0.0, 0.0 );
)GLSL",
                                                in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], {0, 0, 0, 0}, 1e-6f);
    }
}

// Simplex noise step by step, in double precision, as a check on the shader's
// vectorised form. About one gradient in seven lands exactly on the fold
// (gz = 0), where single-precision rounding decides which way it goes; the
// reference gives NaN for a position that uses such a gradient.
double SimplexReference(double vx, double vy, double vz) {
    // Built on floor so that the result is never negative, which std::fmod would not ensure for
    // cells left of the origin.
    auto m289 = [](double x) { return x - std::floor(x / 289.0) * 289.0; };
    // Shuffles the numbers 0 to 288: perm(1) = 35, and perm(3) = 103 * 3 = 309, which wraps to 20.
    auto perm = [&](double x) { return m289((x * 34.0 + 1.0) * x); };
    const double v[3] = {vx, vy, vz};
    // Skewing by a third of the sum turns the simplex grid into cubes, so floor finds the cell.
    // Taking back a sixth of the cell's own sum gives x0, the offset from the cell's first corner
    // in the original space.
    const double skew = (vx + vy + vz) / 3.0;
    double i[3], x0[3];
    for (int k = 0; k < 3; ++k) i[k] = std::floor(v[k] + skew);
    const double unskew = (i[0] + i[1] + i[2]) / 6.0;
    for (int k = 0; k < 3; ++k) x0[k] = v[k] - i[k] + unskew;
    double g[3], l[3], i1[3], i2[3];
    // Compares each axis with the next one: x with y, y with z, z with x. These three answers give
    // the order of the components, and that decides which of the cube's six tetrahedra holds the
    // point.
    for (int k = 0; k < 3; ++k) g[k] = x0[k] >= x0[(k + 1) % 3] ? 1.0 : 0.0;  // step( x0.yzx, x0.xyz )
    for (int k = 0; k < 3; ++k) l[k] = 1.0 - g[k];
    for (int k = 0; k < 3; ++k) {
        // The path to the far corner takes the largest component first. For x0 = (0.3, 0.2, 0.1):
        // g = (1, 1, 0), l = (0, 0, 1), and l.zxy = (1, 0, 0). The minimum gives i1 = (1, 0, 0),
        // the step along x, and the maximum i2 = (1, 1, 0), the step along y after it.
        const double lzxy = l[(k + 2) % 3];
        i1[k] = std::min(g[k], lzxy);
        i2[k] = std::max(g[k], lzxy);
    }
    double x[4][3];
    // Offsets from the four corners. Each step along the path subtracts its unit steps and adds
    // 1/6 to every component for the skew: one step 1/6, two steps 1/3, and three steps 3/6 - 1 =
    // -0.5 in each.
    for (int k = 0; k < 3; ++k) {
        x[0][k] = x0[k];
        x[1][k] = x0[k] - i1[k] + 1.0 / 6.0;
        x[2][k] = x0[k] - i2[k] + 1.0 / 3.0;
        x[3][k] = x0[k] - 0.5;
    }
    // Done only now, because x0 needed the full cell coordinates. From here on the cell serves
    // only as input to the permutation.
    for (double& c : i) c = m289(c);
    // Step from the cell's first corner to each of the four corners, one array per axis.
    const double oz[4] = {0, i1[2], i2[2], 1}, oy[4] = {0, i1[1], i2[1], 1}, ox[4] = {0, i1[0], i2[0], 1};
    const double n = 1.0 / 7.0;
    double sum = 0.0;
    for (int c = 0; c < 4; ++c) {
        // Hashes the corner's z, then y, then x. The nesting order is part of the noise: another
        // order gives an equally good pattern, but not the one to compare with. The result is a
        // whole number from 0 to 288.
        const double p = perm(perm(perm(i[2] + oz[c]) + i[1] + oy[c]) + i[0] + ox[c]);
        // Exact divisions: 1/7 in double lies below the true value and would
        // floor multiples of 7 one cell short.
        const double j = p - 49.0 * std::floor(p / 49.0);
        const double gx0 = std::floor(j / 7.0), gy0 = std::floor(j - 7.0 * gx0);
        // This is 14 * gz in whole numbers, so the comparison with 0 is exact, which it would not
        // be on gz itself. Column 1 with row 2 is such a case: |4 - 13| + |8 - 13| = 14. There are
        // 7 such pairs among the 49.
        if (14.0 - std::fabs(4.0 * gx0 - 13.0) - std::fabs(4.0 * gy0 - 13.0) == 0.0)
            return std::numeric_limits<double>::quiet_NaN();
        // Maps the grid numbers 0 to 6 to evenly spaced values from -13/14 to 11/14.
        double gx = gx0 * 2.0 * n + (n / 2.0 - 1.0), gy = gy0 * 2.0 * n + (n / 2.0 - 1.0);
        const double gz = 1.0 - std::fabs(gx) - std::fabs(gy);
        // The grid is a flattened octahedron. Where gz is negative the point belongs to its lower
        // half, and both coordinates shift by 1 across zero: column 0, row 0 has gx = gy = -13/14
        // and gz = -12/14, and becomes (1/14, 1/14, -12/14).
        if (gz <= 0.0) {
            gx += gx >= 0.0 ? -1.0 : 1.0;
            gy += gy >= 0.0 ? -1.0 : 1.0;
        }
        // A linear approximation of 1 / sqrt(length squared), not the exact value. For the
        // gradient (1/14, 1/14, -12/14) the squared length is 0.745 and this gives 1.157, where
        // the exact factor would be 1.159.
        const double norm = 1.79284291400159 - 0.85373472095314 * (gx * gx + gy * gy + gz * gz);
        const double d2 = x[c][0] * x[c][0] + x[c][1] * x[c][1] + x[c][2] * x[c][2];
        // The corner's influence ends at a squared distance of 0.6. Without the maximum the even
        // power would turn the negative remainder positive, and distant corners would count again.
        const double w = std::pow(std::max(0.6 - d2, 0.0), 4.0);
        sum += w * norm * (gx * x[c][0] + gy * x[c][1] + gz * x[c][2]);
    }
    return 42.0 * sum;
}

TEST_F(CommonLibrary, SimplexNoiseFollowsItsSteps) {
    // Positions whose four octaves all stay clear of the fold.
    const std::vector<Vec4> in = {{3.12f, 3.77f, -13.03f, 0}, {9.03f, -1.66f, 13.07f, 0}, {11.37f, -12.08f, -10.92f, 0},
                                  {-5.71f, -12.69f, 2.99f, 0}, {-2.54f, 2.4f, -14.4f, 0},  {2.78f, -5.4f, -4.08f, 0},
                                  {-5.62f, -3.93f, 2.87f, 0},  {-7.84f, -9.38f, -1.94f, 0}};
    const std::vector<Vec4> out = EvaluateCases("r = vec4( snoise( a.xyz ), fbm3( a.xyz ), 0.0, 0.0 );", in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Widening the floats to double is exact, so the reference starts from the very position
        // the shader received, 3.12f and not 3.12.
        const double x = in[i][0], y = in[i][1], z = in[i][2];
        SCOPED_TRACE("v = (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")");
        // A position that uses a gradient on the fold gives a NaN reference and fails here, so an
        // unsuitable new position shows itself instead of passing.
        EXPECT_NEAR(out[i][0], SimplexReference(x, y, z), 2e-3);
        // Repeats fbm3: four octaves with half the amplitude each time, and a position that is
        // scaled by 2.02 and shifted between them. The shift is a different one for each axis, and
        // scaling comes before shifting.
        double sum = 0.0, amp = 0.5, px = x, py = y, pz = z;
        for (int k = 0; k < 4; ++k) {
            sum += amp * SimplexReference(px, py, pz);
            px = px * 2.02 + 5.1;
            py = py * 2.02 + 1.7;
            pz = pz * 2.02 + 9.3;
            amp *= 0.5;
        }
        // 0.9375 is the sum of the amplitudes 0.5, 0.25, 0.125 and 0.0625. Dividing by it brings
        // the sum back to the range of a single octave, and the two halves move -1 to 1 onto 0 to
        // 1.
        EXPECT_NEAR(out[i][1], 0.5 + 0.5 * sum / 0.9375, 2e-3);
    }
}

// ---------------------------------------------------------------- relief lighting

// Binds a mask field (and a still body, so the key light stays put).
std::function<void(vqtest::GlslProbe&)> WithField(const FloatTexture& mask, const FloatTexture& still,
                                                  const FloatTexture* input = nullptr) {
    // The function returned holds references to the two textures and a bare pointer to the third,
    // so all of them have to outlive it. The tests pass it straight to EvaluateCases, which calls
    // it before returning.
    return [&mask, &still, input](vqtest::GlslProbe& probe) {
        probe.Texture("maskField", mask.id())
            .Texture("physField", still.id())
            .Set("fieldTexel", kFieldTexel)
            .Set("resolution", {1280.0f, 720.0f});
        // Only make3DPM's tests pass an input picture; the others leave inputTexture unbound.
        if (input) probe.Texture("inputTexture", input->id());
    };
}

TEST_F(CommonLibrary, Vol3DLeavesColourAloneBelowItsThresholdOrOnAFlatField) {
    FloatTexture body(kFieldW, kFieldH, Sampled(kFieldW, kFieldH, BodyField));
    FloatTexture flat(kFieldW, kFieldH, Sampled(kFieldW, kFieldH, [](float, float) { return Vec4{1, 1, 1, 0.4f}; }));
    FloatTexture still(1, 1, {0, 0, 0, 0});
    const std::vector<Vec4> colours = {{0.2f, 0.5f, 0.8f, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, {0.9f, 0.1f, 0.3f, 0}};
    // The centre, where the sharp mask and its soft blur are flat, and three places 0.25 to 0.3
    // from it, where the blurs fall off and the light has a slope to act on.
    const std::vector<std::array<float, 2>> places = {{0.5f, 0.5f}, {0.75f, 0.55f}, {0.3f, 0.68f}, {0.2f, 0.5f}};
    std::vector<Vec4> in, uvs;
    for (const Vec4& c : colours)
        for (const auto& p : places) {
            in.push_back(c);
            uvs.push_back({p[0], p[1], 0, 0});
        }

    // Lit strongly over the body the colours do change: the body field is not flat.
    const std::vector<Vec4> lit = EvaluateCases("r = vec4( vol3D( a.rgb, b.xy, 0.8 ), 0.0 );", in, uvs, WithField(body, still));
    // The whole strength is below the threshold here, so the colour has to come back bit for bit,
    // hence the tolerance of 0. The strong run before it uses the same colours and places.
    const std::vector<Vec4> faint = EvaluateCases("r = vec4( vol3D( a.rgb, b.xy, 0.001 ), 0.0 );", in, uvs, WithField(body, still));
    ASSERT_EQ(lit.size(), in.size());
    ASSERT_EQ(faint.size(), in.size());
    float largestChange = 0.0f;
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(faint[i], in[i], 0.0f);
        for (int k = 0; k < 3; ++k) largestChange = std::max(largestChange, std::fabs(lit[i][k] - in[i][k]));
    }
    EXPECT_GT(largestChange, 0.05f);

    for (float amt : {0.01f, 0.5f, 1.0f}) {
        SCOPED_TRACE("flat field, amt " + std::to_string(amt));
        // std::to_string writes six decimals, 0.5 as 0.500000, so the amount arrives in the shader
        // text as a float literal and not as an integer.
        const std::vector<Vec4> out = EvaluateCases("r = vec4( vol3D( a.rgb, b.xy, " + std::to_string(amt) + " ), 0.0 );",
                                                    in, uvs, WithField(flat, still));
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ExpectNear(out[i], in[i], 1e-5f);
    }
}

TEST_F(CommonLibrary, Vol3DPMLeavesATransparentPixelTransparent) {
    FloatTexture body(kFieldW, kFieldH, Sampled(kFieldW, kFieldH, BodyField));
    FloatTexture still(1, 1, {0, 0, 0, 0});
    std::vector<Vec4> in;
    // At y = 0.52 these x lie in the centre and 0.25 to 0.3 from it, around the outline where the
    // relief is at work. Light added to an empty pixel would be colour without alpha, which is not
    // a valid premultiplied value.
    for (float amt : {0.3f, 1.0f})
        for (float x : {0.2f, 0.5f, 0.75f, 0.79f}) in.push_back({x, 0.52f, amt, 0});
    const std::vector<Vec4> out = EvaluateCases("r = vol3DPM( vec4( 0.0 ), a.xy, a.z );", in, {}, WithField(body, still));
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], {0, 0, 0, 0}, 0.0f);
    }
}

TEST_F(CommonLibrary, RimTubeLiesOnlyAlongTheOutline) {
    FloatTexture body(kFieldW, kFieldH, Sampled(kFieldW, kFieldH, BodyField));
    FloatTexture still(1, 1, {0, 0, 0, 0});
    // The body's wide blur crosses the tube's level (0.57 at inset 0.35) about
    // 0.279 from the centre.
    const float onLevel = 0.5f + 0.279f;
    // With y fixed at 0.5, the distance from the centre is |x - 0.5|. The wide blur there is (0.3
    // - 0.279) / 0.3 + 0.5 = 0.57, which is the tube's level.
    struct Case { float x, width, lumpy; bool drawn; };
    // Both conditions have to hold for a tube to be drawn. On the level with width 0 nothing may
    // appear, and with full width nothing may appear where the wide blur is 1, in the centre, or
    // 0, at x = 0.95.
    const std::vector<Case> cases = {
        {onLevel, 0.0f, 0.55f, false}, {0.5f, 0.0f, 0.55f, false},  {0.2f, 0.0f, 0.0f, false},
        {0.5f, 1.0f, 1.0f, false},     {0.95f, 1.0f, 1.0f, false},  // deep inside, far outside
        {onLevel, 0.5f, 0.0f, true},   {onLevel, 1.0f, 0.55f, true},
    };
    std::vector<Vec4> in;
    for (const Case& c : cases) in.push_back({c.x, 0.5f, c.width, c.lumpy});
    const std::vector<Vec4> out = EvaluateCases(
        "r = rimTube3( a.xy, a.z, vec3( 0.1, 0.2, 0.3 ), vec3( 0.8, 0.7, 0.6 ), vec3( 1.0 ), 0.9, 0.35, a.w );", in, {},
        WithField(body, still));
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        if (cases[i].drawn) {
            // Only the coverage is checked where the tube is drawn; its colour depends on the
            // lighting and is left open.
            EXPECT_GT(out[i][3], 0.5f);
        } else {
            ExpectNear(out[i], {0, 0, 0, 0}, 0.0f);
        }
    }
}

TEST_F(CommonLibrary, Make3DWithNothingToDoReturnsTheEffect) {
    FloatTexture body(kFieldW, kFieldH, Sampled(kFieldW, kFieldH, BodyField));
    FloatTexture still(1, 1, {0, 0, 0, 0});
    // An opaque picture whose colour changes with the position, so that it would show in the
    // answer if the source were mixed in while all three amounts are 0.
    FloatTexture input(4, 4, Sampled(4, 4, [](float u, float v) { return Vec4{u, v, 0.5f, 1.0f}; }));
    // The third colour has an alpha of only 2e-4. Dividing by alpha and multiplying back, or
    // treating the pixel as transparent, would be most likely to show there.
    const std::vector<Vec4> effect = {
        {0.2f, 0.4f, 0.6f, 1.0f}, {0.1f, 0.05f, 0.3f, 0.5f}, {1e-4f, 5e-5f, 0.0f, 2e-4f}, {0.9f, 0.9f, 0.9f, 0.9f}};
    const std::vector<std::array<float, 2>> places = {{0.5f, 0.5f}, {0.77f, 0.5f}, {0.5f, 0.2f}, {0.1f, 0.9f}};
    std::vector<Vec4> in, uvs;
    for (const Vec4& fx : effect)
        for (const auto& p : places) {
            in.push_back(fx);
            uvs.push_back({p[0], p[1], 0, 0});
        }
    const std::vector<Vec4> out =
        EvaluateCases("r = make3DPM( a, b.xy, 0.0, 0.0, 0.0 );", in, uvs, WithField(body, still, &input));
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectNear(out[i], in[i], 1e-6f);
    }
}

TEST_F(CommonLibrary, Make3DCastsABlackShadowNoDeeperThanNineTenths) {
    // A body filling the left half of the picture; the effect is transparent
    // everywhere, so only the shadow can draw.
    FloatTexture half(kFieldW, kFieldH, Sampled(kFieldW, kFieldH, [](float u, float) {
        // A hard edge between columns 31 and 32, whose centres are at 0.492 and 0.508. At x = 0.51
        // even a linear read takes only empty columns, so the point is outside the body.
        const float m = u < 0.5f ? 1.0f : 0.0f;
        return Vec4{m, m, m, 0.5f * m};
    }));
    FloatTexture still(1, 1, {0, 0, 0, 0});
    FloatTexture input(1, 1, {0, 0, 0, 0});
    struct Case { float x, shadow, alpha; };
    // The shadow grows in proportion to its amount until it meets the limit. Over the body 0.5
    // gives 0.45, 1 gives 0.9 and 3 stays at 0.9. Beside it 1 gives 0.55, and 4 would give 2.2 but
    // is held at 0.9 as well.
    const std::vector<Case> cases = {
        {0.3f, 1.0f, 0.9f},           // both shadows at full strength
        {0.3f, 3.0f, 0.9f},           // held at 0.9
        {0.3f, 0.5f, 0.45f},
        {0.51f, 1.0f, 0.55f},         // just right of the body: the drop shadow only
        {0.51f, 4.0f, 0.9f},
        {0.9f, 1.0f, 0.0f},           // far from the body
        {0.3f, 0.0f, 0.0f},
    };
    std::vector<Vec4> in;
    for (const Case& c : cases) in.push_back({c.x, 0.5f, c.shadow, 0});
    const std::vector<Vec4> out =
        EvaluateCases("r = make3DPM( vec4( 0.0 ), a.xy, 1.0, 0.0, a.z );", in, {}, WithField(half, still, &input));
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // Colour must stay 0 while alpha rises: in premultiplied form that is pure black over
        // whatever lies below.
        ExpectNear(out[i], {0, 0, 0, cases[i].alpha}, 1e-5f);
        // Stricter than the comparison above, which would let 0.90001 pass; only float rounding is
        // allowed over the limit.
        EXPECT_LE(out[i][3], 0.9f + 1e-6f);
    }
}

// ---------------------------------------------------------------- brand kit

TEST_F(CommonLibrary, BrandScreenPlacesTheLogoInItsCorner) {
    constexpr int kW = 160, kH = 90;
    const float aspect = float(kW) / kH;
    // The logo has one colour throughout, so the result inside its box does not depend on where
    // exactly the box is sampled or how the logo is filtered.
    FloatTexture logo(4, 4, Sampled(4, 4, [](float, float) { return Vec4{0.5f, 0.25f, 0.0f, 0.5f}; }));
    const std::string tail =
        "void main() { fragColor = brandScreen( vec4( 0.1, 0.2, 0.3, 1.0 ), gl_FragCoord.xy / resolution ); }\n";
    const Vec4 under = {0.1f, 0.2f, 0.3f, 1.0f};
    // Premultiplied over with alpha 0.5: red 0.5 + 0.1 * 0.5 = 0.55, green 0.25 + 0.2 * 0.5 =
    // 0.35, blue 0 + 0.3 * 0.5 = 0.15.
    const Vec4 covered = {0.55f, 0.35f, 0.15f, 1.0f};  // the logo over `under`

    // Logo aspect 2, size 1: a box 0.16 high and 0.32 wide, 0.045 from the edges.
    const float h = 0.16f, w = 0.32f, m = 0.045f;
    // The expected centre of the logo, in units of the picture's height with x running to the
    // aspect ratio and y pointing up.
    struct Case { float placement; float cx, cy; };
    // Placements 2 to 5 are top left, top right, bottom left and bottom right; 6 is the middle.
    // For placement 2 the centre is at 0.045 + 0.16 = 0.205 across and 1 - 0.045 - 0.08 = 0.875
    // up.
    const std::vector<Case> cases = {
        {2, m + w / 2, 1 - m - h / 2},          {3, aspect - m - w / 2, 1 - m - h / 2},
        {4, m + w / 2, m + h / 2},              {5, aspect - m - w / 2, m + h / 2},
        {6, aspect / 2, 0.5f},
    };
    auto texel = [&](const std::vector<float>& px, float Px, float Py) {
        // Goes from height units to a pixel: 0.205 / 1.778 * 160 = 18.45 gives column 18, and
        // 0.875 * 90 = 78.75 gives row 78. The clamp keeps a point on the right or top border
        // inside the image.
        const int x = std::clamp(int(Px / aspect * kW), 0, kW - 1), y = std::clamp(int(Py * kH), 0, kH - 1);
        const size_t at = 4 * (size_t(y) * kW + x);
        return Vec4{px[at], px[at + 1], px[at + 2], px[at + 3]};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("placement " + std::to_string(int(c.placement)));
        vqtest::GlslProbe probe(vqtest::CommonLibraryProgram(vqtest::LibraryParams(), tail));
        ASSERT_TRUE(probe.compiled());
        // In brandLogoInfo the first value says whether a logo is loaded, the second is its aspect
        // ratio and the third the placement.
        probe.Texture("brandLogo", logo.id())
            .Set("brandLogoInfo", {1.0f, 2.0f, c.placement, 1.0f})
            .Set("brandLogoPos", {0.0f, 0.0f, 1.0f, 4.0f});
        const std::vector<float> px = probe.Run(kW, kH);
        ExpectNear(texel(px, c.cx, c.cy), covered, 1e-5f);
        // The point mirrored through the picture's centre stays clear (the
        // centred placement has none, so look at a corner instead).
        const float ox = c.placement == 6 ? 0.01f : aspect - c.cx, oy = c.placement == 6 ? 0.01f : 1.0f - c.cy;
        // For a corner placement the mirrored point is the logo's centre in the opposite corner:
        // placement 2 looks at (1.573, 0.125), where placement 5 would draw. Two corners swapped
        // both ways would therefore fail both checks.
        ExpectNear(texel(px, ox, oy), under, 1e-6f);
    }

    // No logo loaded, or a placement that belongs to a text line: untouched.
    for (const Vec4& info : {Vec4{0.0f, 2.0f, 5.0f, 1.0f}, Vec4{1.0f, 2.0f, 1.0f, 1.0f}, Vec4{1.0f, 2.0f, 0.0f, 1.0f}}) {
        SCOPED_TRACE("logo " + std::to_string(info[0]) + " placement " + std::to_string(info[2]));
        vqtest::GlslProbe probe(vqtest::CommonLibraryProgram(vqtest::LibraryParams(), tail));
        ASSERT_TRUE(probe.compiled());
        // The logo texture is bound in these cases too, so the untouched picture has to come from
        // the flag or the placement and not from an empty texture.
        probe.Texture("brandLogo", logo.id()).Set("brandLogoInfo", std::vector<float>(info.begin(), info.end()))
            .Set("brandLogoPos", {0.0f, 0.0f, 1.0f, 4.0f});
        const std::vector<float> px = probe.Run(kW, kH);
        // Looks at the whole picture, as a logo drawn by mistake could be anywhere, and asks for
        // exact equality: a blend that changes nothing visible is not enough. The assertion stops
        // at the first wrong texel instead of reporting up to 14400.
        for (size_t i = 0; i < px.size(); i += 4) {
            // The extra parentheses keep the preprocessor from splitting the braced list at its
            // commas into separate macro arguments.
            ASSERT_EQ((Vec4{px[i], px[i + 1], px[i + 2], px[i + 3]}), under) << "texel " << i / 4;
        }
    }
}

}  // namespace
