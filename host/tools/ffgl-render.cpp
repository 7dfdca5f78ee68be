// Renders a plugin over footage or the demo clip into PNG frames, a video or a
// still, headless, as a host would drive it, and reports any breach of the
// host's GL contract. Frames in and out: RenderMedia.h; the command line:
// RenderOptions.h.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/core/GLContext.h"
#include "host/core/GLDebugOutput.h"
#include "host/core/InputTexture.h"
#include "host/core/PixelReadback.h"
#include "host/media/MediaFrame.h"
#include "host/core/ParameterTable.h"
#include "host/core/PluginLibrary.h"
#include "host/core/PluginSession.h"
#include "host/media/PartialFile.h"
#include "host/media/Progress.h"
#include "host/tools/FramePipeline.h"
#include "host/tools/OutputGuard.h"
#include "host/tools/PluginListing.h"
#include "host/tools/Presets.h"
#include "host/tools/RenderMedia.h"
#include "host/tools/RenderOptions.h"
#include "host/tools/SecondInput.h"

namespace {

using namespace ffglrender;
using ffglhost::MediaFrame;
using ffglhost::Parameter;
using ffglhost::IsTextType;
using ffglhost::PluginLibrary;

// The signal that stopped the render, 0 while none has.
volatile std::sig_atomic_t gInterrupted = 0;

// The first signal ends the render after the frame in hand, so the plugin is
// released and the output's partial file removed on the way out; a second one,
// for a render stuck in a long call, removes the partial files at once.
void OnInterrupt(int signal) {
    if (gInterrupted) {
        ffglhost::RemovePartialFiles();
        _exit(128 + signal);
    }
    gInterrupted = signal;
}

void CatchInterrupts() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A closed terminal or a dropped SSH session sends SIGHUP.
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}

// --progress: key=value blocks for scripts, opened before anything is printed.
std::unique_ptr<ffglhost::ProgressReport> gReport;

void Say(const std::string& line) {
    std::fprintf(stderr, "ffgl-render: %s\n", line.c_str());
}

// The exit code for a failure, after saying why on one line.
int Fail(int code, const std::string& line) {
    Say(line);
    return code;
}

// Feeds --progress from the render loop; the last block goes out however the
// loop ends.
class ReportFeed {
public:
    explicit ReportFeed(const FrameSource& source) : source_(source) {}
    ~ReportFeed() {
        if (gReport)
            gReport->End(done_, source_.total(), covered_);
    }
    ReportFeed(const ReportFeed&) = delete;
    ReportFeed& operator=(const ReportFeed&) = delete;

    void Wrote(int done, double frameTime) {
        done_ = done;
        covered_ = frameTime + 1.0 / source_.fps();
        if (gReport)
            gReport->Update(done_, source_.total(), covered_);
    }

private:
    const FrameSource& source_;
    int done_ = 0;
    double covered_ = 0.0;  // seconds of output written
};

// Runs produce(index, frame, pipeline) on every input frame, which hands the
// pictures it makes to the pipeline, then flush(pipeline) for any it still
// holds. Frames are decoded ahead and written behind on the pipeline's
// threads, with a progress line. Either callable returns false after saying
// why it failed. The exit code.
template <typename Produce, typename Flush>
int RenderAll(const Options& o, FrameSource& source, FrameSink& sink, Produce&& produce, Flush&& flush) {
    ffglhost::ProgressLine progress(!o.quiet);
    ReportFeed feed(source);
    FramePipeline pipeline(source, sink, [&](int written, double time) {
        progress.Update(written, source.total());
        feed.Wrote(written, time);
    });
    MediaFrame frame;
    bool failed = false;
    for (int index = 0; !failed && !gInterrupted && pipeline.Next(frame); ++index)
        failed = !produce(index, frame, pipeline);
    failed = failed || (!gInterrupted && !flush(pipeline));
    pipeline.Finish();
    progress.Clear();
    const int written = pipeline.written();
    if (!pipeline.writeError().empty())
        return Fail(kExitError, pipeline.writeError());
    if (failed)
        return kExitError;
    std::string error;
    if (gInterrupted)
        return Fail(128 + gInterrupted, std::string("stopped by SIG") + sigabbrev_np(gInterrupted) + " after " +
                                            std::to_string(written) + " frames; " + sink.KeptOnStop(written));
    for (const std::string& line : source.Afterword())
        Say(line);
    if (!pipeline.readError().empty())
        return Fail(kExitError, pipeline.readError());
    if (!source.stoppedAt().empty()) {
        // --strict-sequence: what came before the gap is kept, complete.
        if (written > 0 && !sink.Finish(&error))
            return Fail(kExitError, error);
        return Fail(kExitError, "stopped at " + source.stoppedAt() + ", missing from the sequence (--strict-sequence); " +
                                    std::to_string(written) + " frame" + (written == 1 ? "" : "s") + " written");
    }
    if (written == 0 && o.start > 0.0 && !o.input.empty()) {
        char start[32];
        std::snprintf(start, sizeof start, "%g", o.start);
        return Fail(kExitError, std::string("the input holds no frames from --start ") + start + " on");
    }
    if (written == 0)
        return Fail(kExitError, "the input holds no frames");
    if (!sink.Finish(&error))
        return Fail(kExitError, error);
    NoteOnePicture(o, source);
    if (!o.quiet)
        std::printf("wrote %d frame%s to %s%s\n", written, written == 1 ? "" : "s",
                    o.out.empty() ? o.contactSheet.c_str() : o.out.c_str(), source.Remarks().c_str());
    return kExitOk;
}

