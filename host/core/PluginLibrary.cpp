/*
 * Wraps a plugin's one entry point, plugMain, in typed calls. Load opens the library and looks up
 * its symbols; after that a method packs its argument into an FFMixed, sends it with an operation
 * code, and decodes the FFMixed that comes back. Arguments that need more than one number travel
 * as a structure passed by pointer, which lives on the stack just for the call. Nothing here
 * tracks the plugin's state, so the caller keeps the order: Initialise, then InstantiateGL, then
 * calls on that instance, then DeinstantiateGL and Deinitialise.
 */
#include "host/core/PluginLibrary.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ffglhost {
namespace {

// Callers may pass null when they do not want the reason.
void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

// Structures carry padding the plugin may copy around; zero all of it, in
// place, since copying a structure need not copy its padding.
template <typename Struct>
void Clear(Struct& value) {
    std::memset(&value, 0, sizeof value);
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error) {
    // Checked ahead of the loader so that a wrong path gets a plain message instead of the
    // loader's own wording.
    if (!platform::FileExists(path)) {
        SetError(error, "plugin not found: " + path);
        return nullptr;
    }
    std::string reason;
    std::unique_ptr<platform::SharedLibrary> library = platform::SharedLibrary::Open(path, &reason);
    if (!library) {
        SetError(error, "cannot load " + path + ": " + reason);
        return nullptr;
    }
    // For a leak checker at exit (SharedLibrary::KeepLoaded).
    if (std::getenv("FFGLHOST_KEEP_LOADED")) library->KeepLoaded();
    // plugMain is required. Returning null here also destroys `library`, so a file that is no
    // plugin is not held on to.
    auto main = reinterpret_cast<FF_Main_FuncPtr>(library->Symbol("plugMain"));
    if (!main) {
        SetError(error, path + " does not export plugMain");
        return nullptr;
    }
    // This export is optional: a null pointer is passed on, and SetLogCallback then answers false.
    auto setLog = reinterpret_cast<FF_SetLogCallback_FuncPtr>(library->Symbol("SetLogCallback"));
    // The object takes the library along because `main` and `setLog` point into its code.
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, std::move(library), main, setLog));
}

PluginLibrary::~PluginLibrary() = default;

void* PluginLibrary::FindSymbol(const char* name) const { return library_->Symbol(name); }

FFMixed PluginLibrary::Call(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
    return main_(code, input, instance);
}

// Where pointers are 64 bits wide, UIntValue covers half of the union; clearing first keeps the
// other half zero instead of stack leftovers.
FFMixed PluginLibrary::MakeU32(uint32_t value) {
    FFMixed mixed;
    Clear(mixed);
    mixed.UIntValue = value;
    return mixed;
}

// The bits of the float are carried over, not its value converted: 1.0f travels as 0x3F800000,
// where a cast would send 1.
FFMixed PluginLibrary::MakeFloat(float value) {
    FFMixed mixed;
    Clear(mixed);
    std::memcpy(&mixed.UIntValue, &value, sizeof value);
    return mixed;
}

// The const is dropped because the union holds a plain void*. The FFMixed does not own what it
// points to, so that must outlive the call.
FFMixed PluginLibrary::MakePointer(const void* pointer) {
    FFMixed mixed;
    Clear(mixed);
    mixed.PointerValue = const_cast<void*>(pointer);
    return mixed;
}

// The reverse of MakeFloat: the bits 0x3F000000 come back as 0.5f. Failure is not looked for, so a
// failed call's result is turned into a float like any other.
float PluginLibrary::AsFloat(FFMixed value) {
    float result;
    std::memcpy(&result, &value.UIntValue, sizeof result);
    return result;
}

// The text is handed on as the plugin's own pointer, neither copied nor to be freed by the caller.
// Null stands for a failed call.
const char* PluginLibrary::CallForText(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
    const FFMixed result = Call(code, input, instance);
    return IsFail(result) ? nullptr : static_cast<const char*>(result.PointerValue);
}

const PluginInfoStruct* PluginLibrary::GetInfo() const {
    const FFMixed result = Call(ffgl::kGetInfo, MakeU32(0));
    return IsFail(result) ? nullptr : static_cast<const PluginInfoStruct*>(result.PointerValue);
}

uint32_t PluginLibrary::Deinitialise() const {
    return CallU32(ffgl::kDeinitialise, MakeU32(0));
}

uint32_t PluginLibrary::NumParameters(FFInstanceID instance) const {
    return CallU32(ffgl::kGetNumParameters, MakeU32(0), instance);
}

