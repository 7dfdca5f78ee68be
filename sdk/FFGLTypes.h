// The FFGL 2.1 binary interface: function codes, result values and the
// structures a host and a plugin exchange through plugMain. Everything here
// must match the published interface byte for byte; the static_asserts at the
// end pin every size and offset on 64-bit targets.
//
// This header is shared by the plugin and by our headless host, so it holds
// declarations only and depends on nothing but the C standard headers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Part of the function pointer type, so host and plugin must agree on it; 64-bit Windows compilers
// accept the keyword and ignore it.
#define FFGL_CALL __stdcall
#else
#define FFGL_CALL
#endif

// An 8-byte value that carries a u32 (low bytes), a float's bits or a pointer.
union FFMixed {
    // Shares its bytes with the pointer, so writing it leaves the upper four bytes as they were.
    // With no float member, a float travels here as its bits: 1.0f is 0x3F800000.
    uint32_t UIntValue;
    void* PointerValue;
};

using FFUInt32 = uint32_t;
using FFInstanceID = void*;

// plugMain and SetLogCallback, as a host resolves them.
using FF_Main_FuncPtr = FFMixed(FFGL_CALL*)(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);
using FFGLLogFunc = void (*)(const char* text);
using FF_SetLogCallback_FuncPtr = void (*)(FFGLLogFunc log);

namespace ffgl {

// Success is zero, so a result must be compared with this constant and not tested as a boolean.
constexpr FFUInt32 kSuccess = 0;
// All bits set, the largest 32-bit value. FFResult is the same type as FFUInt32, so calls that
// return a status number, such as GetInputStatus, can answer failure with it too.
constexpr FFUInt32 kFail = 0xFFFFFFFFu;

// Function codes answered by plugMain.
enum FunctionCode : FFUInt32 {
    // The numbers are part of the binary interface: gaps stay gaps, and a new entry must not shift
    // its neighbours. The fixed underlying type lets any incoming 32-bit code be cast to the enum,
    // listed or not, so a switch over it still needs a default.
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialise = 34,
    kGetElementName = 35,
    kGetElementDefault = 36,
    kSetElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileExtensions = 43,
    kGetFileExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetSeparatorElementIndex = 48,
    kEnablePluginCap = 49,
    kGetParameterGroup = 50,
    kGetParameterDisplayName = 51,
};

// Capability numbers asked with code 10 (and 49).
enum Capability : FFUInt32 {
    // A separate number space from the function codes: 10 means kCapMinInputFrames here but
    // kGetPluginCaps there.
    kCapSetTime = 5,
    kCapMinInputFrames = 10,
    kCapMaxInputFrames = 11,
    kCapTopLeftTextureOrientation = 16,
};

// Parameter type codes.
enum ParamType : FFUInt32 {
    kTypeBoolean = 0,
    kTypeEvent = 1,
    // Red, green and blue must stay consecutive: GroupAt finds a colour triple by testing for
    // first, first + 1 and first + 2, here 2, 3, 4.
    kTypeRed = 2,
    kTypeGreen = 3,
    kTypeBlue = 4,
    kTypeXPos = 5,
    kTypeYPos = 6,
    kTypeStandard = 10,
    kTypeOption = 11,
    // The one type that GroupAt gives no uniform.
    kTypeBuffer = 12,
    kTypeInteger = 13,
    kTypeFile = 14,
    kTypeText = 100,
    // The same rule holds for these four, 200 to 203, which become one vec4.
    kTypeHue = 200,
    kTypeSaturation = 201,
    kTypeBrightness = 202,
    kTypeAlpha = 203,
};

// Plugin types: an effect takes one input, a source none, a mixer two.
constexpr FFUInt32 kPluginTypeEffect = 0;
constexpr FFUInt32 kPluginTypeSource = 1;
constexpr FFUInt32 kPluginTypeMixer = 2;

}  // namespace ffgl

// The two character arrays have fixed widths, so a 4-character ID or a 16-character name leaves no
// room for a terminator; a reader must stop at the width.
struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    FFUInt32 PluginType;
};

// Four bytes of padding follow FreeFrameExtendedDataSize, which ends at 28, to bring the last
// pointer to offset 32.
struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// FFMixed holds a pointer and aligns to 8, so four padding bytes follow the number.
struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

// Carries pointers, not text; CFFGLPlugin::SetHostInfo accepts null for either string and makes
// its own copies.
struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

// The range is nested by value, so min sits at 4 and max at 8; with no pointer inside, nothing is
// padded.
struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

// The number and the size each leave four unused bytes around the 8-byte pointer, giving 24 bytes
// for 16 of data.
struct GetStringStructTag {
    FFUInt32 parameterNumber;
    char* address;
    FFUInt32 maxToWrite;
};

struct GetThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
};

