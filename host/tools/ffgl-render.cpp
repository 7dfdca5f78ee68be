// Renders a plugin over the demo clip into PNG files, headless, as a host
// would drive it, and reports any breach of the host's GL contract.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/CheckedHost.h"
#include "host/DemoClip.h"
#include "host/GLContext.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"
#include "host/PluginLibrary.h"
#include "host/Png.h"

namespace {

using ffglhost::PluginLibrary;

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitViolations = 3;

const char kUsage[] =
    "usage: ffgl-render --plugin PATH [--list] [--set NAME=VALUE ...] [--frames N] [--size WxH]\n"
    "                   [--fps F] [--out DIR] [--wall-clock] [--pass-times] [--perf]\n"
    "       ffgl-render --input-only [--frames N] [--size WxH] [--fps F] [--out DIR]\n"
    "\n"
    "Renders the plugin over the built-in demo clip and writes DIR/frame_0000.png, ...\n"
    "  --plugin PATH    the plugin binary to load\n"
    "  --list           print the plugin's parameters and exit\n"
    "  --set NAME=VALUE set a parameter by name or display name, in its own units;\n"
    "                   option parameters also take an element label\n"
    "  --frames N       frames to render (default 60)\n"
    "  --size WxH       frame size (default 640x360)\n"
    "  --fps F          host time advances 1/F seconds a frame (default 30)\n"
    "  --out DIR        output directory (default ffgl-frames)\n"
    "  --wall-clock     do not set FX_DEMO_CLOCK=1 (renders then depend on real time)\n"
    "  --pass-times     set FX_PASS_TIMES before loading: the plugin prints a line of\n"
    "                   GPU milliseconds per pipeline stage every 30 frames on stderr\n"
    "  --perf           set FX_PERF before loading: the plugin appends a performance\n"
    "                   line to perf.log every 5 s of real time (see the README)\n"
    "  --input-only     write the demo clip itself, no plugin\n"
    "\n"
    "Exit status: 0 success, 1 error, 2 bad usage, 3 a call failed or broke the GL contract.\n";

struct Options {
    std::string plugin;
    bool list = false;
    bool inputOnly = false;
    bool wallClock = false;
    bool passTimes = false;
    bool perf = false;
    std::vector<std::string> sets;
    int frames = 60;
    int width = 640;
    int height = 360;
    double fps = 30.0;
    std::string outDir = "ffgl-frames";
};

bool ParseInt(const std::string& text, int& value) {
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end != '\0' || parsed < 1 || parsed > 1 << 16)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseDouble(const std::string& text, double& value) {
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno || end == text.c_str() || *end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool ParseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    return x != std::string::npos && ParseInt(text.substr(0, x), width) && ParseInt(text.substr(x + 1), height);
}

// Returns the options, or nullopt after printing why not.
std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ffgl-render: %s needs a value\n", arg.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(kExitOk);
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--input-only") {
            options.inputOnly = true;
        } else if (arg == "--wall-clock") {
            options.wallClock = true;
        } else if (arg == "--pass-times") {
            options.passTimes = true;
        } else if (arg == "--perf") {
            options.perf = true;
        } else if (arg == "--plugin") {
            if (!value(options.plugin))
                return std::nullopt;
        } else if (arg == "--set") {
            if (!value(text))
                return std::nullopt;
            if (text.find('=') == std::string::npos || text.front() == '=') {
                std::fprintf(stderr, "ffgl-render: --set wants NAME=VALUE, got '%s'\n", text.c_str());
                return std::nullopt;
            }
            options.sets.push_back(text);
        } else if (arg == "--frames") {
            if (!value(text))
                return std::nullopt;
            if (!ParseInt(text, options.frames)) {
                std::fprintf(stderr, "ffgl-render: bad --frames '%s' (want a positive count)\n", text.c_str());
                return std::nullopt;
            }
        } else if (arg == "--size") {
            if (!value(text))
                return std::nullopt;
            if (!ParseSize(text, options.width, options.height)) {
                std::fprintf(stderr, "ffgl-render: bad --size '%s' (want WxH, e.g. 640x360)\n", text.c_str());
                return std::nullopt;
            }
        } else if (arg == "--fps") {
            if (!value(text))
                return std::nullopt;
            if (!ParseDouble(text, options.fps) || options.fps <= 0.0) {
                std::fprintf(stderr, "ffgl-render: bad --fps '%s' (want a positive number)\n", text.c_str());
                return std::nullopt;
            }
        } else if (arg == "--out") {
            if (!value(options.outDir))
                return std::nullopt;
        } else {
            std::fprintf(stderr, "ffgl-render: unknown argument '%s'\n\n%s", arg.c_str(), kUsage);
            return std::nullopt;
        }
    }
    if (!options.inputOnly && options.plugin.empty()) {
        std::fprintf(stderr, "ffgl-render: --plugin PATH is required (or --input-only)\n\n%s", kUsage);
        return std::nullopt;
    }
    return options;
}

