#include "host/tools/RenderOptions.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "host/MediaWriter.h"
#include "host/ParameterTable.h"

namespace ffglrender {
namespace {

constexpr int kMaxSide = 1 << 16;
constexpr int kMaxFrames = 1 << 24;

const char kDescription[] =
    "Renders an FFGL effect over footage, a still, an image sequence or the built-in demo clip, "
    "headless, as a host drives it, and reports any breach of the host's GL contract.";

const char kFooter[] =
    "Inputs (--input): a video file FFmpeg can decode, an image sequence such as shot_%04d.png,\n"
    "or a still image. Without --input the built-in demo clip is used. Video is taken in as\n"
    "players show it: upright, in square pixels (anamorphic footage at its display aspect, which\n"
    "--size and --fit then act on) and deinterlaced. A sequence starts at its lowest number on disk\n"
    "(render.%04d.png from 1001 too) and a missing file holds the frame before it, named in one\n"
    "warning. A picture beyond the GL's texture limit is refused from its header; one of more\n"
    "pixels than an 8K frame is scaled down as it is read. A source plugin gets no input (it draws\n"
    "at --size, timed by --fps and --frames); a mixer gets two, --input A --input B (B is shown at\n"
    "A's times and holds its last frame when shorter).\n"
    "Outputs (--out): a folder gets frame_0000.png, ...; a file gets video chosen by its extension:\n"
    "  .mp4 H.264 (previews, no alpha)   .mov ProRes 4444 with alpha (footage for a VJ host)\n"
    "  .gif a short loop                 .png one still\n"
    "  --codec hap|hap_alpha|hap_q puts HAP in a .mov: the codec VJ hosts play from the GPU\n"
    "  (hap_alpha keeps alpha, hap_q has the finest colour); --codec h264 makes a .mov of H.264.\n"
    "An output is never one of the inputs, and one already there is refused unless -y (--overwrite)\n"
    "asks to replace it; a folder's earlier frame set is then replaced whole. Files and frames are\n"
    "written under a temporary name and moved into place when complete.\n"
    "Keyframes: --set Amp=0@0,1@2.5 moves Amp from 0 to 1 over the first 2.5 s; option\n"
    "parameters step (--set Material=Sand_Dust@0,Sparks@1).\n"
    "Presets: --save-preset look.json keeps what --set gave; --preset look.json loads it again\n"
    "(a --set given too wins). --list --json and --progress FILE|- are for scripts.\n"
    "\n"
    "Exit status: 0 success, 1 error (input, output, plugin), 2 bad usage (including every bad\n"
    "--set or --preset and a --size beyond the GL's limits), 3 a plugin call failed or broke the GL\n"
    "contract, 128 + N stopped by signal N (SIGHUP, SIGINT, SIGTERM), with no partial file left.";

std::optional<std::pair<int, int>> ParseSize(const std::string& text) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        return std::nullopt;
    const auto side = [](const std::string& digits) {
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::atoi(digits.c_str());
    };
    const int width = side(text.substr(0, x)), height = side(text.substr(x + 1));
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return std::nullopt;
    return std::make_pair(width, height);
}

// Seconds as FFmpeg's options take them: 12.5, 1:02.5 or 0:01:02.5.
std::optional<double> ParseSeconds(const std::string& text) {
    double seconds = 0.0;
    size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        const size_t colon = text.find(':', at);
        const std::string field = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        char* end = nullptr;
        const double value = std::strtod(field.c_str(), &end);
        if (field.empty() || *end != '\0' || !(value >= 0.0) || field.find_first_of("eEnNiIxX+-") != std::string::npos)
            return std::nullopt;
        seconds = seconds * 60.0 + value;
        if (colon == std::string::npos)
            return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
        at = colon + 1;
    }
    return std::nullopt;
}

// CLI11 names the unexpected arguments; add the option a typo most likely meant.
std::string Hint(const CLI::App& app, const CLI::ParseError& error) {
    const std::string what = error.what();
    const size_t dash = what.find("--");
    if (dash == std::string::npos || what.find("not expected") == std::string::npos)
        return "";
    const std::string word = what.substr(dash, what.find_first_of(" =", dash) - dash);
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
    const std::string closest = ffglhost::ClosestMatch(word, names);
    return closest.empty() ? "" : "; did you mean " + closest + "?";
}

}  // namespace

