// A stand-in plugin for testing the host: it records the last call exactly as
// received (raw input bytes and the structure it points to) and can be told to
// break the GL contract in process. With FAKE_PLUGIN_CALL_LOG set, it also
// appends every call to that file, so a test can read the order a host in
// another process called it in.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FakePluginRecord.h"
#include "sdk/FFGLTypes.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Overwritten at the start of each plugMain call. FakeLastCall hands out the address of this one
// record, so a pointer taken earlier shows the newest call, not the one it was taken for.
FakeRecordedCall gLast{};
// Belongs to the loaded library, not to an instance, and stays as set until FakeSetProcessMode is
// called again.
int gProcessMode = 0;
// Only the address matters: it is the non-null handle kInstantiateGL returns. Repeated
// instantiations get the same handle, and there is nothing to free.
int gInstance = 0;

// How many bytes each pointer-taking code reads through its input.
size_t PayloadSize(FFUInt32 code) {
    // A code whose input is a plain value must stay at 0, or plugMain would read through that
    // value as if it were an address. A size added here has to fit the 32-byte payload of
    // FakeRecordedCall.
    switch (code) {
        case ffgl::kSetParameter: return sizeof(SetParameterStruct);
        case ffgl::kProcessOpenGL: return sizeof(ProcessOpenGLStruct);
        case ffgl::kInstantiateGL:
        case ffgl::kResize: return sizeof(FFGLViewportStruct);
        case ffgl::kSetTime: return sizeof(double);
        case ffgl::kGetElementName:
        case ffgl::kGetElementDefault: return sizeof(GetListElementStruct);
        case ffgl::kSetElementValue: return sizeof(SetParameterElementValueStruct);
        case ffgl::kSetBeatInfo: return sizeof(SetBeatinfoStruct);
        case ffgl::kSetHostInfo: return sizeof(SetHostinfoStruct);
        case ffgl::kGetRange: return sizeof(GetRangeStruct);
        case ffgl::kGetThumbnail: return sizeof(GetThumbnailStruct);
        case ffgl::kGetFileExtension: return sizeof(GetFileExtensionStruct);
        case ffgl::kGetParameterEvents: return sizeof(GetParamEventsStruct);
        case ffgl::kGetSeparatorElementIndex: return sizeof(GetSeparatorElementIndexStruct);
        case ffgl::kGetParameterGroup:
        case ffgl::kGetParameterDisplayName: return sizeof(GetStringStructTag);
        default: return 0;
    }
}

FFMixed U32(FFUInt32 value) {
    FFMixed result;
    // The value fills only the low four bytes of the union; zeroing first keeps stack garbage out
    // of the others.
    std::memset(&result, 0, sizeof result);
    result.UIntValue = value;
    return result;
}

FFMixed Pointer(void* pointer) {
    FFMixed result;
    std::memset(&result, 0, sizeof result);
    result.PointerValue = pointer;
    return result;
}

FFMixed Fail() {
    return U32(ffgl::kFail);
}

// For 0.25f the low four bytes hold the float and the rest stay 0xAB, so a host that decodes more
// than those four bytes gets a wrong value instead of passing by luck.
FFMixed FloatWithDirtyHighBytes(float value) {
    FFMixed result;
    std::memset(&result, 0xAB, sizeof result);
    std::memcpy(&result.UIntValue, &value, sizeof value);
    return result;
}

FFMixed WriteString(GetStringStructTag* request, bool needsInstance, FFInstanceID instance) {
    static const char kText[] = "Hello world";
    if (!request || !request->address || request->maxToWrite == 0 || (needsInstance && !instance))
        return Fail();
    // The count leaves out the terminator: with room for 5 the buffer gets "Hello", with room for
    // 100 it gets 11 characters and the bytes after them stay untouched.
    std::memcpy(request->address, kText, std::min<size_t>(request->maxToWrite, sizeof kText - 1));
    return U32(ffgl::kSuccess);
}

// Answers in two steps. Without a buffer it reports that 2 events wait; with one it fills at most
// numEvents entries and sets numEvents to the number written. The events carry parameter numbers
// 10 and 11.
FFMixed WriteEvents(GetParamEventsStruct* request) {
    if (!request->events) {
        request->numEvents = 2;
        return U32(ffgl::kSuccess);
    }
    const FFUInt32 written = std::min<FFUInt32>(request->numEvents, 2);
    for (FFUInt32 i = 0; i < written; ++i) {
        request->events[i].ParameterNumber = 10 + i;
        request->events[i].eventFlags = 1;
    }
    request->numEvents = written;
    return U32(ffgl::kSuccess);
}