bool NothingHeld(FramePipeline&) {
    return true;
}

int RenderInputOnly(const Options& o) {
    std::string error;
    std::unique_ptr<FrameSource> source = FrameSource::Open(o, 0, &error);
    if (!source)
        return Fail(kExitError, error);
    if (const auto problem = FrameCountProblem(o, source->fps()))
        return Fail(kExitUsage, *problem);
    FrameSink sink;
    if (!sink.Open(o, source->width(), source->height(), source->fps(), source->videoStream(), &error))
        return Fail(kExitError, error);
    const auto passOn = [&](int, MediaFrame& frame, FramePipeline& out) {
        if (frame.width != source->width() || frame.height != source->height()) {
            Say("the input changes size mid-stream; this host keeps one size");
            return false;
        }
        // A writer that failed is named once the pipeline ends.
        out.Write(frame.time, std::move(frame.rgba), frame.opaque);
        return true;
    };
    return RenderAll(o, *source, sink, passOn, NothingHeld);
}

// ---- the plugin's run --------------------------------------------------------

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

void LogFromPlugin(const char* text) {
    const std::string line = Text(text);
    std::fprintf(stderr, "[plugin] %s%s", line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");
}

// Prints each distinct contract violation once, and counts them all.
class ViolationReport {
public:
    void Take(ffglhost::PluginSession& session, int frame) {
        for (const std::string& line : session.TakeViolations()) {
            ++total_;
            if (seen_.insert(line).second)
                std::fprintf(stderr, "warning: frame %d: %s\n", frame, line.c_str());
        }
    }
    int total() const { return total_; }

private:
    std::set<std::string> seen_;
    int total_ = 0;
};

// What the tool knows of its plugin between initialise and deinitialise; the
// instance itself is a PluginSession of RunInstance.
struct Run {
    const Options& options;
    const PluginLibrary& plugin;
    std::vector<Parameter> parameters;
    std::vector<ffglhost::ResolvedSetting> settings;
    ViolationReport report;
    int failedCalls = 0;
    int lastFrame = 0;
    int inputs = 1;  // input textures each frame carries
    std::unique_ptr<SecondInput> second;  // a mixer's second layer

    Run(const Options& o, const PluginLibrary& p) : options(o), plugin(p) {}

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
std::string ResolveSettings(Run& s) {
    std::vector<std::string> texts;
    std::string error;
    if (!s.options.preset.empty()) {
        const std::optional<Preset> preset = ReadPreset(s.options.preset, &error);
        if (!preset)
            return error;
        const std::string id = PluginId(s.plugin);
        if (!preset->pluginId.empty() && preset->pluginId != id && !s.options.quiet)
            Say("note: preset " + s.options.preset + " was saved for plugin " + preset->pluginId + " (\"" +
                preset->pluginName + "\"), not " + id);
        texts = preset->settings;
    }
    texts.insert(texts.end(), s.options.sets.begin(), s.options.sets.end());
    for (const std::string& text : texts) {
        std::optional<ffglhost::ResolvedSetting> setting = ffglhost::ResolveSetting(s.parameters, text, &error);
        if (!setting)
            return (s.options.preset.empty() ? "" : "with preset " + s.options.preset + ": ") + error;
        s.settings.push_back(std::move(*setting));
    }
    s.settings = LastOfEach(std::move(s.settings));
    if (!s.options.savePreset.empty() &&
        !WritePreset(s.options.savePreset, PluginId(s.plugin), PluginName(s.plugin), s.settings, s.options.overwrite,
                     &error))
        return error;
    return "";
}

// Sends the settings whose value at `time` may differ from the last one sent:
// all of them at the start, the animated ones on later frames.
void SendSettings(Run& s, FFInstanceID instance, double time, bool first) {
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

// The frame's input textures: none for a source, the input for an effect, and
// for a mixer the second input's frame at the same time beside it. Each slot
// keeps its texture from frame to frame, as hosts do. False after saying why.
bool UploadInputs(Run& s, const MediaFrame& in, std::vector<ffglhost::InputTexture>& textures) {
    std::vector<const MediaFrame*> frames;
    if (s.inputs > 0)
        frames.push_back(&in);
    if (s.second) {
        std::string error;
        const MediaFrame* layer = s.second->At(in.time, &error);
        if (!layer) {
            Say(error);
            return false;
        }
        frames.push_back(layer);
    }
    textures.resize(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const MediaFrame& f = *frames[i];
        if (!textures[i].Update(f.rgba.data(), f.width, f.height))
            textures[i] = ffglhost::InputTexture::Create(f.rgba.data(), f.width, f.height);
    }
    return true;
}

// Hands the read-back pictures of `bytes` each that are due to the pipeline:
// the one before the frame just drawn, or with `all` every one left. False
// after saying why.
bool DeliverReadBack(ffglhost::PixelReadback& readback, size_t bytes, FramePipeline& out, bool all) {
    while (readback.Due(all)) {
        std::vector<uint8_t> picture = out.Spare();
        ffglhost::SizePicture(picture, bytes);
        double time = 0.0;
        // The alpha is the plugin's: the copy out of the GL looks at it, so
        // the writer need not.
        bool opaque = false;
        if (readback.Take(picture, &time, all, &opaque) == ffglhost::PixelReadback::Taken::Failed) {
            Say("cannot map the frame read back from the GL");
            return false;
        }
        out.Write(time, std::move(picture), opaque);
    }
    return true;
}

int RenderFrames(Run& s, ffglhost::PluginSession& instance, FrameSource& source, FrameSink& sink) {
    // Hosts only send time to plugins that ask for it.
    const bool sendTime = s.plugin.GetCapability(ffgl::kCapSetTime) == 1;
    if (!sendTime && !s.options.quiet)
        Say("note: the plugin does not take host time");
    std::vector<ffglhost::InputTexture> inputs;
    ffglhost::PixelReadback readback;
    const size_t pictureBytes = static_cast<size_t>(instance.target().width()) * instance.target().height() * 4;
    const auto draw = [&](int frame, MediaFrame& in, FramePipeline& out) {
        s.lastFrame = frame;
        SendSettings(s, instance.instance(), in.time, frame == 0);
        if (sendTime)
            s.Expect(instance.SetTime(in.time), "SetTime", frame);
        if (!UploadInputs(s, in, inputs))
            return false;
        std::vector<FFGLTextureStruct> descriptors;
        for (const ffglhost::InputTexture& input : inputs)
            descriptors.push_back(input.descriptor());
        s.Expect(instance.Frame(descriptors), "ProcessOpenGL", frame);
        s.report.Take(instance, frame);
        if (!readback.Queue(instance.target(), in.time)) {
            Say("the GL has no memory to read the frame back");
            return false;
        }
        // Beside taking the frame before this one: a software rasteriser
        // clears on its own threads while this one copies.
        instance.ClearForNextFrame();
        return DeliverReadBack(readback, pictureBytes, out, false);
    };
    const auto drainReadBack = [&](FramePipeline& out) { return DeliverReadBack(readback, pictureBytes, out, true); };
    const int code = RenderAll(s.options, source, sink, draw, drainReadBack);
    readback.Release();
    for (ffglhost::InputTexture& input : inputs)
        input.Release();
    return code;
}

// Instantiate, list or render, deinstantiate. The exit code of the work.
int RunInstance(Run& s, FrameSource* source, FrameSink& sink, int width, int height) {
    ffglhost::SessionSetup setup;
    setup.width = width;
    setup.height = height;
    setup.host = {kToolName, kToolVersion};
    ffglhost::PluginSession instance(s.plugin, setup);
    s.report.Take(instance, 0);
    if (!instance.ok())
        return Fail(kExitError, instance.error());
    int code = kExitOk;
    if (!source) {
        for (Parameter& p : s.parameters)
            p.displayName = s.plugin.ParameterDisplayName(instance.instance(), p.index).value_or("");
        if (s.options.json)
            PrintListingJson(s.plugin, s.parameters);
        else
            PrintParameters(s.parameters);
    } else {
        code = RenderFrames(s, instance, *source, sink);
    }
    s.Expect(instance.End(), "DeinstantiateGL", s.lastFrame);
    s.report.Take(instance, s.lastFrame);
    return code;
}

// The input textures each frame carries, from the plugin's type as hosts
// read it: an effect one, a source none, a mixer two. Empty when the command
// line gives the plugin what it takes, else what is wrong.
std::string CountInputs(Run& s) {
    const PluginInfoStruct* info = s.plugin.GetInfo();
    const uint32_t type = info ? info->PluginType : ffgl::kPluginTypeEffect;
    s.inputs = type == ffgl::kPluginTypeSource ? 0 : type == ffgl::kPluginTypeMixer ? 2 : 1;
    const Options& o = s.options;
    const int given = int(!o.input.empty()) + int(!o.secondInput.empty());
    if (o.list || given == s.inputs || (s.inputs == 1 && given == 0))
        return "";
    if (s.inputs == 0)
        return "the plugin is a source: it draws its own picture and takes no --input "
               "(--size, --fps and --frames shape its frames)";
    if (s.inputs == 2)
        return "the plugin is a mixer: give it two inputs, --input A --input B";
    return "the plugin is an effect with one input; two --input are for a mixer";
}

// Everything between initialise and deinitialise: identity and parameter
// questions, the settings checked against the answers, then the GL work. The
// context is the caller's, so it outlives the plugin's last call.
int RunInitialised(Run& s, std::unique_ptr<ffglhost::GLContext>& context) {
    const Options& o = s.options;
    std::string error = CountInputs(s);
    if (!error.empty())
        return Fail(kExitUsage, error);
    s.parameters = ffglhost::ReadParameters(s.plugin);
    error = ResolveSettings(s);
    if (!error.empty())
        return Fail(kExitUsage, error);

    // The context first: its texture limit decides which inputs are refused
    // from their headers, before any decoding.
    ffglhost::ContextRequest request;
    request.forwardCompatible = request.debug = o.glDebug;
    context = ffglhost::GLContext::Create(&error, request);
    if (!context || !context->MakeCurrent())
        return Fail(kExitError, "no OpenGL context: " + error);
    if (o.glDebug && !ffglhost::EnableDebugOutput(&error))
        return Fail(kExitError, "--gl-debug: " + error);
    if (o.width)
        if (const auto problem = SizeBeyondLimits(*o.width, *o.height))
            return Fail(kExitUsage, "--size " + *problem);
    // A source reads no picture: the demo clip only times its frames, so it
    // is drawn as small as can be. The frame source keeps these options.
    Options clock = o;
    clock.width = clock.height = 1;
    std::unique_ptr<FrameSource> source;
    int width = o.width.value_or(kDemoWidth), height = o.height.value_or(kDemoHeight);
    if (!o.list) {
        GLint maxTexture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
        source = FrameSource::Open(s.inputs == 0 ? clock : o, maxTexture, &error);
        if (!source)
            return Fail(kExitError, error);
        if (const auto problem = FrameCountProblem(o, source->fps()))
            return Fail(kExitUsage, *problem);
        if (s.inputs > 0) {
            width = o.width.value_or(source->width());
            height = o.height.value_or(source->height());
        }
        if (const auto problem = SizeBeyondLimits(source->width(), source->height()))
            return Fail(kExitError, o.input + ": " + *problem);
        if (s.inputs == 2) {
            if (!(s.second = SecondInput::Open(o, maxTexture, &error)))
                return Fail(kExitError, error);
            if (const auto problem = SizeBeyondLimits(s.second->width(), s.second->height()))
                return Fail(kExitError, o.secondInput + ": " + *problem);
        }
    }
    FrameSink sink;
    if (source && !sink.Open(o, width, height, source->fps(), source->videoStream(), &error))
        return Fail(kExitError, error);

    if ((!o.quiet || o.list) && !o.json) {
        PrintIdentity(s.plugin);
        std::printf("  GL: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
    return RunInstance(s, source.get(), sink, width, height);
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
    // Destroyed last: the plugin is unloaded while its context still exists.
    std::unique_ptr<ffglhost::GLContext> context;
    std::string error;
    std::unique_ptr<PluginLibrary> plugin = PluginLibrary::Load(o.plugin, &error);
    if (!plugin)
        return Fail(kExitError, error);
    plugin->SetLogCallback(LogFromPlugin);
    // As published hosts do: initialise before any question, deinitialise
    // before unloading, however the run ends.
    if (plugin->Initialise() != ffgl::kSuccess)
        return Fail(kExitError, "the plugin failed to initialise");
    Run run(o, *plugin);
    const int code = RunInitialised(run, context);
    run.Expect(plugin->Deinitialise(), "Deinitialise", run.lastFrame);
    plugin.reset();
    context.reset();

    if (run.report.total() > 0)
        Say(std::to_string(run.report.total()) + " GL contract violations");
    if (run.failedCalls > 0)
        Say(std::to_string(run.failedCalls) + " plugin calls failed");
    if (code != kExitOk)
        return code;
    return run.report.total() > 0 || run.failedCalls > 0 ? kExitViolations : kExitOk;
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
    if (const auto refusal = OutputRefusal(options))
        return Fail(kExitError, *refusal);
    ffglhost::QuietMediaLibraries();
    std::string error;
    if (!options.progress.empty() && !(gReport = ffglhost::ProgressReport::Open(options.progress, &error)))
        return Fail(kExitError, error);
    CatchInterrupts();
    return options.inputOnly ? RenderInputOnly(options) : RunPlugin(options);
}