std::string FramePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    return (std::filesystem::path(dir) / name).string();
}

bool MakeOutputDirectory(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "ffgl-render: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

bool WriteFrame(const std::string& path, int width, int height, const std::vector<uint8_t>& premultiplied) {
    const std::vector<uint8_t> straight =
        ffglhost::Unpremultiply(premultiplied.data(), static_cast<size_t>(width) * height);
    std::string error;
    if (!ffglhost::WritePngRGBA(path, width, height, straight.data(), true, &error)) {
        std::fprintf(stderr, "ffgl-render: %s\n", error.c_str());
        return false;
    }
    return true;
}

int RenderInputOnly(const Options& options) {
    if (!MakeOutputDirectory(options.outDir))
        return kExitError;
    for (int frame = 0; frame < options.frames; ++frame) {
        const auto pixels = ffglhost::RenderDemoFrame(options.width, options.height, frame / options.fps);
        if (!WriteFrame(FramePath(options.outDir, frame), options.width, options.height, pixels))
            return kExitError;
    }
    std::printf("wrote %d demo frames to %s\n", options.frames, options.outDir.c_str());
    return kExitOk;
}

// ---- parameters ----------------------------------------------------------

struct Element {
    std::string label;
    float value;
};

struct Parameter {
    uint32_t index;
    std::string name;
    std::string displayName;
    std::string group;
    uint32_t type;
    FFMixed defaultValue;
    ffglhost::RangeResult range;
    std::vector<Element> elements;
};

bool IsTextType(uint32_t type) {
    return type == ffgl::kTypeText || type == ffgl::kTypeFile;
}

const char* TypeName(uint32_t type) {
    switch (type) {
        case ffgl::kTypeBoolean: return "boolean";
        case ffgl::kTypeEvent: return "event";
        case ffgl::kTypeRed: return "red";
        case ffgl::kTypeGreen: return "green";
        case ffgl::kTypeBlue: return "blue";
        case ffgl::kTypeXPos: return "x";
        case ffgl::kTypeYPos: return "y";
        case ffgl::kTypeStandard: return "standard";
        case ffgl::kTypeOption: return "option";
        case ffgl::kTypeBuffer: return "buffer";
        case ffgl::kTypeInteger: return "integer";
        case ffgl::kTypeFile: return "file";
        case ffgl::kTypeText: return "text";
        case ffgl::kTypeHue: return "hue";
        case ffgl::kTypeSaturation: return "saturation";
        case ffgl::kTypeBrightness: return "brightness";
        case ffgl::kTypeAlpha: return "alpha";
        default: return "?";
    }
}

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

std::vector<Parameter> ReadParameters(const PluginLibrary& plugin, FFInstanceID instance) {
    std::vector<Parameter> parameters;
    const uint32_t count = plugin.NumParameters();
    if (PluginLibrary::IsFail(PluginLibrary::MakeU32(count)))
        return parameters;
    for (uint32_t i = 0; i < count; ++i) {
        Parameter p;
        p.index = i;
        p.name = Text(plugin.ParameterName(i));
        p.displayName = plugin.ParameterDisplayName(instance, i).value_or("");
        p.group = plugin.ParameterGroup(i).value_or("");
        p.type = plugin.ParameterType(i);
        p.defaultValue = plugin.ParameterDefault(i);
        p.range = plugin.GetRange(i);
        if (p.type == ffgl::kTypeOption) {
            const uint32_t elements = plugin.NumElements(i);
            for (uint32_t e = 0; e < elements && elements != ffgl::kFail; ++e)
                p.elements.push_back({Text(plugin.ElementName(i, e)), plugin.ElementDefaultFloat(i, e)});
        }
        parameters.push_back(std::move(p));
    }
    return parameters;
}

std::string DefaultText(const Parameter& p) {
    if (IsTextType(p.type)) {
        const char* text = PluginLibrary::IsFail(p.defaultValue) ? nullptr
                                                                  : static_cast<const char*>(p.defaultValue.PointerValue);
        return "\"" + Text(text) + "\"";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", PluginLibrary::AsFloat(p.defaultValue));
    return buffer;
}

std::string RangeText(const Parameter& p) {
    if (!p.range.ok())
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "[%g, %g]", p.range.min, p.range.max);
    return buffer;
}

void PrintParameters(const std::vector<Parameter>& parameters) {
    std::printf("%u parameters\n", static_cast<unsigned>(parameters.size()));
    std::printf("%3s  %-24s %-24s %-14s %-9s %-10s %s\n", "#", "name", "display name", "group", "type", "default",
                "range");
    for (const Parameter& p : parameters) {
        std::printf("%3u  %-24s %-24s %-14s %-9s %-10s %s\n", p.index, p.name.c_str(), p.displayName.c_str(),
                    p.group.c_str(), TypeName(p.type), DefaultText(p).c_str(), RangeText(p).c_str());
        for (size_t e = 0; e < p.elements.size(); ++e)
            std::printf("%33s %zu: \"%s\" = %g\n", "option", e, p.elements[e].label.c_str(), p.elements[e].value);
    }
}

const Parameter* FindParameter(const std::vector<Parameter>& parameters, const std::string& name) {
    for (const Parameter& p : parameters)
        if (p.name == name)
            return &p;
    for (const Parameter& p : parameters)
        if (!p.displayName.empty() && p.displayName == name)
            return &p;
    return nullptr;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The float the plugin should receive for text, or nullopt after saying why.
std::optional<float> NumericValue(const Parameter& p, const std::string& text) {
    for (const Element& element : p.elements)
        if (element.label == text)
            return element.value;
    for (const Element& element : p.elements)
        if (EqualsIgnoringCase(element.label, text))
            return element.value;
    if (p.type == ffgl::kTypeBoolean || p.type == ffgl::kTypeEvent) {
        for (const char* on : {"true", "on", "yes"})
            if (EqualsIgnoringCase(text, on))
                return 1.0f;
        for (const char* off : {"false", "off", "no"})
            if (EqualsIgnoringCase(text, off))
                return 0.0f;
    }
    double value = 0.0;
    if (!ParseDouble(text, value)) {
        std::string known;
        for (const Element& element : p.elements)
            known += " \"" + element.label + "\"";
        std::fprintf(stderr, "ffgl-render: '%s' is not a value of %s%s%s\n", text.c_str(), p.name.c_str(),
                     known.empty() ? "" : "; its options are", known.c_str());
        return std::nullopt;
    }
    // An option's value is an element index; its reported range says nothing.
    if (p.elements.empty() && p.range.ok() && (value < p.range.min || value > p.range.max))
        std::fprintf(stderr, "ffgl-render: warning: %s=%g is outside its range %s\n", p.name.c_str(), value,
                     RangeText(p).c_str());
    return static_cast<float>(value);
}

bool ApplySetting(const PluginLibrary& plugin, FFInstanceID instance, const std::vector<Parameter>& parameters,
                  const std::string& setting) {
    const size_t equals = setting.find('=');
    const std::string name = setting.substr(0, equals);
    const std::string text = setting.substr(equals + 1);
    const Parameter* p = FindParameter(parameters, name);
    if (!p) {
        std::fprintf(stderr, "ffgl-render: unknown parameter '%s'; run with --list to see them\n", name.c_str());
        return false;
    }
    uint32_t result;
    if (IsTextType(p->type)) {
        result = plugin.SetParameterText(instance, p->index, text.c_str());
    } else {
        const std::optional<float> value = NumericValue(*p, text);
        if (!value)
            return false;
        result = plugin.SetParameter(instance, p->index, *value);
    }
    if (result != ffgl::kSuccess) {
        std::fprintf(stderr, "ffgl-render: the plugin refused %s=%s\n", p->name.c_str(), text.c_str());
        return false;
    }
    return true;
}

// ---- plugin session ------------------------------------------------------

void PrintIdentity(const PluginLibrary& plugin) {
    const PluginInfoStruct* info = plugin.GetInfo();
    if (!info) {
        std::printf("plugin: %s (no info)\n", plugin.path().c_str());
        return;
    }
    const std::string id(info->PluginUniqueID, strnlen(info->PluginUniqueID, sizeof info->PluginUniqueID));
    const std::string name(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
    std::printf("plugin: %s\n  ID %s, name \"%s\", FFGL API %u.%u, type %u\n", plugin.path().c_str(), id.c_str(),
                name.c_str(), info->APIMajorVersion, info->APIMinorVersion, info->PluginType);
    if (const PluginExtendedInfoStruct* extended = plugin.GetExtendedInfo())
        std::printf("  version %u.%u: %s\n", extended->PluginMajorVersion, extended->PluginMinorVersion,
                    Text(extended->Description).c_str());
}

void LogFromPlugin(const char* text) {
    const std::string line = Text(text);
    std::fprintf(stderr, "[plugin] %s%s", line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");
}

// Prints each distinct contract violation once, and counts them all.
class ViolationReport {
public:
    void Take(ffglhost::CheckedHost& host, int frame) {
        for (const std::string& line : host.violations()) {
            ++total_;
            if (seen_.insert(line).second)
                std::fprintf(stderr, "warning: frame %d: %s\n", frame, line.c_str());
        }
        host.clearViolations();
    }
    int total() const { return total_; }

private:
    std::set<std::string> seen_;
    int total_ = 0;
};

struct Session {
    const Options& options;
    const PluginLibrary& plugin;
    ffglhost::CheckedHost host;
    ViolationReport report;
    int failedCalls = 0;

    Session(const Options& o, const PluginLibrary& p) : options(o), plugin(p), host(p) {}

    void Expect(uint32_t result, const char* what, int frame) {
        if (result == ffgl::kSuccess)
            return;
        ++failedCalls;
        if (failedCalls <= 10)
            std::fprintf(stderr, "warning: frame %d: %s failed (0x%X)\n", frame, what, result);
    }
};

bool RenderFrames(Session& s, FFInstanceID instance) {
    const Options& o = s.options;
    if (!MakeOutputDirectory(o.outDir))
        return false;
    std::string error;
    ffglhost::HostFramebuffer target = ffglhost::HostFramebuffer::Create(o.width, o.height, &error);
    if (!target.valid()) {
        std::fprintf(stderr, "ffgl-render: %s\n", error.c_str());
        return false;
    }
    // Hosts only send time to plugins that ask for it.
    const bool sendTime = s.plugin.GetCapability(ffgl::kCapSetTime) == 1;
    if (!sendTime)
        std::fprintf(stderr, "ffgl-render: note: the plugin does not take host time\n");
    for (int frame = 0; frame < o.frames; ++frame) {
        const double time = frame / o.fps;
        if (sendTime)
            s.Expect(s.plugin.SetTime(instance, time), "SetTime", frame);
        const auto clip = ffglhost::RenderDemoFrame(o.width, o.height, time);
        ffglhost::InputTexture input = ffglhost::InputTexture::Create(clip.data(), o.width, o.height);
        target.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        target.Bind();
        s.Expect(s.host.Process(instance, {input.descriptor()}, target.fbo()), "ProcessOpenGL", frame);
        s.report.Take(s.host, frame);
        ffglhost::HostFramebuffer::Unbind();
        input.Release();
        if (!WriteFrame(FramePath(o.outDir, frame), o.width, o.height, target.ReadPixels()))
            return false;
    }
    target.Release();
    std::printf("wrote %d frames to %s\n", o.frames, o.outDir.c_str());
    return true;
}

// Instantiate, list or render, deinstantiate. False on a hard error.
bool RunInstance(Session& s) {
    const Options& o = s.options;
    FFGLViewportStruct viewport;
    std::memset(&viewport, 0, sizeof viewport);
    viewport.width = static_cast<FFUInt32>(o.width);
    viewport.height = static_cast<FFUInt32>(o.height);
    FFInstanceID instance = s.host.Instantiate(viewport);
    s.report.Take(s.host, 0);
    if (!instance) {
        std::fprintf(stderr, "ffgl-render: the plugin refused to instantiate at %dx%d\n", o.width, o.height);
        return false;
    }
    const std::vector<Parameter> parameters = ReadParameters(s.plugin, instance);
    bool ok = true;
    if (o.list) {
        PrintParameters(parameters);
    } else {
        for (const std::string& setting : o.sets)
            ok = ok && ApplySetting(s.plugin, instance, parameters, setting);
        ok = ok && RenderFrames(s, instance);
    }
    s.Expect(s.host.Deinstantiate(instance), "DeinstantiateGL", o.frames);
    s.report.Take(s.host, o.frames);
    return ok;
}

int RunPlugin(const Options& options) {
    if (!options.wallClock)
        setenv("FX_DEMO_CLOCK", "1", 1);
    // The plugin reads the pass-timing switch once, as it loads.
    if (options.passTimes) {
        setenv("FX_PASS_TIMES", "1", 1);
        if (options.frames < 30)
            std::fprintf(stderr, "ffgl-render: note: --pass-times prints one line per 30 frames; %d frames print none\n",
                         options.frames);
    }
    if (options.perf)
        setenv("FX_PERF", "1", 1);
    std::string error;
    std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
    if (!context || !context->MakeCurrent()) {
        std::fprintf(stderr, "ffgl-render: no OpenGL context: %s\n", error.c_str());
        return kExitError;
    }
    std::unique_ptr<PluginLibrary> plugin = PluginLibrary::Load(options.plugin, &error);
    if (!plugin) {
        std::fprintf(stderr, "ffgl-render: %s\n", error.c_str());
        return kExitError;
    }
    PrintIdentity(*plugin);
    std::printf("  GL: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    plugin->SetLogCallback(LogFromPlugin);
    plugin->SetHostInfo("ffgl-render", "1.0");
    if (plugin->Initialise() != ffgl::kSuccess) {
        std::fprintf(stderr, "ffgl-render: the plugin failed to initialise\n");
        return kExitError;
    }
    Session session(options, *plugin);
    const bool ok = RunInstance(session);
    session.Expect(plugin->Deinitialise(), "Deinitialise", options.frames);
    plugin.reset();
    context.reset();

    if (session.report.total() > 0)
        std::fprintf(stderr, "ffgl-render: %d GL contract violations\n", session.report.total());
    if (session.failedCalls > 0)
        std::fprintf(stderr, "ffgl-render: %d plugin calls failed\n", session.failedCalls);
    if (!ok)
        return kExitError;
    return session.report.total() > 0 || session.failedCalls > 0 ? kExitViolations : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options)
        return kExitUsage;
    return options->inputOnly ? RenderInputOnly(*options) : RunPlugin(*options);
}