// One line per call: the code, "instance" or "-", and for host info the
// name and version it carried.
void LogCall(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    const char* path = std::getenv("FAKE_PLUGIN_CALL_LOG");
    if (!path)
        return;
    // Appending and closing within the call puts the line in the file before the plugin answers,
    // so it is there even if the host process ends abruptly later.
    FILE* log = std::fopen(path, "a");
    if (!log)
        return;
    std::fprintf(log, "%u %s", code, instance ? "instance" : "-");
    const auto* info = static_cast<const SetHostinfoStruct*>(input.PointerValue);
    // For other codes the input may be a plain number, so info is followed only once the code says
    // it is a pointer.
    if (code == ffgl::kSetHostInfo && info)
        std::fprintf(log, " %s %s", info->name ? info->name : "(null)", info->version ? info->version : "(null)");
    std::fprintf(log, "\n");
    std::fclose(log);
}

void InsertDebugMessages() {
    const struct {
        GLenum severity;
        const char* text;
    } messages[] = {{GL_DEBUG_SEVERITY_HIGH, "planted high"},
                    {GL_DEBUG_SEVERITY_MEDIUM, "planted medium"},
                    {GL_DEBUG_SEVERITY_LOW, "planted low"},
                    {GL_DEBUG_SEVERITY_NOTIFICATION, "planted notification"}};
    // The length of -1 tells GL that the text ends at its terminator. Only the severity and text
    // differ, so a test can see which severities a host keeps.
    for (const auto& message : messages)
        glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 1, message.severity, -1, message.text);
}

void Misbehave() {
    switch (gProcessMode) {
        case kFakeLeavesUnit1Active: glActiveTexture(GL_TEXTURE1); break;
        case kFakeRaisesGLError: glEnable(GL_TEXTURE_2D); break;  // a fixed-function habit: invalid in core
        case kFakeChangesViewport: glViewport(0, 0, 4, 4); break;
        case kFakeInsertsDebugMessages: InsertDebugMessages(); break;
        default: break;
    }
}

}  // namespace

FAKE_EXPORT void FakeSetProcessMode(int mode) {
    gProcessMode = mode;
}

FAKE_EXPORT const FakeRecordedCall* FakeLastCall() {
    return &gLast;
}

FAKE_EXPORT void SetLogCallback(FFGLLogFunc) {}

FAKE_EXPORT FFMixed plugMain(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    LogCall(code, input, instance);
    // Clearing the whole record first keeps bytes of a longer earlier payload from showing behind
    // a shorter one.
    gLast = FakeRecordedCall{};
    gLast.code = code;
    // Copies the union as raw bytes, unused high ones included, so a test can check that the host
    // zeroed them.
    std::memcpy(gLast.input, &input, sizeof input);
    gLast.instance = instance;
    // A null input, or a code that takes a plain value, gives a size of 0 and leaves the payload
    // zeroed.
    gLast.payloadSize = input.PointerValue ? PayloadSize(code) : 0;
    if (gLast.payloadSize)
        std::memcpy(gLast.payload, input.PointerValue, gLast.payloadSize);

    // The record is complete before this point because kGetRange and kGetParameterEvents write
    // their answers into the caller's structure; copied later, the payload would show the answer
    // and not the request.
    switch (code) {
        case ffgl::kInstantiateGL: {
            const auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
            // A width of 0 is the way for a test to make instantiation fail.
            return viewport->width == 0 ? Fail() : Pointer(&gInstance);
        }
        case ffgl::kProcessOpenGL:
            Misbehave();
            return U32(ffgl::kSuccess);
        case ffgl::kGetParameter:
            return FloatWithDirtyHighBytes(0.25f);
        case ffgl::kGetRange: {
            auto* request = static_cast<GetRangeStruct*>(input.PointerValue);
            // Only parameter 1 has a range, which gives tests one index that succeeds and others
            // that fail.
            if (request->parameterNumber != 1)
                return Fail();
            request->range.min = -2.0f;
            request->range.max = 5.0f;
            return U32(ffgl::kSuccess);
        }
        case ffgl::kGetParameterGroup:
            return WriteString(static_cast<GetStringStructTag*>(input.PointerValue), false, instance);
        case ffgl::kGetParameterDisplayName:
            return WriteString(static_cast<GetStringStructTag*>(input.PointerValue), true, instance);
        case ffgl::kGetParameterEvents:
            return WriteEvents(static_cast<GetParamEventsStruct*>(input.PointerValue));
        case ffgl::kGetParameterName:
            return Fail();
        default:
            // Codes without a case of their own, such as kResize or kDeinstantiateGL, are recorded
            // and reported as successful.
            return U32(ffgl::kSuccess);
    }
}