struct FFGLViewportStruct {
    FFUInt32 x;
    FFUInt32 y;
    FFUInt32 width;
    FFUInt32 height;
};

// Five 32-bit fields with no pointer, so the size stays 20 and is not rounded up to 24.
struct FFGLTextureStruct {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;
};

// inputTextures is an array of pointers to textures, not an array of textures, so reaching one
// takes two dereferences. Padding follows both the count and HostFBO.
struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    FFGLTextureStruct** inputTextures;
    FFUInt32 HostFBO;
};

struct GetListElementStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

// The two numbers fill the first 8 bytes, so the value lands at offset 8 without padding and the
// size equals that of SetParameterStruct.
struct SetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

// Same shape as GetListElementStruct, yet a distinct type, so the compiler catches one passed for
// the other.
struct GetSeparatorElementIndexStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 SeparatorIndex;
};

struct GetFileExtensionStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ExtensionIndex;
};

// The 64-bit flags force a gap after the number, so consecutive events lie 16 bytes apart.
struct ParamEventStruct {
    FFUInt32 ParameterNumber;
    uint64_t eventFlags;
};

struct GetParamEventsStruct {
    FFUInt32 numEvents;
    ParamEventStruct* events;
};

// The layout a host relies on (natural alignment, 64-bit).
static_assert(sizeof(void*) == 8, "the FFGL 2.1 interface is built for 64-bit targets");
// A union is as large as its largest member, here the pointer.
static_assert(sizeof(FFMixed) == 8, "FFMixed is 8 bytes");
// 4 + 4 + 4 + 16 + 4 = 32: char arrays need no alignment, so the name can start at 12, and it ends
// at 28 where the type begins.
static_assert(sizeof(PluginInfoStruct) == 32 && offsetof(PluginInfoStruct, PluginUniqueID) == 8 &&
                  offsetof(PluginInfoStruct, PluginName) == 12 && offsetof(PluginInfoStruct, PluginType) == 28,
              "plugin info layout");
static_assert(sizeof(PluginExtendedInfoStruct) == 40 && offsetof(PluginExtendedInfoStruct, Description) == 8 &&
                  offsetof(PluginExtendedInfoStruct, About) == 16 &&
                  offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24 &&
                  offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32,
              "extended info layout");
static_assert(sizeof(SetParameterStruct) == 16 && offsetof(SetParameterStruct, NewParameterValue) == 8,
              "set parameter layout");
static_assert(sizeof(SetBeatinfoStruct) == 8 && offsetof(SetBeatinfoStruct, barPhase) == 4, "beat info layout");
static_assert(sizeof(SetHostinfoStruct) == 16 && offsetof(SetHostinfoStruct, version) == 8, "host info layout");
// The offset of max is summed from two steps, 4 for the nested range and 4 within it.
static_assert(sizeof(GetRangeStruct) == 12 && offsetof(GetRangeStruct, range) == 4 &&
                  offsetof(GetRangeStruct, range) + offsetof(RangeStruct, max) == 8,
              "range layout");
static_assert(sizeof(GetStringStructTag) == 24 && offsetof(GetStringStructTag, address) == 8 &&
                  offsetof(GetStringStructTag, maxToWrite) == 16,
              "string buffer layout");
static_assert(sizeof(GetThumbnailStruct) == 16 && offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8,
              "thumbnail layout");
static_assert(sizeof(FFGLViewportStruct) == 16 && offsetof(FFGLViewportStruct, height) == 12, "viewport layout");
static_assert(sizeof(FFGLTextureStruct) == 20 && offsetof(FFGLTextureStruct, HardwareWidth) == 8 &&
                  offsetof(FFGLTextureStruct, Handle) == 16,
              "texture layout");
// Offsets are checked as well as the size, because two swapped fields of equal width would leave
// the size unchanged.
static_assert(sizeof(ProcessOpenGLStruct) == 24 && offsetof(ProcessOpenGLStruct, inputTextures) == 8 &&
                  offsetof(ProcessOpenGLStruct, HostFBO) == 16,
              "process layout");
static_assert(sizeof(GetListElementStruct) == 8 && offsetof(GetListElementStruct, ElementNumber) == 4,
              "element request layout");
static_assert(sizeof(SetParameterElementValueStruct) == 16 &&
                  offsetof(SetParameterElementValueStruct, NewParameterValue) == 8,
              "set element layout");
static_assert(sizeof(GetSeparatorElementIndexStruct) == 8, "separator request layout");
static_assert(sizeof(GetFileExtensionStruct) == 8, "file extension request layout");
static_assert(sizeof(ParamEventStruct) == 16 && offsetof(ParamEventStruct, eventFlags) == 8, "event layout");
static_assert(sizeof(GetParamEventsStruct) == 16 && offsetof(GetParamEventsStruct, events) == 8,
              "parameter events layout");
