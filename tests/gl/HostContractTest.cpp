// What a host is told through plugMain, asked exactly as a host asks it.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "GLTestSupport.h"

namespace {

using ffglhost::PluginLibrary;

// One row of the expected table. Its position in the table is the parameter's index, so reordering
// rows changes what the tests ask for. `elements` is empty for parameters that are not options.
struct ExpectedParam {
    const char* name;
    const char* displayName;
    uint32_t type;
    float defaultValue;
    float min, max;
    std::vector<const char*> elements;
};

// The tests below use bare indices into this table: 1 is Freq, 10 Motion_Decay, 15 Material, 17
// Inertia and 21 Render_Scale. Options have the range 0 to 1 however many elements they hold,
// although their values are element indices: Material has twelve, with values 0 to 11.
const std::vector<ExpectedParam>& ExpectedParams() {
    static const std::vector<ExpectedParam> params = {
        {"Amp", "Amp", ffgl::kTypeStandard, 0.5f, 0, 1, {}},
        {"Freq", "Freq", ffgl::kTypeStandard, 8.0f, 1, 30, {}},
        {"Split", "Split", ffgl::kTypeStandard, 0.6f, 0, 1, {}},
        {"Speed", "Speed", ffgl::kTypeStandard, 1.0f, 0, 4, {}},
        {"Darken", "Darken", ffgl::kTypeStandard, 0.65f, 0, 1, {}},
        {"Volume_3D", "Volume 3D", ffgl::kTypeStandard, 0.0f, 0, 1, {}},
        {"Mix", "Mix", ffgl::kTypeStandard, 1.0f, 0, 1, {}},
        {"Motion_Mode", "Motion Mode", ffgl::kTypeOption, 0.0f, 0, 1, {"No Motion", "Motion"}},
        {"Motion", "Motion", ffgl::kTypeStandard, 1.0f, 0, 1, {}},
        {"Motion_Sens", "Motion Sens", ffgl::kTypeStandard, 0.6f, 0, 1, {}},
        {"Motion_Decay", "Motion Decay", ffgl::kTypeStandard, 0.92f, 0, 0.99f, {}},
        {"Studio_3D", "Studio 3D", ffgl::kTypeStandard, 0.0f, 0, 1, {}},
        {"Debris", "Debris", ffgl::kTypeStandard, 0.35f, 0, 1, {}},
        {"Collide", "Collide", ffgl::kTypeStandard, 1.0f, 0, 1, {}},
        {"Ground", "Ground", ffgl::kTypeStandard, 1.0f, 0, 1, {}},
        {"Material", "Material", ffgl::kTypeOption, 0.0f, 0, 1,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", ffgl::kTypeStandard, 0.8f, 0, 1, {}},
        {"Inertia", "Inertia", ffgl::kTypeStandard, 1.0f, 0, 2, {}},
        {"Scope", "Scope", ffgl::kTypeOption, 0.0f, 0, 1, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", ffgl::kTypeOption, 0.0f, 0, 1, {"Alpha (ZozAvuda)", "Luma Key"}},
        {"Luma_Key", "Luma Key", ffgl::kTypeStandard, 0.12f, 0, 1, {}},
        {"Render_Scale", "Render Scale", ffgl::kTypeOption, 0.0f, 0, 1, {"Auto", "Full", "75%", "50%"}},
    };
    return params;
}

class HostContract : public ::testing::Test {
protected:
    // This initialiser runs when the fixture is built, before SetUp, so the library is loaded
    // before the context is asked for. All tests share the one library, so state left at plugin
    // level is seen by the next test.
    PluginLibrary& plugin = vqtest::Plugin();
    void SetUp() override { vqtest::SharedContext(); }
};

TEST_F(HostContract, IdentityBeforeAnyOtherCall) {
    const PluginInfoStruct* info = plugin.GetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The identifier is read as exactly four bytes, so the check does not depend on a terminator
    // after it.
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QEL6");
    // The name has 15 characters and a zero byte, filling 16. Giving the length on both sides
    // keeps that zero in the comparison.
    EXPECT_EQ(std::string(info->PluginName, 16), std::string("Vire Quillorine\0", 16));
    EXPECT_EQ(info->PluginType, 0u);

    const PluginExtendedInfoStruct* extended = plugin.GetExtendedInfo();
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, 1u);
    EXPECT_EQ(extended->PluginMinorVersion, 0u);
    ASSERT_NE(extended->Description, nullptr);
    ASSERT_NE(extended->About, nullptr);
    EXPECT_STREQ(extended->Description, "");
    EXPECT_STREQ(extended->About, "");
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(HostContract, PluginLevelAnswers) {
    // One plugin-level question: a code, its 32-bit input and the 32-bit answer. The meaning of
    // `input` depends on the code: a capability number for the capability codes, a parameter index
    // for visibility and usage.
    struct Case {
        const char* what;
        FFUInt32 code;
        uint32_t input;
        uint32_t expected;
    };
    const Case cases[] = {
        {"set time supported", ffgl::kGetPluginCaps, 5, 1},
        {"minimum inputs", ffgl::kGetPluginCaps, 10, 1},
        {"maximum inputs", ffgl::kGetPluginCaps, 11, 1},
        {"top-left orientation", ffgl::kGetPluginCaps, 16, 0},
        {"unknown capability", ffgl::kGetPluginCaps, 12345, 0},
        {"enabling top-left orientation", ffgl::kEnablePluginCap, 16, ffgl::kFail},
        {"initialise", ffgl::kInitialise, 0, ffgl::kSuccess},
        {"unknown code", 1, 0, ffgl::kFail},
        {"unknown code 3", 3, 0, ffgl::kFail},
        {"unknown code 12", 12, 0, ffgl::kFail},
        {"unknown code 30", 30, 0, ffgl::kFail},
        {"unknown code 52", 52, 0, ffgl::kFail},
        {"unknown code 0xFFFF", 0xFFFF, 0, ffgl::kFail},
        {"visibility", ffgl::kGetParameterVisibility, 0, 1},
        {"usage", ffgl::kGetParameterUsage, 3, 0},
        {"file extensions", ffgl::kGetNumFileExtensions, 0, 0},
        {"separators", ffgl::kGetNumElementSeparators, 15, 0},
    };
    for (const Case& c : cases) {
        // The instance is null throughout, since these questions concern the plugin and must be
        // answerable before any instance exists.
        const FFMixed result = plugin.Call(c.code, PluginLibrary::MakeU32(c.input), nullptr);
        EXPECT_EQ(result.UIntValue, c.expected) << c.what;
        // The answer is a union as wide as a pointer. Writing only its 32-bit member could leave
        // stale bits above it, so the upper half is checked too. The cast to uint64_t keeps the
        // shift by 32 valid even where pointers are narrower.
        EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(result.PointerValue)) >> 32, 0u) << c.what << ": upper half";
    }
    EXPECT_EQ(plugin.ShortName(), nullptr);
    EXPECT_EQ(plugin.FileExtension(0, 0), nullptr);
    EXPECT_EQ(plugin.SeparatorElementIndex(15, 0), ffgl::kFail);
}

TEST_F(HostContract, ThumbnailIsRefusedWithAnEmptySize) {
    // The size starts at 7 by 9, so the zeros below prove that the plugin wrote them while
    // refusing.
    GetThumbnailStruct request{7, 9, nullptr};
    EXPECT_EQ(plugin.GetThumbnail(request), ffgl::kFail);
    EXPECT_EQ(request.width, 0u);
    EXPECT_EQ(request.height, 0u);
}

// Each Deinitialise is followed by a different first call: a count, a name, then Initialise. The
// first two must bring the prototype back by themselves.
TEST_F(HostContract, PrototypeIsMadeOnDemandAndAgainAfterDeinitialise) {
    // Earlier tests may have left the shared plugin initialised, so it is taken down first to
    // start from a known state.
    EXPECT_EQ(plugin.Deinitialise(), ffgl::kSuccess);
    EXPECT_EQ(plugin.NumParameters(), ExpectedParams().size());  // no code 34 first
    EXPECT_EQ(plugin.Deinitialise(), ffgl::kSuccess);
    EXPECT_STREQ(plugin.ParameterName(1), "Freq");
    EXPECT_EQ(plugin.Deinitialise(), ffgl::kSuccess);
    EXPECT_EQ(plugin.Initialise(), ffgl::kSuccess);
    EXPECT_EQ(plugin.NumParameters(), ExpectedParams().size());
}

TEST_F(HostContract, ParameterTable) {
    const std::vector<ExpectedParam>& expected = ExpectedParams();
    // A wrong count stops the test here, because every later check pairs row i with parameter i.
    ASSERT_EQ(plugin.NumParameters(), expected.size());
    // Only the display name and the current value are asked of an instance; the other answers in
    // the loop come from the plugin alone.
    FFInstanceID instance = plugin.InstantiateGL({0, 0, 64, 36});
    ASSERT_NE(instance, nullptr);
    for (uint32_t i = 0; i < expected.size(); ++i) {
        const ExpectedParam& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(plugin.ParameterName(i), e.name);
        EXPECT_EQ(plugin.ParameterType(i), e.type);
        EXPECT_EQ(plugin.ParameterDefaultFloat(i), e.defaultValue);  // own units, exact float
        const ffglhost::RangeResult range = plugin.GetRange(i);
        EXPECT_TRUE(range.ok());
        EXPECT_EQ(range.min, e.min);
        EXPECT_EQ(range.max, e.max);
        EXPECT_EQ(plugin.ParameterDisplayName(instance, i), std::optional<std::string>(e.displayName));
        EXPECT_EQ(plugin.ParameterGroup(i), std::optional<std::string>(""));
        EXPECT_EQ(plugin.NumElements(i), e.elements.size());
        for (uint32_t k = 0; k < e.elements.size(); ++k) {
            EXPECT_STREQ(plugin.ElementName(i, k), e.elements[k]);
            // An element's value is its index: Gas Fire is element 7 of Material and must report
            // 7.0.
            EXPECT_EQ(plugin.ElementDefaultFloat(i, k), float(k));
        }
        // One past the last element must give null. For a parameter without elements this asks for
        // element 0, so the list is checked to be really empty.
        EXPECT_EQ(plugin.ElementName(i, uint32_t(e.elements.size())), nullptr);
        // A new instance starts at the defaults.
        EXPECT_EQ(plugin.GetParameterFloat(instance, i), e.defaultValue);
    }
    EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
}

// The count is the first invalid index, where a check written with > in place of >= would slip
// through. With 22 parameters the valid indices are 0 to 21 and this test asks for 22.
TEST_F(HostContract, IndexEqualToTheCountIsRefused) {
    const uint32_t count = plugin.NumParameters();
    FFInstanceID instance = plugin.InstantiateGL({0, 0, 64, 36});
    ASSERT_NE(instance, nullptr);
    // All values are recorded first, so the end of the test can show that no refused write landed
    // on another parameter.
    std::vector<float> before;
    for (uint32_t i = 0; i < count; ++i) before.push_back(plugin.GetParameterFloat(instance, i));

    EXPECT_EQ(plugin.SetParameter(instance, count, 0.25f), ffgl::kFail);
    // The raw answer is tested, since a failure code read as a float would look like an ordinary
    // value.
    EXPECT_TRUE(PluginLibrary::IsFail(plugin.GetParameter(instance, count)));
    EXPECT_EQ(plugin.ParameterType(count), ffgl::kFail);
    EXPECT_EQ(plugin.ParameterName(count), nullptr);
    EXPECT_TRUE(PluginLibrary::IsFail(plugin.ParameterDefault(count)));
    EXPECT_FALSE(plugin.GetRange(count).ok());
    // A bad index must give the failure code and not 0, which is the valid answer for a parameter
    // without elements.
    EXPECT_EQ(plugin.NumElements(count), ffgl::kFail);
    EXPECT_EQ(plugin.ElementName(count, 0), nullptr);
    EXPECT_EQ(plugin.ParameterDisplay(instance, count), nullptr);
    EXPECT_EQ(plugin.ParameterDisplayName(instance, count), std::nullopt);
    EXPECT_EQ(plugin.ParameterGroup(count), std::nullopt);
    EXPECT_EQ(plugin.SetElementValueFloat(instance, count, 0, 1.0f), ffgl::kFail);
    // Here the parameter is valid and the element is not: Material's twelve elements end at 11, so
    // 12 is the first one refused.
    EXPECT_EQ(plugin.SetElementValueFloat(instance, 15, 12, 1.0f), ffgl::kFail);

    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(plugin.GetParameterFloat(instance, i), before[i]) << i;
    EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
}

TEST_F(HostContract, ValuesTravelUnchanged) {
    FFInstanceID instance = plugin.InstantiateGL({0, 0, 64, 36});
    ASSERT_NE(instance, nullptr);
    struct Case {
        uint32_t index;
        float value;
        const char* display;
    };
    // Out-of-range values, an option index, a fraction: none is clamped or mapped.
    const Case cases[] = {{1, 29.5f, "29.50"}, {1, 45.0f, "45.00"}, {0, -0.75f, "-0.75"},
                          {21, 3.0f, "50%"},   {15, 7.0f, "Gas Fire"}, {17, 1.875f, "1.88"}};
    // Freq set to 45 reads back and displays as 45.00 although its maximum is 30. For options the
    // value selects the text: 3 on Render_Scale gives its fourth element, 50%, and 7 on Material
    // gives Gas Fire. 1.875 is shown as 1.88, but the stored value is not rounded.
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.SetParameter(instance, c.index, c.value), ffgl::kSuccess);
        EXPECT_EQ(plugin.GetParameterFloat(instance, c.index), c.value);
        const FFMixed raw = plugin.GetParameter(instance, c.index);
        // The float fills only 32 bits of the answer, so the other half must be zero here as well.
        EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(raw.PointerValue)) >> 32, 0u);
        ASSERT_NE(plugin.ParameterDisplay(instance, c.index), nullptr);
        EXPECT_STREQ(plugin.ParameterDisplay(instance, c.index), c.display);
    }
    EXPECT_EQ(plugin.GetInputStatus(instance, 0), 1u);
    // The plugin has exactly one input, so index 1 is already out of range.
    EXPECT_EQ(plugin.GetInputStatus(instance, 1), ffgl::kFail);
    EXPECT_EQ(plugin.ParameterVisibility(instance, 4), 1u);
    // Element 2 is given 5.0 although its own value is 2.0; the call must still be accepted.
    EXPECT_EQ(plugin.SetElementValueFloat(instance, 15, 2, 5.0f), ffgl::kSuccess);

    // The count starts at 99, so reading 0 afterwards shows that the plugin filled it in.
    GetParamEventsStruct pending{99, nullptr};
    EXPECT_EQ(plugin.GetParameterEvents(instance, pending), ffgl::kSuccess);
    EXPECT_EQ(pending.numEvents, 0u);

    // Display names are cut to the room the host gives, with no terminator.
    char buffer[8];
    // The marker bytes reveal every write: any byte the plugin leaves alone stays '#'.
    std::memset(buffer, '#', sizeof(buffer));
    // Parameter 10 is Motion Decay and the room is 4 of the 8 bytes, so Moti is written and the
    // last four markers survive. A terminator would have replaced the fifth byte.
    GetStringStructTag request{10, buffer, 4};
    EXPECT_EQ(plugin.RequestParameterString(ffgl::kGetParameterDisplayName, instance, request), ffgl::kSuccess);
    EXPECT_EQ(std::string(buffer, 8), "Moti####");
    // With no room at all the request fails instead of succeeding with nothing written.
    request.maxToWrite = 0;
    EXPECT_EQ(plugin.RequestParameterString(ffgl::kGetParameterDisplayName, instance, request), ffgl::kFail);

    EXPECT_EQ(plugin.SetHostInfo("test host", "1.0", instance), ffgl::kSuccess);
    EXPECT_EQ(plugin.SetSampleRate(48000, instance), ffgl::kSuccess);
    EXPECT_EQ(plugin.SetBeatInfo(instance, 128.0f, 0.25f), ffgl::kSuccess);
    EXPECT_EQ(plugin.SetTime(instance, 12.5), ffgl::kSuccess);
    EXPECT_EQ(plugin.Connect(instance), ffgl::kSuccess);
    EXPECT_EQ(plugin.Disconnect(instance), ffgl::kSuccess);
    EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
}