const char* PluginLibrary::ParameterName(uint32_t index, FFInstanceID instance) const {
    return CallForText(ffgl::kGetParameterName, MakeU32(index), instance);
}

FFMixed PluginLibrary::ParameterDefault(uint32_t index, FFInstanceID instance) const {
    return Call(ffgl::kGetParameterDefault, MakeU32(index), instance);
}

// Use ParameterDefault instead when a failure has to be told from a value, since it returns the
// raw answer.
float PluginLibrary::ParameterDefaultFloat(uint32_t index, FFInstanceID instance) const {
    return AsFloat(ParameterDefault(index, instance));
}

uint32_t PluginLibrary::GetCapability(uint32_t capability) const {
    return CallU32(ffgl::kGetPluginCaps, MakeU32(capability));
}

const PluginExtendedInfoStruct* PluginLibrary::GetExtendedInfo() const {
    const FFMixed result = Call(ffgl::kGetExtendedInfo, MakeU32(0));
    return IsFail(result) ? nullptr : static_cast<const PluginExtendedInfoStruct*>(result.PointerValue);
}

uint32_t PluginLibrary::ParameterType(uint32_t index, FFInstanceID instance) const {
    return CallU32(ffgl::kGetParameterType, MakeU32(index), instance);
}

uint32_t PluginLibrary::NumElements(uint32_t index, FFInstanceID instance) const {
    return CallU32(ffgl::kGetNumElements, MakeU32(index), instance);
}

uint32_t PluginLibrary::ParameterUsage(uint32_t index, FFInstanceID instance) const {
    return CallU32(ffgl::kGetParameterUsage, MakeU32(index), instance);
}

const char* PluginLibrary::ShortName() const {
    return CallForText(ffgl::kGetPluginShortName, MakeU32(0));
}

uint32_t PluginLibrary::Initialise() const {
    return CallU32(ffgl::kInitialise, MakeU32(0));
}

// Parameter and element number do not fit one FFMixed together, so both go in a request structure.
// The text comes back in the call's result, not in the request, which is gone on return.
const char* PluginLibrary::ElementName(uint32_t index, uint32_t element, FFInstanceID instance) const {
    GetListElementStruct request;
    Clear(request);
    request.ParameterNumber = index;
    request.ElementNumber = element;
    return CallForText(ffgl::kGetElementName, MakePointer(&request), instance);
}

FFMixed PluginLibrary::ElementDefault(uint32_t index, uint32_t element, FFInstanceID instance) const {
    GetListElementStruct request;
    Clear(request);
    request.ParameterNumber = index;
    request.ElementNumber = element;
    return Call(ffgl::kGetElementDefault, MakePointer(&request), instance);
}

float PluginLibrary::ElementDefaultFloat(uint32_t index, uint32_t element, FFInstanceID instance) const {
    return AsFloat(ElementDefault(index, element, instance));
}

// Both strings go over as bare pointers without a copy made here, so they must be valid at least
// until the call returns.
uint32_t PluginLibrary::SetHostInfo(const char* name, const char* version, FFInstanceID instance) const {
    SetHostinfoStruct info;
    Clear(info);
    info.name = name;
    info.version = version;
    return CallWithPointer(ffgl::kSetHostInfo, &info, instance);
}

uint32_t PluginLibrary::SetSampleRate(uint32_t rate, FFInstanceID instance) const {
    return CallU32(ffgl::kSetSampleRate, MakeU32(rate), instance);
}

// The answer arrives in two parts: the status as the result, the limits written into the request.
// The limits are copied whatever the status, so look at `code` before using them; a plugin that
// writes nothing leaves both at the zero set by Clear.
RangeResult PluginLibrary::GetRange(uint32_t index, FFInstanceID instance) const {
    GetRangeStruct request;
    Clear(request);
    request.parameterNumber = index;
    RangeResult result;
    result.code = CallWithPointer(ffgl::kGetRange, &request, instance);
    result.min = request.range.min;
    result.max = request.range.max;
    return result;
}

// The structure is the caller's and is passed on as it is, so whatever the plugin writes into it
// is there for the caller afterwards.
uint32_t PluginLibrary::GetThumbnail(GetThumbnailStruct& request) const {
    return CallWithPointer(ffgl::kGetThumbnail, &request);
}

uint32_t PluginLibrary::NumFileExtensions(uint32_t index, FFInstanceID instance) const {
    return CallU32(ffgl::kGetNumFileExtensions, MakeU32(index), instance);
}

