/*
 * Turns a numeric function code from the host into a call on the right object and packs the answer
 * into an FFMixed. Dispatch looks the code up in kCalls and runs its handler with no object, the
 * shared prototype or the instance the host passed in. Instantiate makes an effect, gives it the
 * prototype's defaults and hands the raw pointer to the host, which passes it back on later calls
 * until Deinstantiate deletes it. The shared state is the prototype, made and dropped under a
 * mutex, and the atomic log callback.
 */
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
#include "sdk/HostCallScope.h"

namespace plugin {

namespace {

using ffglqs::Param;

// Atomic, so a store and a load on different threads need no lock. Null until StoreLogCallback is
// given a function.
std::atomic<FFGLLogFunc> gLogCallback{nullptr};

// The order of the two writes matters: the pointer member clears the whole union, then the 32-bit
// member fills its part. Reversed, the null would wipe the value.
FFMixed Value(FFUInt32 value) {
    FFMixed result;
    result.PointerValue = nullptr;  // the upper half stays 0
    result.UIntValue = value;
    return result;
}

// The const goes only because the union's member is a plain void*. Ownership passes to the host in
// one case, the instance released by Instantiate; other pointers stay borrowed.
FFMixed Pointer(const void* pointer) {
    FFMixed result;
    result.PointerValue = const_cast<void*>(pointer);
    return result;
}

// Floats travel as their bit pattern, not converted: 1.0f is sent as 0x3F800000, where a numeric
// cast would send 1.
FFMixed FloatBits(float value) {
    FFUInt32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return Value(bits);
}

FFMixed Fail() { return Value(ffgl::kFail); }

// The inverse of FloatBits. NaN and infinity come through unchanged, so a caller that must refuse
// them tests the result.
float AsFloat(const FFMixed& value) {
    float f;
    std::memcpy(&f, &value.UIntValue, sizeof(f));
    return f;
}

// An unchecked cast: the function code alone says which struct the pointer refers to, so T must
// match the row in kCalls. Null stays null, and the callers test for it.
template <class T>
T* As(FFMixed input) {
    return static_cast<T*>(input.PointerValue);
}

// The prototype answers plugin-level questions; it never gets a GL context.
// Hosts may ask those questions from several threads at once before code
// 34, so it is made (and dropped by code 2) under a lock.
std::unique_ptr<CFFGLPlugin>& PrototypeSlot() {
    // Reached only with gPrototypeMutex held; the returned reference must not be used after the
    // lock is gone.
    static std::unique_ptr<CFFGLPlugin> prototype;
    return prototype;
}

// Covers making and dropping the prototype, not the calls made on it afterwards.
std::mutex gPrototypeMutex;

// Builds the prototype on the first question that needs it, so kInitialise need not come first.
// The pointer is borrowed and ends with DropPrototype, after which the next question builds a new
// one.
CFFGLPlugin* EnsurePrototype() {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    std::unique_ptr<CFFGLPlugin>& slot = PrototypeSlot();
    // If the factory throws, the slot stays empty and Dispatch answers with a failure, so the next
    // call tries again.
    if (!slot) slot.reset(CreateEffectInstance());
    return slot.get();
}

// Does nothing when the slot is empty. Names and default texts handed out from the prototype end
// with it.
void DropPrototype() {
    std::lock_guard<std::mutex> lock(gPrototypeMutex);
    PrototypeSlot().reset();
}

// Copies at most `request.maxToWrite` characters and no terminator.
FFMixed CopyText(GetStringStructTag* request, const std::string& text) {
    // No room at all is a failure, but an empty text is a success that writes nothing.
    if (!request || !request->address || request->maxToWrite == 0) return Fail();
    // With maxToWrite 4, "Color" arrives as "Colo". With 16, five characters are written and the
    // bytes after them keep what the host had there.
    const size_t count = text.size() < request->maxToWrite ? text.size() : request->maxToWrite;
    std::memcpy(request->address, text.data(), count);
    return Value(ffgl::kSuccess);
}

FFMixed Capability(FFUInt32 capability) {
    switch (capability) {
        case ffgl::kCapSetTime: return Value(1);
        // The input counts are the effect class's: one for an effect, none
        // for a source, two for a mixer.
        case ffgl::kCapMinInputFrames:
        case ffgl::kCapMaxInputFrames: {
            // These codes are listed under kPlugin, so the handler gets no target and has to fetch
            // the prototype itself.
            const CFFGLPlugin* prototype = EnsurePrototype();
            if (!prototype) return Fail();
            return Value(capability == ffgl::kCapMinInputFrames ? prototype->GetMinInputs()
                                                                : prototype->GetMaxInputs());
        }
        default: return Value(0);  // top-left orientation and anything else: no
    }
}

// Until release() at the end the unique_ptr owns the new instance, so an early return or an
// exception deletes it and the host never sees a half-made one.
FFMixed Instantiate(const FFGLViewportStruct* viewport) {
    // A null viewport fails here, before a prototype is built for it.
    const CFFGLPlugin* made = viewport ? EnsurePrototype() : nullptr;
    if (!made) return Fail();
    const CFFGLPlugin& prototype = *made;
    std::unique_ptr<CFFGLPlugin> instance(CreateEffectInstance());
    // Both objects come from the same factory, so index i names the same parameter in each. The
    // defaults go in before InitGL, which can therefore rely on them.
    for (size_t i = 0; i < prototype.GetNumParams(); ++i) {
        const Param* param = prototype.GetParamInfo(i);
        const FFResult copied = param->IsTextual()
                                    ? instance->SetTextParameter(unsigned(i), param->GetDefaultText().c_str())
                                    : instance->SetFloatParameter(unsigned(i), param->GetDefault());
        // Only kFail stops the instantiation; other results are accepted.
        if (copied == ffgl::kFail) return Fail();
    }
    // Must come before InitGL, which calls GL through the loaded pointers. The loader does not
    // keep a failure, so the host can instantiate again once a context is current.
    if (!EnsureGLEntryPointsLoaded()) return Fail();
    const ffglex::HostCallScope call;
    // Deinstantiate compares this key with the current context to decide whether the GL objects
    // may be deleted.
    instance->setGLContext(platform::CurrentContextKey());
    if (instance->InitGL(viewport) != ffgl::kSuccess) {
        // InitGL may have created some objects before it failed, so DeInitGL gets its turn while
        // the same context is current and the instance still exists.
        instance->DeInitGL();
        return Fail();
    }
    return Pointer(instance.release());
}

// Ends what Instantiate began: disconnect, release GL objects, delete. The host's pointer is
// dangling afterwards and must not be passed in again.
FFMixed Deinstantiate(CFFGLPlugin* instance) {
    // For a host that skips kDisconnect: an effect that was connected still gets its Disconnect
    // before it goes.
    if (instance->connected()) {
        instance->Disconnect();
        instance->setConnected(false);
    }
    // The instance's GL names belong to the context it was made in. With
    // another one current, the same numbers name that context's own objects
    // (the host's among them), so nothing is deleted: the names go with their
    // own context, a leak the host brought on itself.
    if (platform::CurrentContextKey() == instance->glContext()) {
        const ffglex::HostCallScope call;
        instance->DeInitGL();
    }
    delete instance;
    return Value(ffgl::kSuccess);
}

// The request carries no type of its own. The parameter decides whether the value is read as a
// text pointer or as float bits, so an unknown number has to fail before the value is touched.
FFMixed SetParameter(CFFGLPlugin& instance, const SetParameterStruct* request) {
    if (!request) return Fail();
    const Param* param = instance.GetParamInfo(request->ParameterNumber);
    if (!param) return Fail();
    if (param->IsTextual())
        return Value(instance.SetTextParameter(request->ParameterNumber,
                                               static_cast<const char*>(request->NewParameterValue.PointerValue)));
    return Value(instance.SetFloatParameter(request->ParameterNumber, AsFloat(request->NewParameterValue)));
}

// The host needs the parameter's type to read the answer, a text pointer or float bits; nothing in
// the result tells them apart.
FFMixed GetParameter(CFFGLPlugin& instance, FFUInt32 index) {
    const Param* param = instance.GetParamInfo(index);
    if (!param) return Fail();
    if (param->IsTextual()) return Pointer(instance.GetTextParameter(index));
    return FloatBits(instance.GetFloatParameter(index));
}

FFMixed ProcessFrame(CFFGLPlugin& instance, ProcessOpenGLStruct* frame) {
    if (!frame) return Fail();
    const ffglex::HostCallScope call;
    // Connects late for a host that never sends kConnect. The flag limits this to the first frame,
    // or the first one after a kDisconnect.
    if (!instance.connected()) {
        instance.Connect();
        // Set after Connect returns, so if it throws, the next frame tries again. A failing result
        // from Connect does not hold back the frame.
        instance.setConnected(true);
    }
    return Value(instance.ProcessOpenGL(frame));
}

FFMixed SetElementValue(CFFGLPlugin& instance, const SetParameterElementValueStruct* request) {
    if (!request) return Fail();
    Param* param = instance.GetParamInfo(request->ParameterNumber);
    const float value = AsFloat(request->NewParameterValue);
    // Evaluated left to right, so the parameter is used only once it is known to exist. A value
    // that is not finite is refused before it can be stored.
    if (!param || !std::isfinite(value) || !param->SetElementValue(request->ElementNumber, value)) return Fail();
    return Value(ffgl::kSuccess);
}

FFMixed ParameterEvents(GetParamEventsStruct* request) {
    if (!request) return Fail();
    // Written even though it is zero, because the host would otherwise read whatever its struct
    // held before.
    request->numEvents = 0;  // nothing here raises parameter events
    return Value(ffgl::kSuccess);
}

// Who answers a function code: the plugin itself, the prototype (questions
// about parameters, before any instance exists) or the instance it names.
enum class Answers { kPlugin, kPrototype, kInstance };

// `target` is null for the plugin, the prototype or the instance otherwise.
using Handler = FFMixed (*)(FFMixed input, CFFGLPlugin* target);

// Dispatch guarantees a target that is not null for kPrototype and kInstance rows, so their
// handlers use it unchecked. A row moved to kPlugin would get null instead.
struct Call {
    FFUInt32 code;
    Answers by;
    Handler handler;
};

// Every function code answered, each with its handler: the one list of them.
// Any other code fails.
const Call kCalls[] = {
    // The plugin.
    {ffgl::kGetInfo, Answers::kPlugin, [](FFMixed, CFFGLPlugin*) { return Pointer(&GetPluginInfo()); }},
    {ffgl::kGetExtendedInfo, Answers::kPlugin,
     [](FFMixed, CFFGLPlugin*) { return Pointer(&GetPluginExtendedInfo()); }},
    {ffgl::kInitialise, Answers::kPlugin,
     [](FFMixed, CFFGLPlugin*) { return EnsurePrototype() ? Value(ffgl::kSuccess) : Fail(); }},
    {ffgl::kDeinitialise, Answers::kPlugin,
     [](FFMixed, CFFGLPlugin*) {
         // Instances are left alone; each one lasts until its own kDeinstantiateGL.
         DropPrototype();
         return Value(ffgl::kSuccess);
     }},
    {ffgl::kGetPluginCaps, Answers::kPlugin, [](FFMixed input, CFFGLPlugin*) { return Capability(input.UIntValue); }},
    {ffgl::kGetPluginShortName, Answers::kPlugin, [](FFMixed, CFFGLPlugin*) { return Pointer(nullptr); }},
    {ffgl::kInstantiateGL, Answers::kPlugin,
     [](FFMixed input, CFFGLPlugin*) { return Instantiate(As<FFGLViewportStruct>(input)); }},
    {ffgl::kGetThumbnail, Answers::kPlugin,
     [](FFMixed input, CFFGLPlugin*) {
         // Zeroed although the answer is a failure, so a host that reads the struct anyway finds
         // an empty picture.
         if (auto* thumbnail = As<GetThumbnailStruct>(input)) {
             thumbnail->width = 0;
             thumbnail->height = 0;
         }
         return Fail();  // no thumbnail
     }},
    // Top-left orientation is not supported.
    {ffgl::kEnablePluginCap, Answers::kPlugin, [](FFMixed, CFFGLPlugin*) { return Fail(); }},

    // Parameters, answered by the prototype.
    {ffgl::kGetNumParameters, Answers::kPrototype,
     [](FFMixed, CFFGLPlugin* prototype) { return Value(FFUInt32(prototype->GetNumParams())); }},
    {ffgl::kGetParameterName, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         // An unknown index answers null rather than kFail, because the host would take kFail for
         // the address of a string.
         const Param* param = prototype->GetParamInfo(input.UIntValue);
         return Pointer(param ? param->GetName().c_str() : nullptr);
     }},
    {ffgl::kGetParameterDefault, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         const Param* param = prototype->GetParamInfo(input.UIntValue);
         if (!param) return Fail();
         return param->IsTextual() ? Pointer(param->GetDefaultText().c_str()) : FloatBits(param->GetDefault());
     }},
    {ffgl::kGetParameterType, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         const Param* param = prototype->GetParamInfo(input.UIntValue);
         return param ? Value(param->GetType()) : Fail();
     }},
    {ffgl::kGetNumElements, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         const Param* param = prototype->GetParamInfo(input.UIntValue);
         return param ? Value(FFUInt32(param->GetNumElements())) : Fail();
     }},
    {ffgl::kGetParameterUsage, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         return prototype->GetParamInfo(input.UIntValue) ? Value(0) : Fail();
     }},
    {ffgl::kGetElementName, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         // Each step passes on the null of the one before, so a missing request, parameter or
         // element ends in the same null answer.
         const auto* request = As<GetListElementStruct>(input);
         const Param* param = request ? prototype->GetParamInfo(request->ParameterNumber) : nullptr;
         const std::string* name = param ? param->GetElementName(request->ElementNumber) : nullptr;
         return Pointer(name ? name->c_str() : nullptr);
     }},
    {ffgl::kGetElementDefault, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         const auto* request = As<GetListElementStruct>(input);
         const Param* param = request ? prototype->GetParamInfo(request->ParameterNumber) : nullptr;
         float value = 0.0f;
         // The value is read only after GetElementValue reports success, so the 0 it starts with
         // never reaches the host.
         if (!param || !param->GetElementValue(request->ElementNumber, value)) return Fail();
         return FloatBits(value);
     }},
    {ffgl::kGetRange, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         auto* request = As<GetRangeStruct>(input);
         const Param* param = request ? prototype->GetParamInfo(request->parameterNumber) : nullptr;
         if (!param) return Fail();
         // The range goes into the host's struct and the return value is only a status; on failure
         // the struct is untouched.
         request->range.min = param->GetRangeMin();
         request->range.max = param->GetRangeMax();
         return Value(ffgl::kSuccess);
     }},
    {ffgl::kGetNumFileExtensions, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         // Zero for a parameter that exists, failure for one that does not. It agrees with
         // kGetFileExtension, which has no name to give.
         return prototype->GetParamInfo(input.UIntValue) ? Value(0) : Fail();
     }},
    {ffgl::kGetFileExtension, Answers::kPrototype, [](FFMixed, CFFGLPlugin*) { return Pointer(nullptr); }},
    {ffgl::kGetParameterVisibility, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         // Answered by the prototype, so visibility is the same for all instances and does not
         // change while running.
         return prototype->GetParamInfo(input.UIntValue) ? Value(1) : Fail();
     }},
    {ffgl::kGetNumElementSeparators, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         return prototype->GetParamInfo(input.UIntValue) ? Value(0) : Fail();
     }},
    {ffgl::kGetSeparatorElementIndex, Answers::kPrototype, [](FFMixed, CFFGLPlugin*) { return Fail(); }},
    {ffgl::kGetParameterGroup, Answers::kPrototype,
     [](FFMixed input, CFFGLPlugin* prototype) {
         auto* request = As<GetStringStructTag>(input);
         const Param* param = request ? prototype->GetParamInfo(request->parameterNumber) : nullptr;
         return param ? CopyText(request, param->GetGroup()) : Fail();
     }},

    // The instance.
    {ffgl::kGetParameterDisplay, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         return Pointer(instance->GetParamInfo(input.UIntValue) ? instance->GetParameterDisplay(input.UIntValue)
                                                                : nullptr);
     }},
    {ffgl::kSetParameter, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) { return SetParameter(*instance, As<SetParameterStruct>(input)); }},
    {ffgl::kGetParameter, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) { return GetParameter(*instance, input.UIntValue); }},
    {ffgl::kGetInputStatus, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) { return Value(instance->GetInputStatus(input.UIntValue)); }},
    {ffgl::kProcessOpenGL, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) { return ProcessFrame(*instance, As<ProcessOpenGLStruct>(input)); }},
    {ffgl::kDeinstantiateGL, Answers::kInstance, [](FFMixed, CFFGLPlugin* instance) { return Deinstantiate(instance); }},
    {ffgl::kSetTime, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         // Time comes by pointer because a double needs 64 bits and the union's integer member has
         // 32.
         const auto* seconds = As<double>(input);
         return seconds ? Value(instance->SetTime(*seconds)) : Fail();
     }},
    {ffgl::kConnect, Answers::kInstance,
     [](FFMixed, CFFGLPlugin* instance) {
         const FFResult result = instance->Connect();
         // Set whatever Connect answered, so that the next ProcessFrame does not connect a second
         // time. Here, unlike there, the host gets to see the result.
         instance->setConnected(true);
         return Value(result);
     }},
    {ffgl::kDisconnect, Answers::kInstance,
     [](FFMixed, CFFGLPlugin* instance) {
         const FFResult result = instance->Disconnect();
         // Cleared whatever the result, so Deinstantiate does not disconnect again; a further
         // frame would reconnect.
         instance->setConnected(false);
         return Value(result);
     }},
    {ffgl::kResize, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         const auto* viewport = As<FFGLViewportStruct>(input);
         return viewport ? Value(instance->Resize(viewport)) : Fail();
     }},
    {ffgl::kSetElementValue, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         return SetElementValue(*instance, As<SetParameterElementValueStruct>(input));
     }},
    {ffgl::kSetBeatInfo, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         const auto* beat = As<SetBeatinfoStruct>(input);
         // One bad number rejects the pair, and the instance keeps its earlier tempo and phase.
         if (!beat || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) return Fail();
         instance->SetBeatInfo(beat->bpm, beat->barPhase);
         return Value(ffgl::kSuccess);
     }},
    {ffgl::kSetHostInfo, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         const auto* host = As<SetHostinfoStruct>(input);
         if (!host) return Fail();
         instance->SetHostInfo(host->name, host->version);
         return Value(ffgl::kSuccess);
     }},
    {ffgl::kSetSampleRate, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         instance->SetSampleRate(input.UIntValue);
         return Value(ffgl::kSuccess);
     }},
    {ffgl::kGetParameterEvents, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin*) { return ParameterEvents(As<GetParamEventsStruct>(input)); }},
    {ffgl::kGetParameterDisplayName, Answers::kInstance,
     [](FFMixed input, CFFGLPlugin* instance) {
         // Asked of the instance, unlike the group name, so the display name can differ between
         // instances of one effect.
         auto* request = As<GetStringStructTag>(input);
         const Param* param = request ? instance->GetParamInfo(request->parameterNumber) : nullptr;
         return param ? CopyText(request, param->GetDisplayName()) : Fail();
     }},
};