// Finite values travel unchanged, but a NaN or an infinity would reach the
// shaders and the CPU's rounding: refused, and the last value stays.
TEST_F(HostContract, NonFiniteValuesAreRefused) {
    FFInstanceID instance = plugin.InstantiateGL({0, 0, 64, 36});
    ASSERT_NE(instance, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        // Index 0 is a plain slider, while 15 and 21 are options whose value selects an element,
        // so both kinds are covered.
        for (uint32_t index : {0u, 15u, 21u}) {
            const float before = plugin.GetParameterFloat(instance, index);
            EXPECT_EQ(plugin.SetParameter(instance, index, bad), ffgl::kFail) << index << " " << bad;
            // This also catches a stored NaN: NaN compares unequal to everything, itself included,
            // so the check would fail.
            EXPECT_EQ(plugin.GetParameterFloat(instance, index), before) << index << " " << bad;
        }
        EXPECT_EQ(plugin.SetElementValueFloat(instance, 15, 2, bad), ffgl::kFail) << bad;
        // Widening to double keeps NaN and the infinities as they are, so the same three values
        // test the time as well.
        EXPECT_EQ(plugin.SetTime(instance, double(bad)), ffgl::kFail) << bad;
        // Each argument is made bad while the other stays finite, so checking only one of them in
        // the plugin would not be enough.
        EXPECT_EQ(plugin.SetBeatInfo(instance, bad, 0.5f), ffgl::kFail) << bad;
        EXPECT_EQ(plugin.SetBeatInfo(instance, 120.0f, bad), ffgl::kFail) << bad;
    }
    EXPECT_EQ(plugin.SetTime(instance, -1e9), ffgl::kSuccess);  // finite, however odd
    EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
}