const char* PluginLibrary::FileExtension(uint32_t index, uint32_t extension, FFInstanceID instance) const {
    GetFileExtensionStruct request;
    Clear(request);
    request.ParameterNumber = index;
    request.ExtensionIndex = extension;
    return CallForText(ffgl::kGetFileExtension, MakePointer(&request), instance);
}

uint32_t PluginLibrary::NumElementSeparators(uint32_t index, FFInstanceID instance) const {
    return CallU32(ffgl::kGetNumElementSeparators, MakeU32(index), instance);
}

// The result is the element index itself, not a status with the index stored elsewhere.
uint32_t PluginLibrary::SeparatorElementIndex(uint32_t index, uint32_t separator, FFInstanceID instance) const {
    GetSeparatorElementIndexStruct request;
    Clear(request);
    request.ParameterNumber = index;
    request.SeparatorIndex = separator;
    return CallWithPointer(ffgl::kGetSeparatorElementIndex, &request, instance);
}

uint32_t PluginLibrary::EnablePluginCap(uint32_t capability, FFInstanceID instance) const {
    return CallU32(ffgl::kEnablePluginCap, MakeU32(capability), instance);
}

uint32_t PluginLibrary::RequestParameterString(FFUInt32 code, FFInstanceID instance,
                                               GetStringStructTag& request) const {
    return CallWithPointer(code, &request, instance);
}

namespace {

// Shared by the calls where the plugin writes text into the host's memory, unlike CallForText,
// where it returns a pointer to its own.
std::optional<std::string> RequestString(const PluginLibrary& library, FFUInt32 code, FFInstanceID instance,
                                         uint32_t index, uint32_t maxChars) {
    // The plugin writes no terminator, so keep one spare zero byte of our own.
    std::vector<char> buffer(static_cast<size_t>(maxChars) + 1, '\0');
    GetStringStructTag request;
    Clear(request);
    request.parameterNumber = index;
    request.address = buffer.data();
    // The plugin is told one less than the buffer holds. For maxChars 16 there are 17 bytes, so
    // even 16 written characters are followed by a zero.
    request.maxToWrite = maxChars;
    if (library.RequestParameterString(code, instance, request) != ffgl::kSuccess)
        return std::nullopt;
    // The copy ends at the first zero, so "Mix" gives a string of length 3 without the unused
    // rest. Success with nothing written gives an empty string, while nullopt is kept for failure.
    return std::string(buffer.data());
}

}  // namespace

std::optional<std::string> PluginLibrary::ParameterGroup(uint32_t index, FFInstanceID instance,
                                                         uint32_t maxChars) const {
    return RequestString(*this, ffgl::kGetParameterGroup, instance, index, maxChars);
}

std::optional<std::string> PluginLibrary::ParameterDisplayName(FFInstanceID instance, uint32_t index,
                                                               uint32_t maxChars) const {
    return RequestString(*this, ffgl::kGetParameterDisplayName, instance, index, maxChars);
}

const char* PluginLibrary::ParameterDisplay(FFInstanceID instance, uint32_t index) const {
    return CallForText(ffgl::kGetParameterDisplay, MakeU32(index), instance);
}

// The float is nested as an FFMixed inside the request, and the request itself goes by pointer.
uint32_t PluginLibrary::SetParameter(FFInstanceID instance, uint32_t index, float value) const {
    SetParameterStruct request;
    Clear(request);
    request.ParameterNumber = index;
    request.NewParameterValue = MakeFloat(value);
    return CallWithPointer(ffgl::kSetParameter, &request, instance);
}

// Sends the same operation code as SetParameter, with a pointer where that one puts float bits.
// Nothing here checks the parameter's type, so the caller must pick the method that suits it.
uint32_t PluginLibrary::SetParameterText(FFInstanceID instance, uint32_t index, const char* text) const {
    SetParameterStruct request;
    Clear(request);
    request.ParameterNumber = index;
    request.NewParameterValue = MakePointer(text);
    return CallWithPointer(ffgl::kSetParameter, &request, instance);
}

FFMixed PluginLibrary::GetParameter(FFInstanceID instance, uint32_t index) const {
    return Call(ffgl::kGetParameter, MakeU32(index), instance);
}

float PluginLibrary::GetParameterFloat(FFInstanceID instance, uint32_t index) const {
    return AsFloat(GetParameter(instance, index));
}

uint32_t PluginLibrary::GetInputStatus(FFInstanceID instance, uint32_t input) const {
    return CallU32(ffgl::kGetInputStatus, MakeU32(input), instance);
}

