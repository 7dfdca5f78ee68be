#include <gtest/gtest.h>

#include "framework/SafeMath.h"

namespace {

using framework::RewriteSafeMath;

TEST(SafeMath, RewritesCallsAtIdentifierBoundaries) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"pow(a, b)", "fxPow(a, b)"},
        {"x = pow  (a, b);", "x = fxPow  (a, b);"},
        {"x = pow\t(a, b);", "x = fxPow\t(a, b);"},
        {"x = pow\n(a, b);", "x = pow\n(a, b);"},  // the call test stops at a newline
        {"mypow(a, b) + my_pow(a) + pow2pow(a) + v.pow(a)", "mypow(a, b) + my_pow(a) + pow2pow(a) + v.pow(a)"},
        {"powder(a) + pow_x(a)", "powder(a) + pow_x(a)"},  // longer names that start with pow
        {"(pow(a,b))*pow(c,d)", "(fxPow(a,b))*fxPow(c,d)"},
        {"inversesqrt(x) + sqrt(x)", "inversesqrt(x) + fxSqrt(x)"},
        {"sqrt(x)", "fxSqrt(x)"},  // at the very start
        {"log2(x) + log(x)", "fxLog2(x) + fxLog(x)"},
        {"atan(y, x) + atan (t)", "fxAtan(y, x) + fxAtan (t)"},
        {"smoothstep(0.0, 1.0, t) * normalize(v)", "fxSmoothstep(0.0, 1.0, t) * fxNormalize(v)"},
        {"float pow", "float pow"},      // a name at the very end is no call
        {"pow = 2.0;", "pow = 2.0;"},    // nor is a name used as a value
        {"// pow(2) in a comment", "// fxPow(2) in a comment"},
        {"\xC3\xA9pow(a)", "\xC3\xA9" "fxPow(a)"},  // bytes from 128 up are boundaries
        {"3pow(a)", "3pow(a)"},
        {"sqrtsqrt(x)", "sqrtsqrt(x)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RewriteSafeMath(c.input), c.output) << "input: " << c.input;
}

TEST(SafeMath, RewritingTwiceChangesNothing) {
    const std::string text =
        "float f(vec3 v) { return pow(sqrt(v.x), 2.0) + log(log2(v.y)) + atan(v.z, 1.0)"
        " + smoothstep(0.0, 1.0, v.x) + normalize(v).x + inversesqrt(v.y); }";
    const std::string once = RewriteSafeMath(text);
    EXPECT_NE(once, text);
    EXPECT_EQ(RewriteSafeMath(once), once);
}

TEST(SafeMath, ReplaceCallsContinuesBehindEachReplacement) {
    std::string text = "ab(1) ab(2)ab(3) xab(4)";
    framework::ReplaceCalls(text, "ab", "ab_ab");
    EXPECT_EQ(text, "ab_ab(1) ab_ab(2)ab_ab(3) xab(4)");
}

}  // namespace
