// ffgl-reference-pack: renders the Linux build of a plugin over the demo clip
// on the headless host and writes a reference pack (see ReferencePack.h) for
// the Windows host to compare the Windows build against.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/media/DemoClip.h"
#include "host/core/GLContext.h"
#include "host/core/InputTexture.h"
#include "host/core/PluginLibrary.h"
#include "host/core/PluginSession.h"
#include "host/windows/ReferencePack.h"

namespace {

using ffglhost::PluginLibrary;

// Runs one plugin over the demo clip at fixed times and saves what went in and what came out, so
// another build can be compared against it. main parses the options, makes a GL context, loads the
// plugin, turns the --set texts into indexed settings and computes the frame times. RenderPack
// then drives a session from that manifest and writes the identity and the frame files. The
// manifest itself is written last, after the frames have succeeded, so a failed run exits before
// writing it. Bad usage exits with 2, other failures with 1.
const char kUsage[] =
    "usage: ffgl-reference-pack --plugin PATH --out DIR [--size WxH] [--frames N] [--fps F]\n"
    "                           [--set NAME=VALUE ...]\n"
    "Renders the plugin over the demo clip with FX_DEMO_CLOCK=1 and host time i/F\n"
    "(defaults 640x360, 6 frames, 30 fps) and writes the reference pack to DIR.\n";

struct Options {
    std::string plugin;
    std::string out;
    int width = 640;
    int height = 360;
    int frames = 6;
    double fps = 30.0;
    std::vector<std::string> sets;
};

// Options come in name and value pairs, except --help, which exits at once. False means the caller
// should print the usage text.
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // An option at the end of the line has no value to take, so it is refused before argv is
        // read past its last argument.
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--plugin") {
            o.plugin = value;
        } else if (arg == "--out") {
            o.out = value;
        } else if (arg == "--size") {
            if (std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (arg == "--frames") {
            // atoi gives 0 for text that is not a number, which the range check at the end of
            // Parse then refuses.
            o.frames = std::atoi(value.c_str());
        } else if (arg == "--fps") {
            o.fps = std::atof(value.c_str());
        } else if (arg == "--set") {
            // Only collected here: the names cannot be checked until the plugin is loaded.
            o.sets.push_back(value);
        } else {
            return false;
        }
    }
    return !o.plugin.empty() && !o.out.empty() && o.width > 0 && o.height > 0 && o.frames > 0 && o.fps > 0.0;
}

// Splits at the first '=' and looks the name up in the plugin, so "Mix=0.5" becomes name "Mix",
// value 0.5 and the index of the parameter called exactly "Mix". If two parameters share a name,
// the lower index wins.
bool ResolveSetting(const PluginLibrary& plugin, const std::string& text, winhost::Setting& setting) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    setting.name = text.substr(0, equals);
    char* end = nullptr;
    setting.value = std::strtof(text.c_str() + equals + 1, &end);
    // strtof stops at the first character it cannot use, so "0.5x" leaves end on the 'x' and is
    // refused.
    if (!end || *end != '\0') return false;
    const uint32_t count = plugin.NumParameters();
    // A count of kFail is an error code, not a number of parameters, so the loop must not run on
    // it.
    for (uint32_t i = 0; i < count && count != ffgl::kFail; ++i) {
        const char* name = plugin.ParameterName(i);
        if (name && setting.name == name) {
            setting.index = i;
            return true;
        }
    }
    return false;
}

// Returns the exit code, so main can report and leave in one statement.
int Fail(const std::string& text) {
    std::fprintf(stderr, "ffgl-reference-pack: %s\n", text.c_str());
    return 1;
}

// The identity and the frames the Windows build is held to, written into the
// pack's folder. Empty when all went well, else what went wrong.
std::string RenderPack(const PluginLibrary& plugin, const Options& o, const winhost::Manifest& manifest) {
    ffglhost::SessionSetup setup;
    setup.width = o.width;
    setup.height = o.height;
    ffglhost::PluginSession session(plugin, setup);
    if (!session.ok()) return session.error();
    std::string error;
    // The identity is taken from the live instance before any setting is applied to it.
    if (!winhost::WriteLines(o.out + "/identity.txt", winhost::DescribePlugin(plugin, session.instance()), &error))
        return error;
    for (const winhost::Setting& setting : manifest.settings)
        if (plugin.SetParameter(session.instance(), setting.index, setting.value) != ffgl::kSuccess)
            return "the plugin refused " + setting.name;
    for (int frame = 0; frame < o.frames; ++frame) {
        // One time drives both the clip picture and the plugin's clock, and it is the value the
        // manifest records. main stores one time per frame, which keeps this index in range.
        const double time = manifest.times[size_t(frame)];
        const std::vector<uint8_t> clip = ffglhost::RenderDemoFrame(o.width, o.height, time);
        ffglhost::InputTexture input = ffglhost::InputTexture::Create(clip.data(), o.width, o.height);
        session.SetTime(time);
        const uint32_t result = session.Frame({input.descriptor()});
        // Released before the result is checked, so a failed frame does not leave its texture
        // behind.
        input.Release();
        if (result != ffgl::kSuccess) return "frame " + std::to_string(frame) + " failed";
        if (!winhost::WriteBytes(winhost::FramePath(o.out, "input", frame), clip, &error) ||
            !winhost::WriteBytes(winhost::FramePath(o.out, "output", frame), session.ReadPixels(), &error))
            return error;
    }
    // The session is ended before its violations are read, so any recorded while ending count too.
    session.End();
    // A reference drawn by a plugin that breaks the host contract is no
    // reference; the Linux tests say why.
    for (const std::string& violation : session.violations())
        std::fprintf(stderr, "violation: %s\n", violation.c_str());
    return session.violations().empty() ? "" : "the Linux build broke the host contract";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The clock must follow host time exactly, on both sides.
    setenv("FX_DEMO_CLOCK", "1", 1);
    // The error_code overload reports a failure without throwing, and a folder that already exists
    // is not an error.
    std::error_code fsError;
    std::filesystem::create_directories(o.out, fsError);

    std::string error;
    // Declared before the plugin, so it is destroyed after it and the context outlives the plugin.
    std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
    if (!context || !context->MakeCurrent()) return Fail("no OpenGL context: " + error);
    std::unique_ptr<PluginLibrary> plugin = PluginLibrary::Load(o.plugin, &error);
    if (!plugin) return Fail(error);

    winhost::Manifest manifest;
    manifest.width = o.width;
    manifest.height = o.height;
    for (const std::string& text : o.sets) {
        winhost::Setting setting;
        if (!ResolveSetting(*plugin, text, setting)) return Fail("bad or unknown setting " + text);
        manifest.settings.push_back(setting);
    }
    // Frame i is shown at i / fps seconds: at 30 fps, frame 3 is at 0.1 s. Dividing each time
    // afresh avoids the drift of a running sum.
    for (int frame = 0; frame < o.frames; ++frame) manifest.times.push_back(frame / o.fps);

    if (plugin->Initialise() != ffgl::kSuccess) return Fail("the plugin failed to initialise");
    const std::string problem = RenderPack(*plugin, o, manifest);
    // The session is local to RenderPack and is already gone here, on success and failure alike,
    // so the plugin is deinitialised after its instance.
    plugin->Deinitialise();
    if (!problem.empty()) return Fail(problem);
    if (!winhost::WriteManifest(o.out, manifest, &error)) return Fail(error);
    std::printf("ffgl-reference-pack: %d frames of %dx%d from %s in %s\n", o.frames, o.width, o.height,
                o.plugin.c_str(), o.out.c_str());
    return 0;
}