uint32_t PluginLibrary::ProcessOpenGL(FFInstanceID instance, const ProcessOpenGLStruct& frame) const {
    return CallWithPointer(ffgl::kProcessOpenGL, &frame, instance);
}

// The returned pointer is the plugin's handle for the instance and is what the per-instance calls
// take. Null means that instantiation failed. The context the plugin is to draw in must be
// current.
FFInstanceID PluginLibrary::InstantiateGL(const FFGLViewportStruct& viewport) const {
    const FFMixed result = Call(ffgl::kInstantiateGL, MakePointer(&viewport));
    return IsFail(result) ? nullptr : result.PointerValue;
}

uint32_t PluginLibrary::DeinstantiateGL(FFInstanceID instance) const {
    return CallU32(ffgl::kDeinstantiateGL, MakeU32(0), instance);
}

// Sends the address of the local parameter, as the time is a double read through a pointer; it is
// valid only during the call.
uint32_t PluginLibrary::SetTime(FFInstanceID instance, double seconds) const {
    return CallWithPointer(ffgl::kSetTime, &seconds, instance);
}

uint32_t PluginLibrary::Connect(FFInstanceID instance) const {
    return CallU32(ffgl::kConnect, MakeU32(0), instance);
}

uint32_t PluginLibrary::Disconnect(FFInstanceID instance) const {
    return CallU32(ffgl::kDisconnect, MakeU32(0), instance);
}

uint32_t PluginLibrary::Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) const {
    return CallWithPointer(ffgl::kResize, &viewport, instance);
}

// Takes the value as a raw FFMixed so that the caller decides what it holds; SetElementValueFloat
// packs a float for it.
uint32_t PluginLibrary::SetElementValue(FFInstanceID instance, uint32_t index, uint32_t element,
                                        FFMixed value) const {
    SetParameterElementValueStruct request;
    Clear(request);
    request.ParameterNumber = index;
    request.ElementNumber = element;
    request.NewParameterValue = value;
    return CallWithPointer(ffgl::kSetElementValue, &request, instance);
}

uint32_t PluginLibrary::SetElementValueFloat(FFInstanceID instance, uint32_t index, uint32_t element,
                                             float value) const {
    return SetElementValue(instance, index, element, MakeFloat(value));
}

uint32_t PluginLibrary::SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) const {
    SetBeatinfoStruct info;
    Clear(info);
    info.bpm = bpm;
    info.barPhase = barPhase;
    return CallWithPointer(ffgl::kSetBeatInfo, &info, instance);
}

uint32_t PluginLibrary::ParameterVisibility(FFInstanceID instance, uint32_t index) const {
    return CallU32(ffgl::kGetParameterVisibility, MakeU32(index), instance);
}

// The request works both ways: numEvents and events go in as the caller set them, and the plugin's
// changes come back in the same structure.
uint32_t PluginLibrary::GetParameterEvents(FFInstanceID instance, GetParamEventsStruct& request) const {
    return CallWithPointer(ffgl::kGetParameterEvents, &request, instance);
}

// Asks twice: the cleared request, with no array, yields the number of events, and the second call
// fills an array of that size. Nullopt means that either call failed.
std::optional<std::vector<ParamEventStruct>> PluginLibrary::TakeParameterEvents(FFInstanceID instance) const {
    GetParamEventsStruct request;
    Clear(request);
    if (GetParameterEvents(instance, request) != ffgl::kSuccess)
        return std::nullopt;
    std::vector<ParamEventStruct> events(request.numEvents);
    // Nothing waiting is a success with an empty list, and the second call is skipped.
    if (events.empty())
        return events;
    std::memset(events.data(), 0, events.size() * sizeof(ParamEventStruct));
    // On the way in, numEvents now states the room in the array; on the way out it is read as the
    // number delivered.
    request.numEvents = static_cast<FFUInt32>(events.size());
    request.events = events.data();
    if (GetParameterEvents(instance, request) != ffgl::kSuccess)
        return std::nullopt;
    // The count may differ from the first answer. With room for 3, a reported 2 trims the list to
    // 2, and a reported 5 keeps 3, where a plain resize would append two blank events.
    events.resize(std::min<size_t>(request.numEvents, events.size()));
    return events;
}

// True says that the plugin exports the function and it was called; it returns nothing that could
// be checked.
bool PluginLibrary::SetLogCallback(FFGLLogFunc log) const {
    if (!setLogCallback_)
        return false;
    setLogCallback_(log);
    return true;
}

}  // namespace ffglhost
