/*
 * Checks the host's side of plugin calls by loading the fake plugin and reading back what it
 * recorded. The PluginLibrary tests need no GL context: they compare the sent bytes with
 * hand-built images and check how answers are decoded. The CheckedHost tests need a context,
 * because they make the fake break GL state inside ProcessOpenGL and compare the reported
 * violations with an expected list. The fake keeps a single record and a single mode, so a record
 * must be read before the next plugin call and the mode set before the call it is meant for.
 */
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakePluginRecord.h"
#include "GLTestContext.h"
#include "host/core/CheckedHost.h"
#include "host/core/GLContext.h"
#include "host/core/GLDebugOutput.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/PluginLibrary.h"

using ffglhost::PluginLibrary;

namespace {

// Little-endian byte images of what the plugin should receive.
class Bytes {
public:
    Bytes& u32(uint32_t v) { return raw(&v, sizeof v); }
    Bytes& f32(float v) { return raw(&v, sizeof v); }
    Bytes& f64(double v) { return raw(&v, sizeof v); }
    Bytes& ptr(const void* v) { return raw(&v, sizeof v); }
    // Lets a chain such as Bytes().u32(5).u32(0) stand directly where a Case expects its vector.
    operator std::vector<unsigned char>() const { return bytes_; }

private:
    // Appends the value's bytes as they lie in memory and adds no padding, so the padding of a
    // structure has to be spelled out as u32(0).
    Bytes& raw(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return *this;
    }
    std::vector<unsigned char> bytes_;
};

std::unique_ptr<PluginLibrary> LoadFake() {
    std::string error;
    std::unique_ptr<PluginLibrary> fake = PluginLibrary::Load(FAKE_PLUGIN_PATH, &error);
    // A fatal assertion cannot be used in a function that returns a value, so a failed load is
    // reported here and callers still have to check for null.
    EXPECT_TRUE(fake) << error;
    return fake;
}

// The reference points into the plugin's own record: the next call through the library changes it,
// and it must not be used once the library is unloaded.
const FakeRecordedCall& LastCall(const PluginLibrary& fake) {
    return reinterpret_cast<FakeLastCallFn>(fake.FindSymbol("FakeLastCall"))()[0];
}

// Takes the full 8 bytes, so stray high bytes beside a 4-byte value fail the comparison.
std::vector<unsigned char> Input(const FakeRecordedCall& call) {
    return {call.input, call.input + sizeof call.input};
}

std::vector<unsigned char> Payload(const FakeRecordedCall& call) {
    return {call.payload, call.payload + call.payloadSize};
}

// A made-up handle. The fake records it and at most tests it for null, so it need not point to
// anything.
FFInstanceID const kInstance = reinterpret_cast<FFInstanceID>(0x1234);

// The fake with its switch for what it does wrong, and a host framebuffer of
// 8 x 8 in the current context for it to draw into.
struct FakeWithTarget {
    std::unique_ptr<PluginLibrary> fake = LoadFake();
    // Members are initialised in the order they are declared, so fake has to stay above setMode,
    // which looks up its symbol through it.
    FakeSetProcessModeFn setMode =
        fake ? reinterpret_cast<FakeSetProcessModeFn>(fake->FindSymbol("FakeSetProcessMode")) : nullptr;
    // Created in whichever context is current at that moment, so a test has to make its context
    // current before declaring a FakeWithTarget.
    ffglhost::HostFramebuffer target = ffglhost::HostFramebuffer::Create(8, 8);
    // setMode is non-null only if the library loaded and has the symbol, so this covers fake as
    // well.
    bool ok() const { return setMode && target.valid(); }
};

}  // namespace

TEST(PluginLibrary, LoadExplainsFailure) {
    std::string error;
    EXPECT_FALSE(PluginLibrary::Load("/nonexistent/plugin.so", &error));
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
}

