#include "plugin/PluginInfo.h"

#include <cstring>
#include <string>

#include "diagnostics/PerfLog.h"
#include "framework/EffectRegistration.h"

namespace plugin {

namespace {

// Copies by character, stopping after a NUL or at the field's width; the
// field carries no terminator of its own.
void CopyFixed(char* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    for (size_t i = 0; i < width; ++i) {
        field[i] = text[i];
        if (text[i] == '\0') break;
    }
}

PluginInfoStruct MakeInfo() {
    PluginInfoStruct info{};
    info.APIMajorVersion = 2;
    info.APIMinorVersion = 1;
    const framework::EffectRegistration& effect = framework::RegisteredEffect();
    CopyFixed(info.PluginUniqueID, sizeof(info.PluginUniqueID), effect.id);
    CopyFixed(info.PluginName, sizeof(info.PluginName), effect.name);
    info.PluginType = effect.type;
    return info;
}

// Built when the library is loaded, before any host call.
const PluginInfoStruct kInfo = MakeInfo();
const PluginExtendedInfoStruct kExtendedInfo = {1, 0, "", "", 0, nullptr};

// The performance log sits below this layer and cannot ask for the name its
// lines carry, so it is told once, at load. The field holds no terminator
// when the name fills it.
bool NamePerfLog() {
    diagnostics::SetPerfPluginName(std::string(kInfo.PluginName, strnlen(kInfo.PluginName, sizeof kInfo.PluginName)));
    return true;
}
[[maybe_unused]] const bool kPerfLogNamed = NamePerfLog();

}  // namespace

const PluginInfoStruct& GetPluginInfo() { return kInfo; }

const PluginExtendedInfoStruct& GetPluginExtendedInfo() { return kExtendedInfo; }

CFFGLPlugin* CreateEffectInstance() { return framework::RegisteredEffect().create(); }

}  // namespace plugin
