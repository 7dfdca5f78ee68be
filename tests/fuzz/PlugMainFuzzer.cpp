// libFuzzer over plugMain: each input is a script of host calls (instantiate,
// frames with good and odd inputs, parameters with any bits, times, beats,
// resizes, every plugin-level query) played on one headless context. The
// calls keep the binary interface: instance ids are only ones the plugin
// handed out and not yet torn down (or null), and every pointer points at a
// live structure of the type the code expects. What the plugin must keep:
// the GL state as handed over and no GL error after every call, and, once an
// input's instances are gone, the shared programs and pooled targets back to
// where they were and no GL name left behind (checked every few inputs).
// Any breach aborts, which libFuzzer reports with the input that caused it.
#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/core/GLContext.h"
#include "host/core/GLNameCensus.h"
#include "host/core/GLStateSnapshot.h"
#include "pipeline/TargetPool.h"
#include "plugin/GLLoader.h"
#include "sdk/FFGLTypes.h"
#include "sdk/ProgramCache.h"

// Linked straight into this binary, so the declaration must keep the C linkage and exact parameter
// types of the plugin's definition; the linker checks only the name.
extern "C" FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

constexpr int kInputSize = 32;
constexpr int kOutputSize = 64;
// Counts only an input's own instances. The holder lives beside them, so up to four exist at once.
constexpr size_t kMaxInstances = 3;
// Bounds steps rather than plugMain calls: one step may make several, as a parameter query first
// asks for the parameter count.
constexpr int kMaxCallsPerInput = 64;
constexpr int kMaxFramesPerInput = 12;
constexpr int kCensusEvery = 64;

// The bytes of one input, read front to back; zeros once they run out.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    // Running dry is not an error, so a step begun on the last byte still finishes, with zeros for
    // the rest of its choices.
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U32() { return Bytes<uint32_t>(); }
    float Float() { return Bytes<float>(); }
    double Double() { return Bytes<double>(); }