// Values travel in the low bytes with the rest zeroed; structures are passed
// by pointer with their padding zeroed. Checked byte for byte.
TEST(PluginLibrary, EncodesEveryInputExactly) {
    std::unique_ptr<PluginLibrary> fake = LoadFake();
    ASSERT_TRUE(fake);
    // byPointer selects what is compared: the recorded structure if true, the raw input bytes if
    // false.
    struct Case {
        const char* what;
        std::function<void(const PluginLibrary&)> call;
        FFUInt32 code;
        FFInstanceID instance;
        bool byPointer;
        std::vector<unsigned char> expected;
    };
    // In SetParameter the index 3 is followed by four padding bytes, because the value union is
    // 8-byte aligned; then come 0.75f and the union's unused high half, 16 bytes in all. In
    // GetRange the two zero floats are the request as sent, since the fake records it before it
    // answers.
    const std::vector<Case> cases = {
        {"ParameterName", [](auto& p) { p.ParameterName(5); }, ffgl::kGetParameterName, nullptr, false,
         Bytes().u32(5).u32(0)},
        {"GetCapability", [](auto& p) { p.GetCapability(16); }, ffgl::kGetPluginCaps, nullptr, false,
         Bytes().u32(16).u32(0)},
        {"GetParameter", [](auto& p) { p.GetParameter(kInstance, 7); }, ffgl::kGetParameter, kInstance, false,
         Bytes().u32(7).u32(0)},
        {"SetSampleRate", [](auto& p) { p.SetSampleRate(48000); }, ffgl::kSetSampleRate, nullptr, false,
         Bytes().u32(48000).u32(0)},
        {"SetParameter", [](auto& p) { p.SetParameter(kInstance, 3, 0.75f); }, ffgl::kSetParameter, kInstance, true,
         Bytes().u32(3).u32(0).f32(0.75f).u32(0)},
        {"SetElementValueFloat", [](auto& p) { p.SetElementValueFloat(kInstance, 2, 1, 0.5f); },
         ffgl::kSetElementValue, kInstance, true, Bytes().u32(2).u32(1).f32(0.5f).u32(0)},
        {"ElementName", [](auto& p) { p.ElementName(4, 2); }, ffgl::kGetElementName, nullptr, true,
         Bytes().u32(4).u32(2)},
        {"SetTime", [](auto& p) { p.SetTime(kInstance, 1.5); }, ffgl::kSetTime, kInstance, true, Bytes().f64(1.5)},
        {"Resize", [](auto& p) { p.Resize(kInstance, FFGLViewportStruct{0, 0, 320, 180}); }, ffgl::kResize,
         kInstance, true, Bytes().u32(0).u32(0).u32(320).u32(180)},
        {"SetBeatInfo", [](auto& p) { p.SetBeatInfo(kInstance, 120.0f, 0.25f); }, ffgl::kSetBeatInfo, kInstance,
         true, Bytes().f32(120.0f).f32(0.25f)},
        {"GetRange", [](auto& p) { p.GetRange(9); }, ffgl::kGetRange, nullptr, true,
         Bytes().u32(9).f32(0.0f).f32(0.0f)},
        // Parameter questions may be put to an instance.
        {"GetRange of an instance", [](auto& p) { p.GetRange(9, kInstance); }, ffgl::kGetRange, kInstance, true,
         Bytes().u32(9).f32(0.0f).f32(0.0f)},
        {"ElementName of an instance", [](auto& p) { p.ElementName(4, 2, kInstance); }, ffgl::kGetElementName,
         kInstance, true, Bytes().u32(4).u32(2)},
        {"ParameterType of an instance", [](auto& p) { p.ParameterType(6, kInstance); }, ffgl::kGetParameterType,
         kInstance, false, Bytes().u32(6).u32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call(*fake);
        const FakeRecordedCall& call = LastCall(*fake);
        EXPECT_EQ(call.code, c.code);
        EXPECT_EQ(call.instance, c.instance);
        // For a structure the input itself is only an address, which differs from run to run, so
        // the bytes behind it are compared instead.
        EXPECT_EQ(c.byPointer ? Payload(call) : Input(call), c.expected);
    }
}

TEST(PluginLibrary, DecodesResults) {
    std::unique_ptr<PluginLibrary> fake = LoadFake();
    ASSERT_TRUE(fake);

    EXPECT_EQ(fake->GetParameterFloat(kInstance, 0), 0.25f) << "only the low 4 bytes carry the float";
    EXPECT_EQ(fake->ParameterName(0), nullptr) << "failure is not a text pointer";

    // The fake has a range of -2 to 5 for parameter 1 only; asking for parameter 0 checks that the
    // failure code gets through.
    const ffglhost::RangeResult range = fake->GetRange(1);
    EXPECT_TRUE(range.ok());
    EXPECT_EQ(range.min, -2.0f);
    EXPECT_EQ(range.max, 5.0f);
    EXPECT_EQ(fake->GetRange(0).code, ffgl::kFail);

    EXPECT_EQ(fake->ParameterGroup(0), "Hello world");
    // The fake copies min(5, 11) bytes and no terminator, so the text has to be ended by the size
    // asked for and not by a search for a zero byte.
    EXPECT_EQ(fake->ParameterDisplayName(kInstance, 0, 5), "Hello") << "no terminator is written";
    // The fake refuses a display name without an instance, and that failure must differ from an
    // empty name.
    EXPECT_EQ(fake->ParameterDisplayName(nullptr, 0), std::nullopt);

    // The fake fails on a width of 0; its failure code must come out as null and not as a handle.
    EXPECT_EQ(fake->InstantiateGL(FFGLViewportStruct{0, 0, 0, 0}), nullptr);

    const auto events = fake->TakeParameterEvents(kInstance);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 2u);
    // The fake numbers its events from 10, so the second one shows that the list was read past its
    // first entry.
    EXPECT_EQ((*events)[1].ParameterNumber, 11u);
}

