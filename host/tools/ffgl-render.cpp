// Renders a plugin over footage or the demo clip into PNG frames, a video or a
// still, headless, as a host would drive it, and reports any breach of the
// host's GL contract.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <cctype>
#include <csignal>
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
#include "host/ContactSheet.h"
#include "host/DemoClip.h"
#include "host/GLContext.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"
#include "host/MediaFrame.h"
#include "host/MediaReader.h"
#include "host/MediaWriter.h"
#include "host/ParameterTable.h"
#include "host/PluginLibrary.h"
#include "host/Png.h"
#include "host/Progress.h"
#include "host/tools/RenderOptions.h"

namespace {

using namespace ffglrender;
using ffglhost::MediaFrame;
using ffglhost::OutputKind;
using ffglhost::Parameter;
using ffglhost::IsTextType;
using ffglhost::PluginLibrary;

constexpr int kDemoFrames = 60;
constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 360;

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) {
    gInterrupted = 1;
}

void Say(const std::string& line) {
    std::fprintf(stderr, "ffgl-render: %s\n", line.c_str());
}

// The exit code for a failure, after saying why on one line.
int Fail(int code, const std::string& line) {
    Say(line);
    return code;
}

// ---- frames in ------------------------------------------------------------

// The demo clip, or footage FFmpeg decodes. A still stands for as many frames
// as --frames asks, --fps apart.
class FrameSource {
public:
    static std::unique_ptr<FrameSource> Open(const Options& o, std::string* error) {
        auto source = std::unique_ptr<FrameSource>(new FrameSource(o));
        if (o.input.empty()) {
            source->width_ = o.width.value_or(kDemoWidth);
            source->height_ = o.height.value_or(kDemoHeight);
            source->total_ = o.frames.value_or(kDemoFrames);
            return source;
        }
        source->reader_ = ffglhost::MediaReader::Open(o.input, o.fps, error);
        if (!source->reader_)
            return nullptr;
        source->width_ = source->reader_->width();
        source->height_ = source->reader_->height();
        source->fps_ = source->reader_->frameRate();
        source->total_ = o.frames.value_or(static_cast<int>(source->reader_->frameCountHint()));
        return source;
    }

    // False at the end of the render (*error empty) or on a failure.
    bool Next(MediaFrame& frame, std::string* error) {
        error->clear();
        if (limit_ && produced_ >= *limit_)
            return false;
        if (!reader_) {
            frame.width = width_;
            frame.height = height_;
            frame.time = produced_ / fps_;
            frame.rgba = ffglhost::RenderDemoFrame(width_, height_, frame.time);
        } else if (!still_ && reader_->Next(frame, error)) {
            last_ = frame;
        } else if (error->empty() && limit_ && (still_ || produced_ == 1)) {
            // One picture and more frames asked for: a still, held.
            still_ = true;
            frame = last_;
            frame.time = produced_ / fps_;
        } else {
            return false;
        }
        ++produced_;
        return true;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    double fps() const { return fps_; }
    int total() const { return total_; }  // 0 when not known
    void Limit(int frames) {
        limit_ = frames;
        total_ = total_ > 0 ? std::min(total_, frames) : frames;
    }

private:
    explicit FrameSource(const Options& o) : fps_(o.fps) {
        if (o.frames || o.input.empty())
            limit_ = o.frames.value_or(kDemoFrames);
    }

    std::unique_ptr<ffglhost::MediaReader> reader_;
    MediaFrame last_;
    bool still_ = false;
    std::optional<int> limit_;
    int produced_ = 0;
    int width_ = 0, height_ = 0, total_ = 0;
    double fps_;
};

// ---- frames out -----------------------------------------------------------

std::string FramePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", frame);
    return (std::filesystem::path(dir) / name).string();
}

// A folder of PNG frames or a media file, and the contact sheet, fed the same
// frames.
class FrameSink {
public:
    bool Open(const Options& o, int width, int height, double fps, std::string* error) {
        options_ = &o;
        width_ = width;
        height_ = height;
        fps_ = fps;
        if (!o.contactSheet.empty())
            sheet_ = std::make_unique<ffglhost::ContactSheet>(o.sheetFrames, o.sheetCols, o.sheetWidth, width, height);
        if (o.out.empty())
            return true;
        if (ffglhost::OutputKindOf(o.out) != OutputKind::Folder) {
            writer_ = ffglhost::MediaWriter::Open(o.out, width, height, fps, error);
            return writer_ != nullptr;
        }
        std::error_code failure;
        std::filesystem::create_directories(o.out, failure);
        if (failure)
            *error = "cannot create " + o.out + ": " + failure.message();
        return !failure;
    }

