// A loaded FFGL plugin binary and a typed wrapper for each function code, so
// tests and tools speak to plugMain exactly as a real host would: every input
// value has all 8 bytes cleared before it is filled, floats travel as their
// bits in the low 4 bytes, structures are passed by pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SharedLibrary.h"
#include "sdk/FFGLTypes.h"

namespace ffglhost {

// Result code and the range the plugin wrote (code 41).
struct RangeResult {
    uint32_t code = ffgl::kFail;
    float min = 0.0f;
    float max = 0.0f;
    bool ok() const { return code == ffgl::kSuccess; }
};

class PluginLibrary {
public:
    // dlopen(RTLD_NOW | RTLD_LOCAL) and resolve plugMain (required) and
    // SetLogCallback (optional). Null on failure, with the reason in *error.
    // The destructor unloads the library, unless FFGLHOST_KEEP_LOADED is set
    // (sanitizer runs: leaks inside the plugin are then reported by name).
    static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string* error = nullptr);

    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    // Any other exported symbol, for tests that drive a fake plugin.
    void* FindSymbol(const char* name) const;

    // The raw entry point.
    FFMixed Call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const;

    static FFMixed MakeU32(uint32_t value);
    static FFMixed MakeFloat(float value);
    static FFMixed MakePointer(const void* pointer);
    static float AsFloat(FFMixed value);
    static uint32_t AsU32(FFMixed value) { return value.UIntValue; }
    // Failure is judged on the low 32 bits alone, as hosts do.
    static bool IsFail(FFMixed value) { return value.UIntValue == ffgl::kFail; }

    // Identity and global calls. The parameter questions take an instance
    // too: a host that has one may ask it instead of the plugin, since an
    // instance's table can differ from the plugin's (a changed option value).
    const PluginInfoStruct* GetInfo() const;                       // 0
    uint32_t Deinitialise() const;                                 // 2
    uint32_t NumParameters(FFInstanceID instance = nullptr) const;                  // 4
    const char* ParameterName(uint32_t index, FFInstanceID instance = nullptr) const;  // 5
    FFMixed ParameterDefault(uint32_t index, FFInstanceID instance = nullptr) const;   // 6
    float ParameterDefaultFloat(uint32_t index, FFInstanceID instance = nullptr) const;
    uint32_t GetCapability(uint32_t capability) const;             // 10
    const PluginExtendedInfoStruct* GetExtendedInfo() const;       // 13
    uint32_t ParameterType(uint32_t index, FFInstanceID instance = nullptr) const;   // 15
    uint32_t NumElements(uint32_t index, FFInstanceID instance = nullptr) const;     // 31
    uint32_t ParameterUsage(uint32_t index, FFInstanceID instance = nullptr) const;  // 32
    const char* ShortName() const;                                 // 33
    uint32_t Initialise() const;                                   // 34
    const char* ElementName(uint32_t index, uint32_t element, FFInstanceID instance = nullptr) const;  // 35
    FFMixed ElementDefault(uint32_t index, uint32_t element, FFInstanceID instance = nullptr) const;   // 36
    float ElementDefaultFloat(uint32_t index, uint32_t element, FFInstanceID instance = nullptr) const;
    uint32_t SetHostInfo(const char* name, const char* version, FFInstanceID instance = nullptr) const;  // 39
    uint32_t SetSampleRate(uint32_t rate, FFInstanceID instance = nullptr) const;                        // 40
    RangeResult GetRange(uint32_t index, FFInstanceID instance = nullptr) const;                         // 41
    uint32_t GetThumbnail(GetThumbnailStruct& request) const;                                            // 42
    uint32_t NumFileExtensions(uint32_t index, FFInstanceID instance = nullptr) const;                   // 43
    const char* FileExtension(uint32_t index, uint32_t extension, FFInstanceID instance = nullptr) const;  // 44
    uint32_t NumElementSeparators(uint32_t index, FFInstanceID instance = nullptr) const;                // 47
    uint32_t SeparatorElementIndex(uint32_t index, uint32_t separator, FFInstanceID instance = nullptr) const;  // 48
    uint32_t EnablePluginCap(uint32_t capability, FFInstanceID instance = nullptr) const;  // 49

    // Codes 50 and 51 write up to maxChars characters and no terminator; the
    // helpers return nullopt when the plugin answers anything but success.
    uint32_t RequestParameterString(FFUInt32 code, FFInstanceID instance, GetStringStructTag& request) const;
    std::optional<std::string> ParameterGroup(uint32_t index, FFInstanceID instance = nullptr,
                                              uint32_t maxChars = 256) const;  // 50
    std::optional<std::string> ParameterDisplayName(FFInstanceID instance, uint32_t index,
                                                    uint32_t maxChars = 256) const;    // 51

    // Instance calls.
    const char* ParameterDisplay(FFInstanceID instance, uint32_t index) const;       // 7
    uint32_t SetParameter(FFInstanceID instance, uint32_t index, float value) const;  // 8
    uint32_t SetParameterText(FFInstanceID instance, uint32_t index, const char* text) const;
    FFMixed GetParameter(FFInstanceID instance, uint32_t index) const;                // 9
    float GetParameterFloat(FFInstanceID instance, uint32_t index) const;
    uint32_t GetInputStatus(FFInstanceID instance, uint32_t input) const;             // 16
    uint32_t ProcessOpenGL(FFInstanceID instance, const ProcessOpenGLStruct& frame) const;  // 17
    // The new instance, or null when the plugin answers failure.
    FFInstanceID InstantiateGL(const FFGLViewportStruct& viewport) const;            // 18
    uint32_t DeinstantiateGL(FFInstanceID instance) const;                            // 19
    uint32_t SetTime(FFInstanceID instance, double seconds) const;                    // 20
    uint32_t Connect(FFInstanceID instance) const;                                    // 21
    uint32_t Disconnect(FFInstanceID instance) const;                                 // 22
    uint32_t Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) const; // 23
    uint32_t SetElementValue(FFInstanceID instance, uint32_t index, uint32_t element, FFMixed value) const;  // 37
    uint32_t SetElementValueFloat(FFInstanceID instance, uint32_t index, uint32_t element, float value) const;
    uint32_t SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) const;     // 38
    uint32_t ParameterVisibility(FFInstanceID instance, uint32_t index) const;        // 45
    uint32_t GetParameterEvents(FFInstanceID instance, GetParamEventsStruct& request) const;  // 46
    // Asks for the pending count first, then fetches that many; nullopt on failure.
    std::optional<std::vector<ParamEventStruct>> TakeParameterEvents(FFInstanceID instance) const;

    bool HasLogCallback() const { return setLogCallback_ != nullptr; }
    // False when the plugin does not export SetLogCallback.
    bool SetLogCallback(FFGLLogFunc log) const;

private:
    PluginLibrary(std::string path, std::unique_ptr<platform::SharedLibrary> library, FF_Main_FuncPtr main,
                  FF_SetLogCallback_FuncPtr setLog)
        : path_(std::move(path)), library_(std::move(library)), main_(main), setLogCallback_(setLog) {}

    uint32_t CallU32(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const {
        return Call(code, input, instance).UIntValue;
    }
    uint32_t CallWithPointer(FFUInt32 code, const void* input, FFInstanceID instance = nullptr) const {
        return CallU32(code, MakePointer(input), instance);
    }
    const char* CallForText(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const;

    std::string path_;
    std::unique_ptr<platform::SharedLibrary> library_;
    FF_Main_FuncPtr main_;
    FF_SetLogCallback_FuncPtr setLogCallback_;
};

}  // namespace ffglhost
