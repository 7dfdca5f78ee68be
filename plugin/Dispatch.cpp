#include "plugin/Dispatch.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Context.h"
#include "plugin/GLLoader.h"
#include "plugin/PluginInfo.h"
#include "sdk/FFGLPlugin.h"

namespace plugin {

namespace {

using ffglqs::Param;

std::atomic<FFGLLogFunc> gLogCallback{nullptr};

FFMixed Value(FFUInt32 value) {
    FFMixed result;
    result.PointerValue = nullptr;  // the upper half stays 0
    result.UIntValue = value;
    return result;
}

FFMixed Pointer(const void* pointer) {
    FFMixed result;
    result.PointerValue = const_cast<void*>(pointer);
    return result;
}

FFMixed FloatBits(float value) {
    FFUInt32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return Value(bits);
}

FFMixed Fail() { return Value(ffgl::kFail); }

float AsFloat(const FFMixed& value) {
    float f;
    std::memcpy(&f, &value.UIntValue, sizeof(f));
    return f;
}

template <class T>
T* As(FFMixed input) {
    return static_cast<T*>(input.PointerValue);
}

// The prototype answers plugin-level questions; it never gets a GL context.
// Hosts may ask those questions from several threads at once before code
// 34, so it is made (and dropped by code 2) under a lock.
std::unique_ptr<CFFGLPlugin>& PrototypeSlot() {
    static std::unique_ptr<CFFGLPlugin> prototype;
    return prototype;
}

std::mutex gPrototypeMutex;

CFFGLPlugin* EnsurePrototype() {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    std::unique_ptr<CFFGLPlugin>& slot = PrototypeSlot();
    if (!slot) slot.reset(CreateEffectInstance());
    return slot.get();
}

void DropPrototype() {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    PrototypeSlot().reset();
}

// Copies at most `request.maxToWrite` characters and no terminator.
FFMixed CopyText(GetStringStructTag* request, const std::string& text) {
    if (!request || !request->address || request->maxToWrite == 0) return Fail();
    const size_t count = text.size() < request->maxToWrite ? text.size() : request->maxToWrite;
    std::memcpy(request->address, text.data(), count);
    return Value(ffgl::kSuccess);
}

FFMixed Capability(FFUInt32 capability) {
    switch (capability) {
        case ffgl::kCapSetTime: return Value(1);
        case ffgl::kCapMinInputFrames: return Value(kMinInputFrames);
        case ffgl::kCapMaxInputFrames: return Value(kMaxInputFrames);
        default: return Value(0);  // top-left orientation and anything else: no
    }
}

FFMixed ParameterQuery(FFUInt32 code, FFMixed input) {
    const CFFGLPlugin* prototype = EnsurePrototype();
    if (!prototype) return code == ffgl::kGetParameterName ? Pointer(nullptr) : Fail();
    if (code == ffgl::kGetNumParameters) return Value(FFUInt32(prototype->GetNumParams()));

    switch (code) {
        case ffgl::kGetElementName: {
            const auto* request = As<GetListElementStruct>(input);
            const Param* param = request ? prototype->GetParamInfo(request->ParameterNumber) : nullptr;
            const std::string* name = param ? param->GetElementName(request->ElementNumber) : nullptr;
            return Pointer(name ? name->c_str() : nullptr);
        }
        case ffgl::kGetElementDefault: {
            const auto* request = As<GetListElementStruct>(input);
            const Param* param = request ? prototype->GetParamInfo(request->ParameterNumber) : nullptr;
            float value = 0.0f;
            if (!param || !param->GetElementValue(request->ElementNumber, value)) return Fail();
            return FloatBits(value);
        }
        case ffgl::kGetRange: {
            auto* request = As<GetRangeStruct>(input);
            const Param* param = request ? prototype->GetParamInfo(request->parameterNumber) : nullptr;
            if (!param) return Fail();
            request->range.min = param->GetRangeMin();
            request->range.max = param->GetRangeMax();
            return Value(ffgl::kSuccess);
        }
        case ffgl::kGetFileExtension: return Pointer(nullptr);
        case ffgl::kGetSeparatorElementIndex: return Fail();
        case ffgl::kGetParameterGroup: {
            auto* request = As<GetStringStructTag>(input);
            const Param* param = request ? prototype->GetParamInfo(request->parameterNumber) : nullptr;
            if (!param) return Fail();
            return CopyText(request, param->GetGroup());
        }
        default: break;
    }

    // The rest carry the parameter index in the input value.
    const Param* param = prototype->GetParamInfo(input.UIntValue);
    if (!param) return code == ffgl::kGetParameterName ? Pointer(nullptr) : Fail();
    switch (code) {
        case ffgl::kGetParameterName: return Pointer(param->GetName().c_str());
        case ffgl::kGetParameterDefault:
            return param->IsTextual() ? Pointer(param->GetDefaultText().c_str()) : FloatBits(param->GetDefault());
        case ffgl::kGetParameterType: return Value(param->GetType());
        case ffgl::kGetNumElements: return Value(FFUInt32(param->GetNumElements()));
        case ffgl::kGetParameterUsage: return Value(0);
        case ffgl::kGetNumFileExtensions: return Value(0);
        case ffgl::kGetNumElementSeparators: return Value(0);
        case ffgl::kGetParameterVisibility: return Value(1);
        default: return Fail();
    }
}

FFMixed Instantiate(const FFGLViewportStruct* viewport) {
    const CFFGLPlugin* made = viewport ? EnsurePrototype() : nullptr;
    if (!made) return Fail();
    const CFFGLPlugin& prototype = *made;
    std::unique_ptr<CFFGLPlugin> instance(CreateEffectInstance());
    for (size_t i = 0; i < prototype.GetNumParams(); ++i) {
        const Param* param = prototype.GetParamInfo(i);
        const FFResult copied = param->IsTextual()
                                    ? instance->SetTextParameter(unsigned(i), param->GetDefaultText().c_str())
                                    : instance->SetFloatParameter(unsigned(i), param->GetDefault());
        if (copied == ffgl::kFail) return Fail();
    }
    if (!EnsureGLEntryPointsLoaded()) return Fail();
    instance->setGLContext(platform::CurrentContextKey());
    if (instance->InitGL(viewport) != ffgl::kSuccess) {
        instance->DeInitGL();
        return Fail();
    }
    return Pointer(instance.release());
}

FFMixed Deinstantiate(CFFGLPlugin* instance) {
    if (instance->connected()) {
        instance->Disconnect();
        instance->setConnected(false);
    }
    // The instance's GL names belong to the context it was made in. With
    // another one current, the same numbers name that context's own objects
    // (the host's among them), so nothing is deleted: the names go with their
    // own context, a leak the host brought on itself.
    if (platform::CurrentContextKey() == instance->glContext()) instance->DeInitGL();
    delete instance;
    return Value(ffgl::kSuccess);
}

FFMixed SetParameter(CFFGLPlugin& instance, const SetParameterStruct* request) {
    if (!request) return Fail();
    const Param* param = instance.GetParamInfo(request->ParameterNumber);
    if (!param) return Fail();
    if (param->IsTextual())
        return Value(instance.SetTextParameter(request->ParameterNumber,
                                               static_cast<const char*>(request->NewParameterValue.PointerValue)));
    return Value(instance.SetFloatParameter(request->ParameterNumber, AsFloat(request->NewParameterValue)));
}

FFMixed GetParameter(CFFGLPlugin& instance, FFUInt32 index) {
    const Param* param = instance.GetParamInfo(index);
    if (!param) return Fail();
    if (param->IsTextual()) return Pointer(instance.GetTextParameter(index));
    return FloatBits(instance.GetFloatParameter(index));
}

FFMixed ProcessFrame(CFFGLPlugin& instance, ProcessOpenGLStruct* frame) {
    if (!frame) return Fail();
    if (!instance.connected()) {
        instance.Connect();
        instance.setConnected(true);
    }
    return Value(instance.ProcessOpenGL(frame));
}

FFMixed SetElementValue(CFFGLPlugin& instance, const SetParameterElementValueStruct* request) {
    if (!request) return Fail();
    Param* param = instance.GetParamInfo(request->ParameterNumber);
    const float value = AsFloat(request->NewParameterValue);
    if (!param || !std::isfinite(value) || !param->SetElementValue(request->ElementNumber, value)) return Fail();
    return Value(ffgl::kSuccess);
}

FFMixed ParameterEvents(GetParamEventsStruct* request) {
    if (!request) return Fail();
    request->numEvents = 0;  // nothing here raises parameter events
    return Value(ffgl::kSuccess);
}

FFMixed InstanceCall(FFUInt32 code, FFMixed input, CFFGLPlugin& instance) {
    switch (code) {
        case ffgl::kGetParameterDisplay: {
            return Pointer(instance.GetParamInfo(input.UIntValue) ? instance.GetParameterDisplay(input.UIntValue)
                                                                  : nullptr);
        }
        case ffgl::kSetParameter: return SetParameter(instance, As<SetParameterStruct>(input));
        case ffgl::kGetParameter: return GetParameter(instance, input.UIntValue);
        case ffgl::kGetInputStatus: return Value(instance.GetInputStatus(input.UIntValue));
        case ffgl::kProcessOpenGL: return ProcessFrame(instance, As<ProcessOpenGLStruct>(input));
        case ffgl::kDeinstantiateGL: return Deinstantiate(&instance);
        case ffgl::kSetTime: {
            const auto* seconds = As<double>(input);
            return seconds ? Value(instance.SetTime(*seconds)) : Fail();
        }
        case ffgl::kConnect: {
            const FFResult result = instance.Connect();
            instance.setConnected(true);
            return Value(result);
        }
        case ffgl::kDisconnect: {
            const FFResult result = instance.Disconnect();
            instance.setConnected(false);
            return Value(result);
        }
        case ffgl::kResize: {
            const auto* viewport = As<FFGLViewportStruct>(input);
            return viewport ? Value(instance.Resize(viewport)) : Fail();
        }
        case ffgl::kSetElementValue: return SetElementValue(instance, As<SetParameterElementValueStruct>(input));
        case ffgl::kSetBeatInfo: {
            const auto* beat = As<SetBeatinfoStruct>(input);
            if (!beat || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) return Fail();
            instance.SetBeatInfo(beat->bpm, beat->barPhase);
            return Value(ffgl::kSuccess);
        }
        case ffgl::kSetHostInfo: {
            const auto* host = As<SetHostinfoStruct>(input);
            if (!host) return Fail();
            instance.SetHostInfo(host->name, host->version);
            return Value(ffgl::kSuccess);
        }
        case ffgl::kSetSampleRate: instance.SetSampleRate(input.UIntValue); return Value(ffgl::kSuccess);
        case ffgl::kGetParameterEvents: return ParameterEvents(As<GetParamEventsStruct>(input));
        case ffgl::kGetParameterDisplayName: {
            auto* request = As<GetStringStructTag>(input);
            const Param* param = request ? instance.GetParamInfo(request->parameterNumber) : nullptr;
            return param ? CopyText(request, param->GetDisplayName()) : Fail();
        }
        default: return Fail();
    }
}

bool IsInstanceCode(FFUInt32 code) {
    switch (code) {
        case ffgl::kGetParameterDisplay:
        case ffgl::kSetParameter:
        case ffgl::kGetParameter:
        case ffgl::kGetInputStatus:
        case ffgl::kProcessOpenGL:
        case ffgl::kDeinstantiateGL:
        case ffgl::kSetTime:
        case ffgl::kConnect:
        case ffgl::kDisconnect:
        case ffgl::kResize:
        case ffgl::kSetElementValue:
        case ffgl::kSetBeatInfo:
        case ffgl::kSetHostInfo:
        case ffgl::kSetSampleRate:
        case ffgl::kGetParameterEvents:
        case ffgl::kGetParameterDisplayName: return true;
        default: return false;
    }
}

bool IsParameterQuery(FFUInt32 code) {
    switch (code) {
        case ffgl::kGetNumParameters:
        case ffgl::kGetParameterName:
        case ffgl::kGetParameterDefault:
        case ffgl::kGetParameterType:
        case ffgl::kGetNumElements:
        case ffgl::kGetParameterUsage:
        case ffgl::kGetElementName:
        case ffgl::kGetElementDefault:
        case ffgl::kGetRange:
        case ffgl::kGetNumFileExtensions:
        case ffgl::kGetFileExtension:
        case ffgl::kGetParameterVisibility:
        case ffgl::kGetNumElementSeparators:
        case ffgl::kGetSeparatorElementIndex:
        case ffgl::kGetParameterGroup: return true;
        default: return false;
    }
}

FFMixed PluginCall(FFUInt32 code, FFMixed input) {
    switch (code) {
        case ffgl::kGetInfo: return Pointer(&GetPluginInfo());
        case ffgl::kGetExtendedInfo: return Pointer(&GetPluginExtendedInfo());
        case ffgl::kInitialise: return EnsurePrototype() ? Value(ffgl::kSuccess) : Fail();
        case ffgl::kDeinitialise: DropPrototype(); return Value(ffgl::kSuccess);
        case ffgl::kGetPluginCaps: return Capability(input.UIntValue);
        case ffgl::kGetPluginShortName: return Pointer(nullptr);
        case ffgl::kInstantiateGL: return Instantiate(As<FFGLViewportStruct>(input));
        case ffgl::kGetThumbnail: {
            if (auto* thumbnail = As<GetThumbnailStruct>(input)) {
                thumbnail->width = 0;
                thumbnail->height = 0;
            }
            return Fail();  // no thumbnail
        }
        case ffgl::kEnablePluginCap: return Fail();  // top-left orientation is not supported
        default: return Fail();
    }
}

}  // namespace

FFMixed Dispatch(FFUInt32 functionCode, FFMixed input, FFInstanceID instance) noexcept {
    try {
        if (IsInstanceCode(functionCode)) {
            if (!instance) return Fail();
            return InstanceCall(functionCode, input, *static_cast<CFFGLPlugin*>(instance));
        }
        if (IsParameterQuery(functionCode)) return ParameterQuery(functionCode, input);
        return PluginCall(functionCode, input);
    } catch (...) {
        return Fail();
    }
}

void StoreLogCallback(FFGLLogFunc log) noexcept { gLogCallback.store(log); }

FFGLLogFunc StoredLogCallback() noexcept { return gLogCallback.load(); }

}  // namespace plugin