// The first match wins, so a second row with the same code would never run.
const Call* FindCall(FFUInt32 code) {
    for (const Call& call : kCalls)
        if (call.code == code) return &call;
    return nullptr;
}

}  // namespace

FFMixed Dispatch(FFUInt32 functionCode, FFMixed input, FFInstanceID instance) noexcept {
    // The function is noexcept, so an exception that got past this block would end the host's
    // process. An allocation failure in the factory, for example, becomes a plain failure here.
    try {
        const Call* call = FindCall(functionCode);
        if (!call) return Fail();
        switch (call->by) {
            case Answers::kPlugin: return call->handler(input, nullptr);
            case Answers::kPrototype: {
                CFFGLPlugin* prototype = EnsurePrototype();
                // A name is a pointer: without one the answer is null.
                if (!prototype) return functionCode == ffgl::kGetParameterName ? Pointer(nullptr) : Fail();
                return call->handler(input, prototype);
            }
            case Answers::kInstance:
                // Null is the only wrong instance recognised. The cast fits because Instantiate
                // gave out exactly a CFFGLPlugin pointer as void*.
                if (!instance) return Fail();
                return call->handler(input, static_cast<CFFGLPlugin*>(instance));
        }
        // Reached only if a row's `by` is none of the three values.
        return Fail();
    } catch (...) {
        return Fail();
    }
}

void StoreLogCallback(FFGLLogFunc log) noexcept { gLogCallback.store(log); }

FFGLLogFunc StoredLogCallback() noexcept { return gLogCallback.load(); }

}  // namespace plugin