TEST_F(HostContract, InstanceCodesWithoutAnInstanceFail) {
    const FFUInt32 codes[] = {ffgl::kGetParameterDisplay, ffgl::kSetParameter, ffgl::kGetParameter,
                              ffgl::kGetInputStatus,      ffgl::kProcessOpenGL, ffgl::kDeinstantiateGL,
                              ffgl::kSetTime,             ffgl::kConnect,       ffgl::kDisconnect,
                              ffgl::kResize,              ffgl::kSetElementValue, ffgl::kSetBeatInfo,
                              ffgl::kSetHostInfo,         ffgl::kSetSampleRate, ffgl::kGetParameterEvents,
                              ffgl::kGetParameterDisplayName};
    // Give each a valid-looking input so only the missing instance is wrong.
    FFGLViewportStruct viewport{0, 0, 16, 16};
    for (FFUInt32 code : codes) {
        // The same viewport pointer goes to every code, though not all of them take that
        // structure. The missing instance therefore has to be noticed before the input is read as
        // something larger.
        const FFMixed result = plugin.Call(code, PluginLibrary::MakePointer(&viewport), nullptr);
        EXPECT_TRUE(PluginLibrary::IsFail(result)) << "code " << code;
    }
}

TEST_F(HostContract, NullStructuresAreRefused) {
    // These codes take a structure and need no instance, so the null input is the only thing wrong
    // with the call.
    const FFUInt32 pluginCodes[] = {ffgl::kInstantiateGL, ffgl::kGetRange, ffgl::kGetParameterGroup,
                                    ffgl::kGetThumbnail, ffgl::kGetElementDefault};
    for (FFUInt32 code : pluginCodes)
        EXPECT_TRUE(PluginLibrary::IsFail(plugin.Call(code, PluginLibrary::MakePointer(nullptr), nullptr)))
            << "code " << code;
    // This code answers with a pointer to text, so its refusal is null and not the failure code.
    EXPECT_EQ(plugin.Call(ffgl::kGetElementName, PluginLibrary::MakePointer(nullptr), nullptr).PointerValue, nullptr);

    FFInstanceID instance = plugin.InstantiateGL({0, 0, 32, 32});
    ASSERT_NE(instance, nullptr);
    // A live instance is passed this time, so a refusal can only come from the null input.
    const FFUInt32 instanceCodes[] = {ffgl::kSetParameter, ffgl::kProcessOpenGL,  ffgl::kSetTime,
                                      ffgl::kResize,       ffgl::kSetElementValue, ffgl::kSetBeatInfo,
                                      ffgl::kSetHostInfo,  ffgl::kGetParameterEvents, ffgl::kGetParameterDisplayName};
    for (FFUInt32 code : instanceCodes)
        EXPECT_TRUE(PluginLibrary::IsFail(plugin.Call(code, PluginLibrary::MakePointer(nullptr), instance)))
            << "code " << code;
    EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
}

TEST_F(HostContract, LogCallbackIsStoredNotCalled) {
    // Static storage lets the lambda count without capturing anything; only a lambda without
    // captures converts to the plain function pointer the plugin takes.
    static int calls = 0;
    ASSERT_TRUE(plugin.HasLogCallback());
    EXPECT_TRUE(plugin.SetLogCallback([](const char*) { ++calls; }));
    // An instance is made and destroyed while the callback is set, giving the plugin an occasion
    // to call it.
    FFInstanceID instance = plugin.InstantiateGL({0, 0, 32, 32});
    ASSERT_NE(instance, nullptr);
    plugin.DeinstantiateGL(instance);
    // The library outlives this test, so the callback is cleared to keep later tests from running
    // with it still set.
    EXPECT_TRUE(plugin.SetLogCallback(nullptr));
    EXPECT_EQ(calls, 0);
}

}  // namespace