private:
    // Copies the next bytes in the machine's own order, so any bit pattern can come out, including
    // NaN and infinity for Float and Double. With two bytes left, U32 takes those two and fills
    // the other two with zero. memcpy avoids the aliasing and alignment trouble of a pointer cast.
    template <typename T>
    T Bytes() {
        unsigned char raw[sizeof(T)] = {};
        for (unsigned char& b : raw) b = Byte();
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// What outlives a single input: the context, the host-side textures and framebuffer, the holder
// instance, and the baselines that CheckNothingLeft compares against. The baselines are set once,
// at the end of MakeWorld, and only inputs changes afterwards.
struct World {
    std::unique_ptr<ffglhost::GLContext> context;
    GLuint input = 0, paddedInput = 0, rectangle = 0;
    GLuint framebuffer = 0, colour = 0;
    FFInstanceID holder = nullptr;  // keeps the programs compiled between inputs
    size_t programs = 0, pooled = 0;
    ffglhost::GLNameCensus names;
    long long inputs = 0;
};

// Null until the first input and again once TearDownWorld has begun.
World* gWorld = nullptr;
long long gCalls = 0;

// An instantiation's answer: an instance pointer, or FF_FAIL in the low half.
bool Refused(FFMixed result) {
    // Compares the whole pointer, not just its low half, so on a 64-bit build an address whose low
    // 32 bits happen to equal kFail still counts as an instance.
    return result.PointerValue == nullptr || uintptr_t(result.PointerValue) == uintptr_t(ffgl::kFail);
}

// Ends in abort, which skips atexit handlers: TearDownWorld does not run after a finding, and
// callers may rely on this never returning.
[[noreturn]] void Finding(const char* call, const std::string& what) {
    std::fprintf(stderr, "plugmain_fuzzer: %s: %s\n", call, what.c_str());
    std::abort();
}

FFMixed U32(uint32_t value) {
    FFMixed mixed;
    // UIntValue covers only part of the union on a 64-bit build. Clearing the pointer first leaves
    // no indeterminate bytes in the rest, which Refused and any reader of the full value would
    // otherwise see.
    mixed.PointerValue = nullptr;
    mixed.UIntValue = value;
    return mixed;
}

// Stores the address only, so what it points at must stay alive until the call returns. The
// callers pass locals of the enclosing block or string literals.
FFMixed Pointer(const void* pointer) {
    FFMixed mixed;
    mixed.PointerValue = const_cast<void*>(pointer);
    return mixed;
}

// Every call goes through here: the host's state must come back as it went
// in, with no GL error raised.
FFMixed Call(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    // Taken here rather than once per input, so state the steps set themselves beforehand, such as
    // the viewport, belongs to the baseline and is not blamed on the plugin.
    const ffglhost::GLStateSnapshot before = ffglhost::GLStateSnapshot::Capture();
    const FFMixed result = plugMain(code, input, instance);
    ++gCalls;
    // Read before the second snapshot, so an error raised by the snapshot's own queries cannot be
    // taken for the plugin's. An error this file raised before the call would still be reported
    // here, so the code between calls must leave none pending.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) Finding(std::to_string(code).c_str(), "GL error " + std::to_string(error));
    const std::vector<std::string> moved = before.Differences(ffglhost::GLStateSnapshot::Capture());
    if (!moved.empty()) Finding(std::to_string(code).c_str(), "host state changed: " + moved.front());
    return result;
}

// A picture with a transparent third, so the mask and debris paths have an
// outline to work on.
GLuint MakeTexture(GLenum target, int hardwareWidth, int hardwareHeight) {
    std::vector<uint8_t> pixels(size_t(hardwareWidth) * size_t(hardwareHeight) * 4);
    // Every fourth byte is alpha: pixels 0, 3, 6 and so on get 0, the others 255. Colour bytes
    // follow their index, so byte 10 is 290 % 256 = 34. The picture is the same on every run,
    // which keeps inputs reproducible.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 4 == 3 ? (i / 4 % 3 ? 255 : 0) : i * 29 % 256);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glTexImage2D(target, 0, GL_RGBA8, hardwareWidth, hardwareHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The default minifying filter of a 2D texture expects mipmaps. With only level 0 uploaded,
    // the texture would be incomplete and sample as black.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(target, 0);
    return name;
}

// The holder draws once with every optional pass on (person scope, motion
// reveal, debris, half size), so the programs compiled on first use stay
// cached too and an input's instances compile nothing.
void WarmHolder(World& world) {
    // Matched by exact name against what the plugin reports. A name that no longer matches is
    // skipped without a message, and its pass then goes unwarmed, so keep these in step with the
    // plugin's parameters.
    const struct {
        const char* name;
        float value;
    } settings[] = {{"Scope", 1.0f}, {"Motion_Mode", 1.0f}, {"Material", 8.0f}, {"Debris", 1.0f}, {"Render_Scale", 3.0f}};
    const uint32_t count = plugMain(ffgl::kGetNumParameters, U32(0), nullptr).UIntValue;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = static_cast<const char*>(plugMain(ffgl::kGetParameterName, U32(i), nullptr).PointerValue);
        for (const auto& setting : settings) {
            if (!name || std::strcmp(name, setting.name) != 0) continue;
            SetParameterStruct request{};
            request.ParameterNumber = i;
            request.NewParameterValue = U32(0);
            // Float parameters travel as their bits inside UIntValue; a plain assignment would
            // convert 8.0f to the integer 8 instead.
            std::memcpy(&request.NewParameterValue.UIntValue, &setting.value, sizeof setting.value);
            Call(ffgl::kSetParameter, Pointer(&request), world.holder);
        }
    }
    FFGLTextureStruct texture{kInputSize, kInputSize, kInputSize, kInputSize, world.input};
    FFGLTextureStruct* inputs[] = {&texture};
    const ProcessOpenGLStruct frame{1, inputs, world.framebuffer};
    glBindFramebuffer(GL_FRAMEBUFFER, world.framebuffer);
    glViewport(0, 0, 16, 16);
    // Three frames at 0, 1/30 and 2/30 of a second, each with its time set before it is drawn. The
    // divisor is a double because an integer division would give 0 for all three.
    for (int i = 0; i < 3; ++i) {
        const double seconds = i / 30.0;
        Call(ffgl::kSetTime, Pointer(&seconds), world.holder);
        Call(ffgl::kProcessOpenGL, Pointer(&frame), world.holder);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// At exit, before LeakSanitizer looks: the holder goes and the context with
// it, as a host would leave them.
void TearDownWorld() {
    World* world = gWorld;
    if (!world) return;
    gWorld = nullptr;
    Call(ffgl::kDeinstantiateGL, U32(0), world->holder);
    const GLuint textures[] = {world->input, world->paddedInput, world->rectangle, world->colour};
    glDeleteTextures(4, textures);
    glDeleteFramebuffers(1, &world->framebuffer);
    ffglhost::GLContext::ClearCurrent();
    std::fprintf(stderr, "plugmain_fuzzer: %lld inputs, %lld plugMain calls checked\n", world->inputs, gCalls);
    delete world;
}

World* MakeWorld() {
    // The final 0 keeps a value already set in the environment. It is set before the first plugin
    // call, so the plugin cannot run without it.
    setenv("FX_DEMO_CLOCK", "1", 0);
    auto* world = new World();
    std::string error;
    world->context = ffglhost::GLContext::Create(&error);
    // The context must be current before entry points are loaded or textures made. A failed set-up
    // aborts, so a machine without GL cannot look like a run with no findings.
    if (!world->context || !world->context->MakeCurrent()) Finding("set-up", "no GL context: " + error);
    if (!plugin::EnsureGLEntryPointsLoaded()) Finding("set-up", "GL entry points");
    world->input = MakeTexture(GL_TEXTURE_2D, kInputSize, kInputSize);
    world->paddedInput = MakeTexture(GL_TEXTURE_2D, 64, 32);
    world->rectangle = MakeTexture(GL_TEXTURE_RECTANGLE, kInputSize, kInputSize);
    glGenTextures(1, &world->colour);
    glBindTexture(GL_TEXTURE_2D, world->colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kOutputSize, kOutputSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &world->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, world->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, world->colour, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The same 16 by 16 that WarmHolder later sets as the GL viewport, so the holder draws at the
    // size it was created with.
    const FFGLViewportStruct viewport{0, 0, 16, 16};
    const FFMixed holder = Call(ffgl::kInstantiateGL, Pointer(&viewport), nullptr);
    if (Refused(holder)) Finding("set-up", "the holder instance was refused");
    world->holder = holder.PointerValue;
    WarmHolder(*world);
    // The baselines come last, once the holder has drawn and the host textures exist. Taken
    // earlier, they would make the holder's own programs, pooled targets and names look like
    // leftovers of the first input.
    world->programs = ffglex::ProgramCache::Instance().EntryCount();
    world->pooled = pipeline::PooledTargetCount();
    world->names = ffglhost::GLNameCensus::Capture();
    return world;
}

// Sizes a host might send: empty, tiny, ordinary, odd, and beyond the output.
uint32_t PickSize(uint8_t byte) {
    static const uint32_t kSizes[] = {0, 1, 2, 3, 7, 16, 17, 32, 33, 64, 100, 255};
    // The remainder keeps the index inside the table: byte 17 gives 17 % 12 = 5, which is size 16.
    return kSizes[byte % (sizeof kSizes / sizeof kSizes[0])];
}

// Plays one input. It owns the instances that input creates and drops each id as soon as it is
// torn down, so no step can pass a dead one. The World must outlive it.
class Session {
public:
    explicit Session(World& world) : world_(world) {}

    // Goes through Call like any step, so teardown too must leave the host state alone and raise
    // no GL error. It needs the context still current.
    ~Session() {
        for (FFInstanceID instance : instances_) Call(ffgl::kDeinstantiateGL, U32(0), instance);
    }

    void Play(Script& script) {
        // Each step reads at least its selector byte, so the loop ends even without the call
        // limit.
        for (int call = 0; call < kMaxCallsPerInput && !script.done(); ++call) Step(script);
    }

private:
    // A live instance, or null now and then (instance codes must refuse it).
    FFInstanceID Pick(Script& script) {
        // Read even when there is nothing to pick. With two instances, byte 9 gives the second (9
        // % 2 = 1), while 7 or 15 gives null because the remainder by 8 is 7.
        const uint8_t byte = script.Byte();
        if (instances_.empty() || byte % 8 == 7) return nullptr;
        return instances_[byte % instances_.size()];
    }

    uint32_t ParameterIndex(Script& script) {
        const uint32_t count = plugMain(ffgl::kGetNumParameters, U32(0), nullptr).UIntValue;
        // Reaches up to three past the last parameter: with a count of 10 the result is 0 to 12,
        // and 10 to 12 are out of range on purpose. The added 3 also keeps the divisor above zero
        // when the count is 0.
        return count == ffgl::kFail ? script.Byte() : script.Byte() % (count + 3);
    }

    // Tells SetParameter whether the value must be a pointer to text. Arbitrary bits sent to such
    // a parameter could be read as an address, which would break the binary interface rather than
    // test the plugin.
    bool Textual(uint32_t index) {
        const uint32_t type = plugMain(ffgl::kGetParameterType, U32(index), nullptr).UIntValue;
        return type == ffgl::kTypeText || type == ffgl::kTypeFile;
    }

    void Step(Script& script) {
        // The selector's remainder decides the step, and each step then reads its own bytes.
        // Adding, removing or reordering cases changes what every saved corpus input plays.
        switch (script.Byte() % 12) {
            case 0: Instantiate(script); break;
            case 1: Deinstantiate(script); break;
            case 2: Frame(script); break;
            case 3: SetParameter(script); break;
            case 4: ReadParameter(script); break;
            case 5: {
                // Any bit pattern, so NaN, infinities, negative times and jumps backwards all
                // reach the plugin.
                const double seconds = script.Double();
                Call(ffgl::kSetTime, Pointer(&seconds), Pick(script));
                break;
            }
            case 6: {
                const SetBeatinfoStruct beat{script.Float(), script.Float()};
                Call(ffgl::kSetBeatInfo, Pointer(&beat), Pick(script));
                break;
            }
            case 7: {
                const FFGLViewportStruct viewport{0, 0, PickSize(script.Byte()), PickSize(script.Byte())};
                Call(ffgl::kResize, Pointer(&viewport), Pick(script));
                break;
            }
            case 8: {
                const FFUInt32 code = script.Byte() % 2 ? ffgl::kConnect : ffgl::kDisconnect;
                Call(code, U32(0), Pick(script));
                break;
            }
            case 9: PluginQuery(script); break;
            case 10: InstanceQuery(script); break;
            default: {
                // Codes this plugin does not answer (older interfaces' and
                // unassigned ones) carry a number, never a pointer.
                static const FFUInt32 kUnanswered[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 53, 99, 0xFFFFFFFFu};
                const FFUInt32 code = kUnanswered[script.Byte() % (sizeof kUnanswered / sizeof kUnanswered[0])];
                Call(code, U32(script.U32()), Pick(script));
                break;
            }
        }
    }

    void Instantiate(Script& script) {
        // Returns before reading the size bytes, so at the limit those bytes become the next
        // steps' selectors.
        if (instances_.size() >= kMaxInstances) return;
        // A braced list is evaluated left to right, so the first byte is the width and the second
        // the height on every compiler.
        const FFGLViewportStruct viewport{0, 0, PickSize(script.Byte()), PickSize(script.Byte())};
        glViewport(0, 0, GLsizei(viewport.width), GLsizei(viewport.height));
        const FFMixed made = Call(ffgl::kInstantiateGL, Pointer(&viewport), nullptr);
        // A refusal is a legitimate answer, for instance to an empty size; it only means there is
        // no id to keep.
        if (!Refused(made)) instances_.push_back(made.PointerValue);
    }

    void Deinstantiate(Script& script) {
        if (instances_.empty()) return;
        const size_t index = script.Byte() % instances_.size();
        Call(ffgl::kDeinstantiateGL, U32(0), instances_[index]);
        instances_.erase(instances_.begin() + long(index));
    }

    void Frame(Script& script) {
        // The twelfth frame is still drawn. Later ones return before reading anything, which caps
        // the slowest kind of step.
        if (frames_++ >= kMaxFramesPerInput) return;
        FFInstanceID instance = Pick(script);
        FFGLTextureStruct textures[2] = {
            {kInputSize, kInputSize, kInputSize, kInputSize, world_.input},
            {kInputSize, kInputSize / 2, 64, 32, world_.paddedInput},
        };
        // The low bit picks which texture comes first and the next three bits pick what is odd
        // about it; 0, 6 and 7 leave it as it is. Byte 5 gives the padded texture (5 % 2 = 1) with
        // the rectangle's handle (5 / 2 = 2).
        const uint8_t kind = script.Byte();
        FFGLTextureStruct& first = textures[kind % 2];
        switch (kind / 2 % 8) {
            case 0: break;
            case 1: first.Handle = 0; break;
            case 2: first.Handle = world_.rectangle; break;
            case 3: first.Handle = 50000; break;  // never generated
            // Sizes are chosen without regard to the hardware size, so the picture may claim to be
            // larger than its texture, or empty.
            case 4: first.Width = PickSize(script.Byte()); first.Height = PickSize(script.Byte()); break;
            case 5: first.HardwareWidth = PickSize(script.Byte()); break;
            default: break;
        }
        // Both entries point at live structures, whatever count from 0 to 2 the frame announces.
        FFGLTextureStruct* inputs[2] = {&textures[kind % 2], &textures[1 - kind % 2]};
        const ProcessOpenGLStruct frame{FFUInt32(script.Byte() % 3), inputs, world_.framebuffer};
        glViewport(0, 0, GLsizei(PickSize(script.Byte())), GLsizei(PickSize(script.Byte())));
        Call(ffgl::kProcessOpenGL, Pointer(&frame), instance);
    }

    void SetParameter(Script& script) {
        FFInstanceID instance = Pick(script);
        SetParameterStruct request{};
        request.ParameterNumber = ParameterIndex(script);
        const uint8_t how = script.Byte();
        if (Textual(request.ParameterNumber)) {
            request.NewParameterValue = Pointer("text");
        } else if (how % 4 == 0) {
            // Whole numbers: option indices, on and off.
            request.NewParameterValue = U32(0);
            // Through int8_t the byte covers -128 to 127, so 3 becomes 3.0 and 254 becomes -2.0,
            // which tries negative and too large option indices as well.
            const float whole = float(int8_t(script.Byte()));
            std::memcpy(&request.NewParameterValue.UIntValue, &whole, sizeof whole);
        } else {
            request.NewParameterValue = U32(script.U32());
        }
        Call(ffgl::kSetParameter, Pointer(&request), instance);
        // True for 1, 9, 17 and so on, which are never multiples of 4, so an element value does
        // not follow a whole-number setting.
        if (how % 8 == 1) {
            SetParameterElementValueStruct element{request.ParameterNumber, script.Byte(), U32(script.U32())};
            Call(ffgl::kSetElementValue, Pointer(&element), instance);
        }
    }

    void ReadParameter(Script& script) {
        FFInstanceID instance = Pick(script);
        const uint32_t index = ParameterIndex(script);
        switch (script.Byte() % 4) {
            case 0: Call(ffgl::kGetParameter, U32(index), instance); break;
            case 1: Call(ffgl::kGetParameterDisplay, U32(index), instance); break;
            case 2: Call(ffgl::kGetInputStatus, U32(script.Byte()), instance); break;
            default: {
                char buffer[64];
                // Announces 0 to 63 bytes for a buffer of 64, so byte 200 gives 8. A plugin that
                // ignores the announced size writes past it, and AddressSanitizer can see that
                // only beyond the full 64.
                GetStringStructTag request{index, buffer, FFUInt32(script.Byte() % sizeof buffer)};
                Call(ffgl::kGetParameterDisplayName, Pointer(&request), instance);
                break;
            }
        }
    }

    // Codes 46 and 37 to 40 with their structures, on an instance or null.
    void InstanceQuery(Script& script) {
        FFInstanceID instance = Pick(script);
        switch (script.Byte() % 3) {
            case 0: {
                ParamEventStruct events[4] = {};
                GetParamEventsStruct request{FFUInt32(script.Byte() % 5), script.Byte() % 2 ? events : nullptr};
                // A null array must go with a count of 0; otherwise the structure would promise
                // events that do not exist.
                if (!request.events) request.numEvents = 0;
                Call(ffgl::kGetParameterEvents, Pointer(&request), instance);
                break;
            }
            case 1: {
                const SetHostinfoStruct host{"fuzz host", script.Byte() % 2 ? "1.0" : ""};
                Call(ffgl::kSetHostInfo, Pointer(&host), instance);
                break;
            }
            default: Call(ffgl::kSetSampleRate, U32(script.U32()), instance); break;
        }
    }

    // The plugin-level codes, each with the input the interface gives it.
    void PluginQuery(Script& script) {
        // The index, the second number and the selector are read in this order for every query,
        // used or not, so only the cases that read more differ in length.
        const uint32_t index = ParameterIndex(script);
        const uint32_t other = script.Byte();
        switch (script.Byte() % 20) {
            case 0: Call(ffgl::kGetInfo, U32(0), nullptr); break;
            case 1: Call(ffgl::kGetExtendedInfo, U32(0), nullptr); break;
            case 2: Call(ffgl::kInitialise, U32(0), nullptr); break;
            // May arrive while the holder and this input's instances are still alive, and later
            // steps go on using them.
            case 3: Call(ffgl::kDeinitialise, U32(0), nullptr); break;
            case 4: Call(ffgl::kGetPluginCaps, U32(other), nullptr); break;
            case 5: Call(ffgl::kEnablePluginCap, U32(other), nullptr); break;
            case 6: Call(ffgl::kGetParameterName, U32(index), nullptr); break;
            case 7: Call(ffgl::kGetParameterDefault, U32(index), nullptr); break;
            case 8: Call(ffgl::kGetParameterType, U32(index), nullptr); break;
            case 9: Call(ffgl::kGetNumElements, U32(index), nullptr); break;
            case 10: Call(ffgl::kGetParameterUsage, U32(index), nullptr); break;
            case 11: Call(ffgl::kGetPluginShortName, U32(0), nullptr); break;
            case 12: {
                const GetListElementStruct request{index, other};
                Call(script.Byte() % 2 ? ffgl::kGetElementName : ffgl::kGetElementDefault, Pointer(&request), nullptr);
                break;
            }
            case 13: {
                GetRangeStruct request{index, {0.0f, 0.0f}};
                Call(ffgl::kGetRange, Pointer(&request), nullptr);
                break;
            }
            case 14: {
                GetThumbnailStruct request{7, 7, nullptr};
                Call(ffgl::kGetThumbnail, Pointer(&request), nullptr);
                break;
            }
            case 15: {
                const GetFileExtensionStruct request{index, other};
                Call(ffgl::kGetNumFileExtensions, U32(index), nullptr);
                Call(ffgl::kGetFileExtension, Pointer(&request), nullptr);
                break;
            }
            case 16: {
                const GetSeparatorElementIndexStruct request{index, other};
                Call(ffgl::kGetNumElementSeparators, U32(index), nullptr);
                Call(ffgl::kGetSeparatorElementIndex, Pointer(&request), nullptr);
                break;
            }
            case 17: {
                char buffer[64];
                GetStringStructTag request{index, buffer, FFUInt32(other % sizeof buffer)};
                Call(ffgl::kGetParameterGroup, Pointer(&request), nullptr);
                break;
            }
            case 18: Call(ffgl::kGetParameterVisibility, U32(index), nullptr); break;
            default: Call(ffgl::kGetNumParameters, U32(0), nullptr); break;
        }
    }

    World& world_;
    std::vector<FFInstanceID> instances_;
    int frames_ = 0;
};

// With the input's instances gone, only the holder's things remain.
void CheckNothingLeft(World& world) {
    // Must match exactly: a lower count is a finding too, since it means something the holder
    // should keep cached has gone.
    if (ffglex::ProgramCache::Instance().EntryCount() != world.programs)
        Finding("after the input", "shared programs: " + std::to_string(ffglex::ProgramCache::Instance().EntryCount()) +
                                       " instead of " + std::to_string(world.programs));
    if (pipeline::PooledTargetCount() != world.pooled) Finding("after the input", "pooled targets left behind");
    // The census runs on inputs 64, 128 and so on, always against the set-up baseline. A name left
    // by input 3 therefore shows up at input 64, so the leftover may come from any input since the
    // last census.
    if (++world.inputs % kCensusEvery != 0) return;
    const std::vector<std::string> added = world.names.Added(ffglhost::GLNameCensus::Capture());
    if (!added.empty()) Finding("after the input", "GL name left behind: " + added.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!gWorld) {
        gWorld = MakeWorld();
        // Registered after set-up because exit handlers run in reverse order: statics first built
        // during MakeWorld are destroyed only after TearDownWorld has used them.
        std::atexit(TearDownWorld);
    }
    World& world = *gWorld;
    glBindFramebuffer(GL_FRAMEBUFFER, world.framebuffer);
    {
        Script script(data, size);
        // The inner block ends the session, and with it the input's instances, before
        // CheckNothingLeft counts. Without it, live instances would be reported as leftovers.
        Session session(world);
        session.Play(script);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Steps leave the viewport at whatever size they last chose; this keeps it from carrying over
    // into the next input.
    glViewport(0, 0, kOutputSize, kOutputSize);
    CheckNothingLeft(world);
    return 0;
}