Parsed ParseArguments(int argc, const char* const* argv) {
    Options o;
    std::string size, start, duration;
    std::vector<std::string> inputs;
    int frames = 0;
    CLI::App app{kDescription, "ffgl-render"};
    app.set_version_flag("--version", std::string(kToolName) + " " + kToolVersion);
    app.footer(kFooter);
    app.get_formatter()->column_width(28);
    app.add_option("--plugin", o.plugin, "the FFGL plugin binary to load")->type_name("PATH");
    app.add_flag("--list", o.list, "print the plugin's identity and parameters, then exit");
    app.add_flag("--json", o.json, "with --list: identity and parameters as one JSON document, for scripts");
    app.add_option("--input", inputs,
                   "footage to render over (default: the built-in demo clip); a mixer plugin takes two, "
                   "--input A --input B, and a source none")
        ->type_name("PATH")
        ->allow_extra_args(false);
    app.add_option("--set", o.sets,
                   "set a parameter by name (any case) in its own units; option parameters take a "
                   "label or an index; VALUE@SECONDS,... animates it")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("--preset", o.preset,
                   "parameter values and keyframes from a JSON file (see --save-preset); a --set given too wins")
        ->type_name("FILE.json");
    app.add_option("--save-preset", o.savePreset,
                   "save the values and keyframes that --preset and --set give as a JSON file, before rendering")
        ->type_name("FILE.json");
    app.add_option("--frames", frames, "frames to render (default: all of the input; 60 of the demo clip)")
        ->type_name("N")
        ->check(CLI::Range(1, kMaxFrames));
    app.add_option("--size", size, "viewport size (default: the input's size; 640x360 for the demo clip)")
        ->type_name("WxH");
    app.add_option("--fit", o.fit,
                   "how footage of another shape meets --size: cover (default) fills the viewport and crops "
                   "the overflow, as a VJ output is filled, with nothing squashed and no bars; contain shows all "
                   "of it with transparent bars; stretch distorts it to the viewport")
        ->type_name("MODE")
        ->check(CLI::IsMember({"stretch", "contain", "cover"}));
    app.add_option("--start", start, "seconds into the input to start at (a seek), as 12.5 or 1:02.5; times count from there")
        ->type_name("T");
    app.add_option("--duration", duration, "seconds to render from --start (default: to the end)")->type_name("T");
    app.add_option("--start-number", o.startNumber,
                   "an image sequence's first number (default: the lowest on disk, e.g. 1001)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--strict-sequence", o.strictSequence,
                 "stop at an image sequence's first missing file, keeping what was written (default: hold the "
                 "frame before the gap and name the missing files)");
    bool keepCoded = false;
    app.add_flag("--no-autorotate", keepCoded,
                 "keep footage as coded, ignoring its display matrix (default: upright, as players show it)");
    bool keepFields = false;
    app.add_flag("--no-deinterlace", keepFields,
                 "keep interlaced footage's two fields woven in each frame (default: deinterlaced with FFmpeg's "
                 "bwdif, in the stream's field order, as players show it)");
    CLI::Option* fps =
        app.add_option("--fps", o.fps,
                       "frames per second of the demo clip, image sequences and stills (default 30); with video "
                       "footage, a constant rate it is brought to, frames repeated or dropped (default: the "
                       "footage's own timing, variable or not)")
            ->type_name("F")
            ->check(CLI::Range(1e-3, 1e4));
    app.add_option("--out", o.out, "a folder for PNG frames (default ffgl-frames), or a .mp4, .mov, .gif or .png file")
        ->type_name("PATH");
    app.add_option("--codec", o.codec,
                   "codec of a .mov: hap, hap_alpha, hap_q (for VJ hosts; sides multiples of 4), prores_4444 "
                   "(the default), h264; an .mp4 holds h264 only")
        ->type_name("NAME")
        ->check(CLI::IsMember(ffglhost::ChoosableCodecNames()));
    app.add_option("--crf", o.crf, "h264 only: constant rate factor, 0 (finest) to 51 (smallest); default 18")
        ->type_name("N")
        ->check(CLI::Range(0, 51));
    app.add_option("--quality", o.quality,
                   "prores_4444 only: a fixed quantiser as FFmpeg's -q:v, 1 (finest) to 64; default: the "
                   "profile's own data rate. HAP has no quality setting; hap_q is its finest")
        ->type_name("Q")
        ->check(CLI::Range(1, 64));
    app.add_flag("--no-audio", o.noAudio,
                 "leave the input's audio out (by default .mp4 and .mov files carry it: copied, or as AAC when "
                 "the file cannot hold its codec or players do not play it from there, as Opus)");
    app.add_option("--contact-sheet", o.contactSheet, "also write a PNG grid of evenly spaced frames with their times")
        ->type_name("FILE.png");
    app.add_option("--sheet-cols", o.sheetCols, "columns of the contact sheet (default 4)")
        ->type_name("N")
        ->check(CLI::Range(1, 16));
    app.add_option("--sheet-frames", o.sheetFrames, "frames on the contact sheet (default 12)")
        ->type_name("N")
        ->check(CLI::Range(1, 256));
    app.add_option("--sheet-width", o.sheetWidth, "width of the contact sheet in pixels (default 960)")
        ->type_name("N")
        ->check(CLI::Range(64, 8192));
    app.add_option("--progress", o.progress,
                   "key=value progress blocks for scripts, as FFmpeg's -progress, to a file or - (standard "
                   "output; the lines printed there for people go to standard error)")
        ->type_name("FILE|-");
    CLI::Option* overwrite = app.add_flag(
        "-y,--overwrite", o.overwrite,
        "replace an existing output file, or a folder's whole frame set (never an input)");
    app.add_flag("-n,--no-overwrite", "refuse an existing output (the default), with exit status 1")
        ->excludes(overwrite);
    app.add_flag("-q,--quiet", o.quiet, "no progress line and no summary; errors still go to stderr");
    app.add_flag("--wall-clock", o.wallClock, "do not set FX_DEMO_CLOCK=1 (renders then depend on real time)");
    app.add_flag("--pass-times", o.passTimes,
                 "set FX_PASS_TIMES before loading: GPU milliseconds per stage every 30 frames");
    app.add_flag("--perf", o.perf, "set FX_PERF before loading: a perf.log line every 5 s of real time");
    app.add_flag("--input-only", o.inputOnly, "write the input itself, no plugin");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return {std::nullopt, app.exit(error)};
        std::fprintf(stderr, "ffgl-render: %s%s (--help shows the options)\n", error.what(), Hint(app, error).c_str());
        return {std::nullopt, kExitUsage};
    }
    const auto usage = [](const std::string& line) {
        std::fprintf(stderr, "ffgl-render: %s\n", line.c_str());
        return Parsed{std::nullopt, kExitUsage};
    };
    if (!size.empty()) {
        const auto parsed = ParseSize(size);
        if (!parsed)
            return usage("bad --size '" + size + "': want WxH with sides from 1 to 65536, e.g. 640x360");
        o.width = parsed->first;
        o.height = parsed->second;
    }
    if (frames > 0)
        o.frames = frames;
    std::optional<double> startSeconds, durationSeconds;
    for (const auto& [text, name, seconds] :
         {std::tuple{&start, "--start", &startSeconds}, std::tuple{&duration, "--duration", &durationSeconds}}) {
        if (text->empty())
            continue;
        *seconds = ParseSeconds(*text);
        if (!*seconds)
            return usage("bad " + std::string(name) + " '" + *text + "': want seconds, as 12.5, 1:02.5 or 0:01:02.5");
    }
    o.autorotate = !keepCoded;
    o.deinterlace = !keepFields;
    o.fpsGiven = fps->count() > 0;
    o.start = startSeconds.value_or(0.0);
    o.duration = durationSeconds;
    if (o.duration && *o.duration <= 0.0)
        return usage("--duration must be more than 0 seconds");
    if (inputs.size() > 2)
        return usage("at most two --input (a mixer's two layers), got " + std::to_string(inputs.size()));
    if (inputs.size() == 2 && o.inputOnly)
        return usage("--input-only writes one input, not two");
    if (!inputs.empty())
        o.input = inputs[0];
    if (inputs.size() == 2)
        o.secondInput = inputs[1];
    if (!o.inputOnly && o.plugin.empty())
        return usage("--plugin PATH is required (or --input-only)");
    if (o.inputOnly && o.list)
        return usage("--list needs a plugin, not --input-only");
    if (o.json && !o.list)
        return usage("--json goes with --list");
    if (o.inputOnly && (!o.preset.empty() || !o.savePreset.empty() || !o.sets.empty()))
        return usage("--input-only sets no parameters: drop --set, --preset and --save-preset");
    if (o.out.empty() && o.contactSheet.empty())
        o.out = "ffgl-frames";
    return {std::move(o), kExitOk};
}

}  // namespace ffglrender