TEST_F(GLTest, CheckedHostReportsContractBreaches) {
    FakeWithTarget under;
    ASSERT_TRUE(under.ok());

    ffglhost::CheckedHost host(*under.fake, {"test host", "2.5"});
    FFInstanceID instance = host.Instantiate(FFGLViewportStruct{0, 0, 8, 8});
    ASSERT_NE(instance, nullptr);
    // The new instance is told who its host is.
    const FakeRecordedCall& introduced = LastCall(*under.fake);
    // Instantiate has made more than one plugin call by now. The fake keeps the last, so seeing
    // kSetHostInfo here also shows that it came after the instantiation.
    EXPECT_EQ(introduced.code, ffgl::kSetHostInfo);
    EXPECT_EQ(introduced.instance, instance);
    SetHostinfoStruct info;
    // The payload is a plain byte array, so it is copied into a real structure before its fields
    // are read. It holds the pointers and not the text, which is why the strings are compared
    // while host is alive.
    std::memcpy(&info, introduced.payload, sizeof info);
    EXPECT_STREQ(info.name, "test host");
    EXPECT_STREQ(info.version, "2.5");

    struct Case {
        FakeProcessMode mode;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {kFakeClean, {}},
        {kFakeLeavesUnit1Active, {"ProcessOpenGL: active texture unit: GL_TEXTURE0 -> GL_TEXTURE1"}},
        {kFakeRaisesGLError, {"ProcessOpenGL: GL error GL_INVALID_ENUM"}},
        {kFakeChangesViewport, {"ProcessOpenGL: viewport: 0,0,8,8 -> 0,0,4,4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        under.setMode(c.mode);
        // The case before may have left unit 1 active or a 4 x 4 viewport. Starting from unit 0,
        // with Bind setting the viewport to 0,0,8,8, gives the "before" half of the expected
        // messages.
        glActiveTexture(GL_TEXTURE0);
        under.target.Bind();
        // Drops what earlier cases reported, so the list compared below comes from this one call.
        host.clearViolations();
        EXPECT_EQ(host.Process(instance, {}, under.target.fbo()), ffgl::kSuccess);
        EXPECT_EQ(host.violations(), c.expected);
        const FakeRecordedCall& call = LastCall(*under.fake);
        EXPECT_EQ(call.instance, instance);
        // With no inputs the structure is a count of 0, four padding bytes, a null texture list,
        // the framebuffer name and four trailing padding bytes.
        EXPECT_EQ(Payload(call),
                  std::vector<unsigned char>(Bytes().u32(0).u32(0).ptr(nullptr).u32(under.target.fbo()).u32(0)));
    }
    under.setMode(kFakeClean);
    host.clearViolations();
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    EXPECT_EQ(host.violations(), std::vector<std::string>{});
}

TEST_F(GLTest, CheckedHostReportsTheDebugMessagesOfAPluginCall) {
    std::string error;
    ffglhost::ContextRequest request;
    request.forwardCompatible = request.debug = true;
    // Takes over from the fixture's context, which stays alive but is no longer current. The
    // framebuffer and the instance are made after this, so they belong to the debug context.
    std::unique_ptr<ffglhost::GLContext> debugContext = ffglhost::GLContext::Create(&error, request);
    ASSERT_TRUE(debugContext && debugContext->MakeCurrent()) << error;
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    const GLint asked = GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT | GL_CONTEXT_FLAG_DEBUG_BIT;
    // Reads the flags back from the context itself, so a request that was silently dropped fails
    // here and not later as a missing message.
    EXPECT_EQ(flags & asked, asked);
    ASSERT_TRUE(ffglhost::EnableDebugOutput(&error)) << error;

    FakeWithTarget under;
    ASSERT_TRUE(under.ok());
    ffglhost::CheckedHost host(*under.fake);
    FFInstanceID instance = host.Instantiate(FFGLViewportStruct{0, 0, 8, 8});
    ASSERT_NE(instance, nullptr);

    // Each expected line is the start of a violation: the driver words its
    // own messages, the plugin's inserted ones are kept as they are.
    struct Case {
        FakeProcessMode mode;
        std::vector<std::string> expected;
    };
    // One invalid glEnable is expected twice, once as a GL error and once as the driver's debug
    // message. Of the four inserted messages only the high and medium ones are expected, in the
    // order they were inserted.
    const std::vector<Case> cases = {
        {kFakeClean, {}},
        {kFakeRaisesGLError,
         {"ProcessOpenGL: GL error GL_INVALID_ENUM", "ProcessOpenGL: GL debug message (high severity, API error): "}},
        // Low and notification are not kept.
        {kFakeInsertsDebugMessages,
         {"ProcessOpenGL: GL debug message (high severity, application error): planted high",
          "ProcessOpenGL: GL debug message (medium severity, application error): planted medium"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        under.setMode(c.mode);
        under.target.Bind();
        // The host's own mistake, just before the call, is not the plugin's.
        glEnable(GL_TEXTURE_2D);
        host.clearViolations();
        EXPECT_EQ(host.Process(instance, {}, under.target.fbo()), ffgl::kSuccess);
        const std::vector<std::string>& found = host.violations();
        // Stops on a different count, because the loop below uses the same index for both lists.
        ASSERT_EQ(found.size(), c.expected.size()) << ::testing::PrintToString(found);
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // violation begins with the expected text.
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].rfind(c.expected[i], 0), 0u) << found[i];
    }
    under.setMode(kFakeClean);
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    // Released by hand while the debug context that owns the framebuffer is still current.
    under.target.Release();
}