    bool Write(int index, double time, const std::vector<uint8_t>& rgba, std::string* error) {
        if (sheet_)
            sheet_->Offer(index, time, rgba.data());
        if (writer_)
            return writer_->Write(rgba.data(), time, error);
        if (options_->out.empty())
            return true;
        const std::vector<uint8_t> straight = ffglhost::Unpremultiply(rgba.data(), rgba.size() / 4);
        return ffglhost::WritePngRGBA(FramePath(options_->out, index), width_, height_, straight.data(), true, error);
    }

    bool Finish(std::string* error) {
        if (writer_ && !writer_->Finish(error))
            return false;
        if (!sheet_)
            return true;
        int width = 0, height = 0;
        const std::vector<uint8_t> picture = sheet_->Compose(&width, &height);
        auto sheetWriter = ffglhost::MediaWriter::Open(options_->contactSheet, width, height, fps_, error);
        return sheetWriter && sheetWriter->Write(picture.data(), 0.0, error) && sheetWriter->Finish(error);
    }

private:
    const Options* options_ = nullptr;
    int width_ = 0, height_ = 0;
    double fps_ = 30.0;
    std::unique_ptr<ffglhost::MediaWriter> writer_;
    std::unique_ptr<ffglhost::ContactSheet> sheet_;
};

// Checks what can be checked before any input is opened or GL work done.
std::optional<std::string> OutputProblem(const Options& o) {
    if (!o.contactSheet.empty() && ffglhost::OutputKindOf(o.contactSheet) != OutputKind::Png)
        return "--contact-sheet wants a .png file, got '" + o.contactSheet + "'";
    const OutputKind kind = ffglhost::OutputKindOf(o.out);
    // Media names this host does not write would otherwise become folders.
    std::string extension = std::filesystem::path(o.out).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* other : {".avi", ".mkv", ".webm", ".m4v", ".mpg", ".mpeg", ".jpg", ".jpeg", ".tif", ".tiff",
                              ".bmp", ".webp", ".exr"})
        if (kind == OutputKind::Folder && extension == other)
            return "--out " + o.out + ": " + other + " is not written here; use a folder, .mp4, .mov, .gif or .png";
    if (o.frames && *o.frames > ffglhost::MaxFramesOf(kind))
        return "a .png output holds one frame, not " + std::to_string(*o.frames) +
               "; use a folder, .gif, .mp4 or .mov for more";
    return std::nullopt;
}

// Runs produce(frame) on every input frame and hands its picture to the sink,
// with a progress line. The exit code.
template <typename Produce>
int RenderAll(const Options& o, FrameSource& source, FrameSink& sink, Produce&& produce) {
    ffglhost::ProgressLine progress(!o.quiet);
    MediaFrame frame;
    std::string error;
    int written = 0;
    while (!gInterrupted && source.Next(frame, &error)) {
        const std::vector<uint8_t>* picture = produce(written, frame);
        if (!picture)
            return kExitError;
        if (!sink.Write(written, frame.time, *picture, &error))
            return Fail(kExitError, error);
        progress.Update(++written, source.total());
    }
    progress.Clear();
    if (gInterrupted)
        return Fail(kExitError, "interrupted; no output file was completed");
    if (!error.empty())
        return Fail(kExitError, error);
    if (written == 0)
        return Fail(kExitError, "the input holds no frames");
    if (!sink.Finish(&error))
        return Fail(kExitError, error);
    if (!o.quiet)
        std::printf("wrote %d frames to %s\n", written, o.out.empty() ? o.contactSheet.c_str() : o.out.c_str());
    return kExitOk;
}

int RenderInputOnly(const Options& o) {
    std::string error;
    std::unique_ptr<FrameSource> source = FrameSource::Open(o, &error);
    if (!source)
        return Fail(kExitError, error);
    if (ffglhost::OutputKindOf(o.out) == OutputKind::Png)
        source->Limit(1);
    FrameSink sink;
    if (!sink.Open(o, source->width(), source->height(), source->fps(), &error))
        return Fail(kExitError, error);
    return RenderAll(o, *source, sink, [&](int, MediaFrame& frame) -> const std::vector<uint8_t>* {
        if (frame.width == source->width() && frame.height == source->height())
            return &frame.rgba;
        Say("the input changes size mid-stream; this host keeps one size");
        return nullptr;
    });
}

// ---- plugin session ------------------------------------------------------

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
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

void PrintParameters(const std::vector<Parameter>& parameters) {
    std::printf("%u parameters\n", static_cast<unsigned>(parameters.size()));
    std::printf("%3s  %-24s %-24s %-14s %-9s %-10s %s\n", "#", "name", "display name", "group", "type", "default",
                "range");
    for (const Parameter& p : parameters) {
        std::printf("%3u  %-24s %-24s %-14s %-9s %-10s %s\n", p.index, p.name.c_str(), p.displayName.c_str(),
                    p.group.c_str(), ffglhost::TypeName(p.type), DefaultText(p).c_str(),
                    ffglhost::RangeText(p).c_str());
        for (size_t e = 0; e < p.elements.size(); ++e)
            std::printf("%33s %zu: \"%s\" = %g\n", "option", e, p.elements[e].label.c_str(), p.elements[e].value);
    }
}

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
    std::vector<Parameter> parameters;
    std::vector<ffglhost::ResolvedSetting> settings;
    ffglhost::CheckedHost host;
    ViolationReport report;
    int failedCalls = 0;
    int lastFrame = 0;

    Session(const Options& o, const PluginLibrary& p) : options(o), plugin(p), host(p) {}

    void Expect(uint32_t result, const char* what, int frame) {
        if (result == ffgl::kSuccess)
            return;
        ++failedCalls;
        if (failedCalls <= 10)
            std::fprintf(stderr, "warning: frame %d: %s failed (0x%X)\n", frame, what, result);
    }
};

// Every --set resolved against the plugin's own table, so a bad one stops the
// run before it costs any GL work. Empty message when all are good.
std::string ResolveSettings(Session& s) {
    std::string error;
    for (const std::string& text : s.options.sets) {
        std::optional<ffglhost::ResolvedSetting> setting = ffglhost::ResolveSetting(s.parameters, text, &error);
        if (!setting)
            return error;
        s.settings.push_back(std::move(*setting));
    }
    return "";
}

// Sends the settings whose value at `time` may differ from the last one sent:
// all of them at the start, the animated ones on later frames.
void SendSettings(Session& s, FFInstanceID instance, double time, bool first) {
    for (const ffglhost::ResolvedSetting& setting : s.settings) {
        if (!first && !setting.track.animated())
            continue;
        const Parameter& p = *setting.parameter;
        const uint32_t result = ffglhost::IsTextType(p.type)
                                    ? s.plugin.SetParameterText(instance, p.index, setting.text.c_str())
                                    : s.plugin.SetParameter(instance, p.index, setting.track.At(time));
        s.Expect(result, ("SetParameter " + p.name).c_str(), s.lastFrame);
    }
}

// The GL's hard limits on a framebuffer, by name, so an oversized --size says
// which one it broke instead of "framebuffer incomplete".
std::optional<std::string> SizeBeyondLimits(int width, int height) {
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    const struct {
        const char* name;
        GLint limit;
        int side;
    } limits[] = {{"GL_MAX_TEXTURE_SIZE", texture, std::max(width, height)},
                  {"GL_MAX_RENDERBUFFER_SIZE", renderbuffer, std::max(width, height)},
                  {"GL_MAX_VIEWPORT_DIMS", viewport[0], width},
                  {"GL_MAX_VIEWPORT_DIMS", viewport[1], height}};
    for (const auto& limit : limits)
        if (limit.limit > 0 && limit.side > limit.limit)
            return std::to_string(width) + "x" + std::to_string(height) + " is beyond this GL's limit of " +
                   std::to_string(limit.limit) + " pixels (" + limit.name + ")";
    return std::nullopt;
}

int RenderFrames(Session& s, FFInstanceID instance, FrameSource& source, FrameSink& sink, int width, int height) {
    std::string error;
    ffglhost::HostFramebuffer target = ffglhost::HostFramebuffer::Create(width, height, &error);
    if (!target.valid())
        return Fail(kExitError, error);
    // Hosts only send time to plugins that ask for it.
    const bool sendTime = s.plugin.GetCapability(ffgl::kCapSetTime) == 1;
    if (!sendTime && !s.options.quiet)
        Say("note: the plugin does not take host time");
    std::vector<uint8_t> picture;
    const int code = RenderAll(s.options, source, sink, [&](int frame, MediaFrame& in) -> const std::vector<uint8_t>* {
        s.lastFrame = frame;
        SendSettings(s, instance, in.time, frame == 0);
        if (sendTime)
            s.Expect(s.plugin.SetTime(instance, in.time), "SetTime", frame);
        ffglhost::InputTexture input = ffglhost::InputTexture::Create(in.rgba.data(), in.width, in.height);
        target.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        target.Bind();
        s.Expect(s.host.Process(instance, {input.descriptor()}, target.fbo()), "ProcessOpenGL", frame);
        s.report.Take(s.host, frame);
        ffglhost::HostFramebuffer::Unbind();
        input.Release();
        picture = target.ReadPixels();
        return &picture;
    });
    target.Release();
    return code;
}

// Instantiate, list or render, deinstantiate. The exit code of the work.
int RunInstance(Session& s, FrameSource* source, FrameSink& sink, int width, int height) {
    FFGLViewportStruct viewport;
    std::memset(&viewport, 0, sizeof viewport);
    viewport.width = static_cast<FFUInt32>(width);
    viewport.height = static_cast<FFUInt32>(height);
    FFInstanceID instance = s.host.Instantiate(viewport);
    s.report.Take(s.host, 0);
    if (!instance)
        return Fail(kExitError, "the plugin refused to instantiate at " + std::to_string(width) + "x" +
                                    std::to_string(height));
    int code = kExitOk;
    if (!source) {
        for (Parameter& p : s.parameters)
            p.displayName = s.plugin.ParameterDisplayName(instance, p.index).value_or("");
        PrintParameters(s.parameters);
    } else {
        code = RenderFrames(s, instance, *source, sink, width, height);
    }
    s.Expect(s.host.Deinstantiate(instance), "DeinstantiateGL", s.lastFrame);
    s.report.Take(s.host, s.lastFrame);
    return code;
}

int RunPlugin(const Options& o) {
    if (!o.wallClock)
        setenv("FX_DEMO_CLOCK", "1", 1);
    // The plugin reads the pass-timing switch once, as it loads.
    if (o.passTimes) {
        setenv("FX_PASS_TIMES", "1", 1);
        if (o.frames && *o.frames < 30)
            Say("note: --pass-times prints one line per 30 frames; " + std::to_string(*o.frames) + " print none");
    }
    if (o.perf)
        setenv("FX_PERF", "1", 1);
    std::string error;
    std::unique_ptr<PluginLibrary> plugin = PluginLibrary::Load(o.plugin, &error);
    if (!plugin)
        return Fail(kExitError, error);
    Session session(o, *plugin);
    session.parameters = ffglhost::ReadParameters(*plugin);
    error = ResolveSettings(session);
    if (!error.empty())
        return Fail(kExitUsage, error);

    std::unique_ptr<FrameSource> source;
    int width = o.width.value_or(kDemoWidth), height = o.height.value_or(kDemoHeight);
    if (!o.list) {
        source = FrameSource::Open(o, &error);
        if (!source)
            return Fail(kExitError, error);
        if (ffglhost::OutputKindOf(o.out) == OutputKind::Png)
            source->Limit(1);
        width = o.width.value_or(source->width());
        height = o.height.value_or(source->height());
    }
    std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
    if (!context || !context->MakeCurrent())
        return Fail(kExitError, "no OpenGL context: " + error);
    if (const auto problem = SizeBeyondLimits(width, height))
        return Fail(kExitUsage, "--size " + *problem);
    if (source)
        if (const auto problem = SizeBeyondLimits(source->width(), source->height()))
            return Fail(kExitError, "the input's size " + *problem);
    FrameSink sink;
    if (source && !sink.Open(o, width, height, source->fps(), &error))
        return Fail(kExitError, error);

    if (!o.quiet || o.list) {
        PrintIdentity(*plugin);
        std::printf("  GL: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
    plugin->SetLogCallback(LogFromPlugin);
    plugin->SetHostInfo("ffgl-render", "1.1");
    if (plugin->Initialise() != ffgl::kSuccess)
        return Fail(kExitError, "the plugin failed to initialise");
    const int code = RunInstance(session, source.get(), sink, width, height);
    session.Expect(plugin->Deinitialise(), "Deinitialise", session.lastFrame);
    plugin.reset();
    context.reset();

    if (session.report.total() > 0)
        Say(std::to_string(session.report.total()) + " GL contract violations");
    if (session.failedCalls > 0)
        Say(std::to_string(session.failedCalls) + " plugin calls failed");
    if (code != kExitOk)
        return code;
    return session.report.total() > 0 || session.failedCalls > 0 ? kExitViolations : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines reach a file or a pipe as they are printed, even when the run is stopped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Parsed parsed = ParseArguments(argc, argv);
    if (!parsed.options)
        return parsed.exitCode;
    const Options& options = *parsed.options;
    if (const auto problem = OutputProblem(options))
        return Fail(kExitUsage, *problem);
    ffglhost::QuietMediaLibraries();
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    return options.inputOnly ? RenderInputOnly(options) : RunPlugin(options);
}
