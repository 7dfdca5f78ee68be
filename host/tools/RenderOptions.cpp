/*
 * Turns the command line into an Options value, or into an exit status with the help text or a
 * one-line reason printed. Two tables describe the options as data, and AddRow registers each row
 * with CLI11 so that parsing writes straight into Options or Raw. Raw holds what can't be used as
 * typed; Refusal then reads its sizes and times into Options and tests combinations of options.
 * ParseArguments runs these steps in order and copies the rest of Raw across last, relying on what
 * Refusal has already turned away. No input or output file is opened here, so a path is taken as
 * given.
 */
#include "host/tools/RenderOptions.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <variant>

#include "host/media/MediaWriter.h"
#include "host/core/ParameterTable.h"

namespace ffglrender {
namespace {

// The largest side --size accepts, 65536, repeated in words in Refusal's message, so change both
// together. It bounds each side and not the area: 65536x65536 is 2^32 pixels, more than a 32-bit
// int holds.
constexpr int kMaxSide = 1 << 16;

const char kDescription[] =
    "Renders an FFGL effect over footage, a still, an image sequence or the built-in demo clip, "
    "headless, as a host drives it, and reports any breach of the host's GL contract.";

// Printed after the option list by --help. The text is written by hand: the exit statuses,
// extensions and defaults it names don't follow the constants or tables, so a change to those has
// to be made here too.
const char kFooter[] =
    "Inputs (--input): a video file FFmpeg can decode, an image sequence such as shot_%04d.png, or a\n"
    "still image (standard input is not read). Without --input the built-in demo clip is used. Video\n"
    "is turned upright by its display matrix, shown in square pixels (anamorphic footage at its\n"
    "display aspect, which --size and --fit then act on) and deinterlaced; HDR is tone-mapped to SDR\n"
    "and BT.2020 or P3 primaries converted to BT.709's (--colour-as-is keeps the coded values); its\n"
    "colour becomes the 8-bit RGB the plugin takes, and alpha comes through where the input has it.\n"
    "Its size and timing are kept unless --size, --fit or --fps change them. A still is one frame\n"
    "unless --duration or --frames hold it longer. A sequence starts at its lowest number on disk\n"
    "(render.%04d.png from 1001 too) and a missing file holds the frame before it, named in one\n"
    "warning. A picture beyond the GL's texture limit is refused from its header; one with more\n"
    "pixels than an 8K frame is scaled down as it is read. A source plugin gets no input (it draws\n"
    "at --size, timed by --fps and --frames); a mixer gets two, --input A --input B (B is shown at\n"
    "A's times and holds its last frame when shorter).\n"
    "Outputs (--out): a folder gets frame_0000.png, ...; a file gets video chosen by its extension:\n"
    "  .mp4 H.264 (previews, no alpha)   .gif a short loop   .png one still\n"
    "  .mov ProRes 4444, which keeps alpha (opaque where neither the input nor the plugin has any)\n"
    "  --codec hap|hap_alpha|hap_q puts HAP in a .mov: the codec VJ hosts play from the GPU\n"
    "  (hap_alpha keeps alpha, hap_q has the finest colour); --codec prores_422hq|dnxhr_hq writes\n"
    "  an opaque 4:2:2 master; --codec h264 makes a .mov of H.264. Every output holds the 8-bit\n"
    "  frames the plugin draws, in square pixels; an odd side 4:2:0 or 4:2:2 cannot take is\n"
    "  dropped, with a note. Audio goes into .mp4 and .mov only.\n"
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

// The heading --help lists the switches for testing and timing the plugin under.
const char kDeveloperGroup[] = "For developers (testing and timing a plugin)";

// Reads WxH with a small or capital x, giving nothing unless both sides are plain decimal numbers
// from 1 to kMaxSide. "640x360" splits at index 3 into 640 and 360. The split is at the first x,
// so "640x360x2" leaves "360x2" as the height, which the digit test refuses.
std::optional<std::pair<int, int>> ParseSize(const std::string& text) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        return std::nullopt;
    // Gives 0 for whatever isn't a number, which the range test below then refuses along with a
    // typed 0. Signs, spaces and points fail the digit test. Six digits are enough for 65536 and
    // keep atoi well inside an int, where a longer string could overflow it.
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
    // Each field multiplies the running total by 60 before it is added, so the same loop reads
    // seconds, minutes and hours. "0:01:02.5" goes 0, then 0*60+1 = 1, then 1*60+2.5 = 62.5.
    // Fields aren't held below 60: "1:90" gives 150.
    double seconds = 0.0;
    size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        const size_t colon = text.find(':', at);
        const std::string field = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        char* end = nullptr;
        const double value = std::strtod(field.c_str(), &end);
        // An empty field needs its own test, because strtod reads it as 0 and stops at the
        // terminator as if all were well; without it ":30" would pass. The character list turns
        // away forms strtod accepts but a time shouldn't have: exponents, hex, inf, nan and signs.
        // Writing !(value >= 0.0) also refuses a NaN, which a plain value < 0.0 would let through.
        if (field.empty() || *end != '\0' || !(value >= 0.0) || field.find_first_of("eEnNiIxX+-") != std::string::npos)
            return std::nullopt;
        seconds = seconds * 60.0 + value;
        // No colon left means this was the last field. A very long run of digits makes strtod
        // return infinity, which passes the tests above and is caught here.
        if (colon == std::string::npos)
            return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
        at = colon + 1;
    }
    // Reached only when a colon follows the third field, as in "1:2:3:4": there is no unit above
    // hours.
    return std::nullopt;
}

// CLI11 names the unexpected arguments; add the option a typo most likely meant.
std::string Hint(const CLI::App& app, const CLI::ParseError& error) {
    // Works from the wording of CLI11's message, since that is where the unexpected argument
    // appears. Other parse errors, such as a value out of range, don't say "not expected" and get
    // no hint.
    const std::string what = error.what();
    const size_t dash = what.find("--");
    if (dash == std::string::npos || what.find("not expected") == std::string::npos)
        return "";
    // The word ends at a space or at "=", so "--szie=640x360" is matched as "--szie". When neither
    // follows, find_first_of gives npos and substr takes the rest of the message.
    const std::string word = what.substr(dash, what.find_first_of(" =", dash) - dash);
    std::vector<std::string> names;
    // get_lnames gives long names without their dashes, so these are put back to compare like with
    // like. Single-letter names such as -y are not candidates.
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
    const std::string closest = ffglhost::ClosestMatch(word, names);
    return closest.empty() ? "" : "; did you mean " + closest + "?";
}

// What the command line gives as text, read into Options once it is checked.
struct Raw {
    std::vector<std::string> inputs;
    // Empty means not given: Refusal skips an empty text and leaves the matching setting in
    // Options at its default.
    std::string size, start, duration;
    // 0 stands for not given. It can't be typed, since the check on --frames starts at 1.
    int frames = 0;
    // Set by the options that turn a default off, hence the opposite sense to the Options members
    // they end up in; ParseArguments inverts them.
    bool keepCoded = false, keepFields = false, keepColour = false;
};

// Where an option's value goes: a member of Options, of Raw, or nowhere (a
// flag that only confirms a default).
using Field = std::variant<std::monostate, bool Options::*, std::string Options::*, std::vector<std::string> Options::*,
                           int Options::*, double Options::*, std::optional<int> Options::*,
                           std::optional<int64_t> Options::*, bool Raw::*, std::string Raw::*,
                           std::vector<std::string> Raw::*, int Raw::*>;

// One option as data. The type of the member that field points to decides how AddRow registers it:
// bool or monostate becomes a flag, a vector an option that may be repeated, and the others an
// option with one value. A row that takes a value must have a type, as AddRow hands it to CLI11
// for a string.
struct Row {
    const char* names;
    Field field;
    const char* type;  // the value's placeholder in --help; none for a flag
    const char* help;
    std::optional<CLI::Validator> check = std::nullopt;
};

// Every option for rendering, in the order --help lists them.
std::vector<Row> OptionTable() {
    // A new option needs a row here and a member in Options or Raw. A row's check runs while CLI11
    // parses, so a bad value ends as a usage error before Refusal is reached. Defaults in the help
    // are plain words; the values themselves are whatever Options starts with, so the two have to
    // be kept in step.
    return {
        {"--plugin", &Options::plugin, "PATH", "required unless --input-only: the FFGL plugin binary to load"},
        {"--list", &Options::list, nullptr, "print the plugin's identity and parameters, then exit"},
        {"--json", &Options::json, nullptr, "with --list: identity and parameters as one JSON document, for scripts"},
        {"--input", &Raw::inputs, "PATH",
         "footage to render over (default: the built-in demo clip); a mixer plugin takes two, "
         "--input A --input B, and a source none"},
        {"--video-stream", &Options::videoStream, "N",
         "which video stream of --input to render (a mixer's first input), counted from 0 as FFmpeg counts "
         "a file's streams (ffmpeg -i lists them as Stream #0:N); default: the one FFmpeg takes, the largest "
         "picture",
         CLI::NonNegativeNumber},
        {"--set", &Options::sets, "NAME=VALUE",
         "set a parameter by name (any case) in its own units; option parameters take a "
         "label or an index; VALUE@SECONDS,... animates it"},
        {"--preset", &Options::preset, "FILE.json",
         "parameter values and keyframes from a JSON file (see --save-preset); a --set given too wins"},
        {"--save-preset", &Options::savePreset, "FILE.json",
         "save the values and keyframes that --preset and --set give as a JSON file, before rendering"},
        {"--frames", &Raw::frames, "N",
         "frames to render (default: all of the input; 60 of the demo clip; one of a still, 1/30 s at "
         "the default --fps)",
         CLI::Range(1, kMaxFrames)},
        {"--size", &Raw::size, "WxH", "viewport size (default: the input's size; 640x360 for the demo clip)"},
        {"--fit", &Options::fit, "MODE",
         "how footage of another shape meets --size: cover (default) fills the viewport and crops "
         "the overflow, as a VJ output is filled, with nothing squashed and no bars; contain shows all "
         "of it with transparent bars; stretch distorts it to the viewport",
         CLI::IsMember({"stretch", "contain", "cover"})},
        {"--start", &Raw::start, "T",
         "seconds into the input to start at (a seek), as 12.5 or 1:02.5; times count from there"},
        {"--duration", &Raw::duration, "T",
         "seconds to render from --start (default: to the end, which for a still is one frame; a still is held "
         "this long)"},
        {"--start-number", &Options::startNumber, "N",
         "an image sequence's first number (default: the lowest on disk, e.g. 1001)", CLI::NonNegativeNumber},
        {"--strict-sequence", &Options::strictSequence, nullptr,
         "stop at an image sequence's first missing file, keeping what was written (default: hold the "
         "frame before the gap and name the missing files)"},
        {"--strict-decode", &Options::strictDecode, nullptr,
         "stop at the first frame of footage that does not decode, or where a file breaks off, keeping what "
         "was written (default: hold the frame before in its place, render to where the file ends and name "
         "the damage at the end)"},
        {"--no-autorotate", &Raw::keepCoded, nullptr,
         "keep footage as coded, ignoring its display matrix (default: upright, as players show it)"},
        {"--no-deinterlace", &Raw::keepFields, nullptr,
         "keep interlaced footage's two fields woven in each frame (default: deinterlaced with FFmpeg's "
         "bwdif, in the stream's field order, as players show it)"},
        {"--colour-as-is", &Raw::keepColour, nullptr,
         "show HDR and wide-gamut footage's coded values as if they were SDR BT.709 (default: HDR, PQ or "
         "HLG, tone-mapped to SDR and BT.2020 or P3 primaries converted to BT.709's, as players show them)"},
        {"--fps", &Options::fps, "F",
         "frames per second of the demo clip, image sequences and stills (default 30); with video "
         "footage, a constant rate it is brought to, frames repeated or dropped (default: the "
         "footage's own timing, variable or not)",
         CLI::Range(1e-3, 1e4)},
        {"--out", &Options::out, "PATH",
         "a folder for PNG frames (default ffgl-frames), or a .mp4, .mov, .gif or .png file"},
        {"--codec", &Options::codec, "NAME",
         "codec of a .mov: hap, hap_alpha, hap_q (for VJ hosts; sides multiples of 4), prores_4444 "
         "(the default, with alpha), prores_422hq (10-bit 4:2:2, no alpha), dnxhr_hq (8-bit 4:2:2, no alpha, "
         "256x120 or larger), h264; an .mp4 holds h264 only",
         CLI::IsMember(ffglhost::ChoosableCodecNames())},
        {"--crf", &Options::crf, "N", "h264 only: constant rate factor, 0 (finest) to 51 (smallest); default 18",
         CLI::Range(0, 51)},
        {"--quality", &Options::quality, "Q",
         "prores_4444 and prores_422hq only: a fixed quantiser as FFmpeg's -q:v, 1 (finest) to 64; default: "
         "the profile's own data rate. HAP and DNxHR have no quality setting; hap_q is HAP's finest",
         CLI::Range(1, 64)},
        {"--no-audio", &Options::noAudio, nullptr,
         "leave the input's audio out. By default .mp4 and .mov files carry it, cut with the video: copied as "
         "it is where the file takes its codec (AAC in either, PCM in .mov), else re-encoded as AAC (Opus, Vorbis and "
         "FLAC always are). GIF, PNG and frames hold none"},
        {"--contact-sheet", &Options::contactSheet, "FILE.png",
         "also write a PNG grid of evenly spaced frames with their times"},
        {"--sheet-cols", &Options::sheetCols, "N", "columns of the contact sheet (default 4)", CLI::Range(1, 16)},
        {"--sheet-frames", &Options::sheetFrames, "N", "frames on the contact sheet (default 12)",
         CLI::Range(1, 256)},
        {"--sheet-width", &Options::sheetWidth, "N", "width of the contact sheet in pixels (default 960)",
         CLI::Range(64, 8192)},
        {"--progress", &Options::progress, "FILE|-",
         "key=value progress blocks for scripts, as FFmpeg's -progress, to a file or - (standard "
         "output; the lines printed there for people go to standard error)"},
        {"--threads", &Options::threads, "N",
         "threads for decoding, converting and encoding (default 0: one per core); fewer leave cores to other "
         "work. Decoding, the frame and encoding also run beside each other",
         CLI::Range(0, 256)},
        {"-y,--overwrite", &Options::overwrite, nullptr,
         "replace an existing output file, or a folder's whole frame set (never an input)"},
        {"-n,--no-overwrite", std::monostate{}, nullptr,
         "refuse an existing output (the default), with exit status 1"},
        {"-q,--quiet", &Options::quiet, nullptr, "no progress line and no summary; errors still go to stderr"},
        {"--input-only", &Options::inputOnly, nullptr, "write the input itself, no plugin"},
    };
}

// The switches for testing and timing a plugin, under a heading of their own.
std::vector<Row> DeveloperOptionTable() {
    // Kept out of OptionTable so that ParseArguments can list these under kDeveloperGroup. The
    // rows only record the choice in Options; the environment variables their help names are not
    // set by this code.
    return {
        {"--wall-clock", &Options::wallClock, nullptr,
         "do not set FX_DEMO_CLOCK=1 (renders then depend on real time)"},
        {"--pass-times", &Options::passTimes, nullptr,
         "set FX_PASS_TIMES before loading: GPU milliseconds per stage every 30 frames"},
        {"--perf", &Options::perf, nullptr, "set FX_PERF before loading: a perf.log line every 5 s of real time"},
        {"--gl-debug", &Options::glDebug, nullptr,
         "a forward-compatible debug context: a GL debug message of medium or high severity in a plugin "
         "call fails the run (exit 3)"},
    };
}

// Picks the object a member pointer belongs to from the pointer's own type. The branch has to be
// if constexpr, because applying a member of Raw to an Options, or the reverse, would not compile.
template <typename Owner, typename T>
T& ValueOf(T Owner::*member, Options& o, Raw& raw) {
    if constexpr (std::is_same_v<Owner, Options>)
        return o.*member;
    else
        return raw.*member;
}

template <typename>
struct IsList : std::false_type {};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {};

// Registers one row and returns CLI11's option so the caller can go on to set its group. CLI11
// keeps a reference to the member and writes to it during the parse, so o and raw must stay in
// place until parsing is over.
CLI::Option* AddRow(CLI::App& app, const Row& row, Options& o, Raw& raw) {
    CLI::Option* option = std::visit(
        [&](auto member) -> CLI::Option* {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, std::monostate>) {
                return app.add_flag(row.names, row.help);
            } else {
                auto& value = ValueOf(member, o, raw);
                using T = std::decay_t<decltype(value)>;
                // A list option would by default swallow the words after it. With
                // allow_extra_args(false) each --input or --set takes one value and repeats add to
                // the list, so "--input A --input B" gives two entries, while the B of "--input A
                // B" is an unexpected argument.
                if constexpr (std::is_same_v<T, bool>)
                    return app.add_flag(row.names, value, row.help);
                else if constexpr (IsList<T>::value)
                    return app.add_option(row.names, value, row.help)->type_name(row.type)->allow_extra_args(false);
                else
                    return app.add_option(row.names, value, row.help)->type_name(row.type);
            }
        },
        row.field);
    if (row.check)
        option->check(*row.check);
    return option;
}

// Values and combinations refused after parsing: one line each, in order.
std::string Refusal(Options& o, const Raw& raw) {
    // Besides judging, this fills in width, height, start and duration, so it has to run before
    // Options is used. It returns at the first problem, and an empty string means there was none.
    // Options may be half filled after a refusal, which is why ParseArguments then returns none.
    if (!raw.size.empty()) {
        const auto parsed = ParseSize(raw.size);
        if (!parsed)
            return "bad --size '" + raw.size + "': want WxH with sides from 1 to 65536, e.g. 640x360";
        o.width = parsed->first;
        o.height = parsed->second;
    }
    // Goes through a local because the loop below needs both targets to be optionals, while
    // o.start is a plain number that falls back to 0.
    std::optional<double> start;
    for (const auto& [text, name, seconds] :
         {std::tuple{&raw.start, "--start", &start}, std::tuple{&raw.duration, "--duration", &o.duration}}) {
        if (text->empty())
            continue;
        *seconds = ParseSeconds(*text);
        if (!*seconds)
            return "bad " + std::string(name) + " '" + *text + "': want seconds, as 12.5, 1:02.5 or 0:01:02.5";
    }
    o.start = start.value_or(0.0);
    // ParseSeconds already refuses negative times, so this catches a zero, such as "0:00". The
    // upper limit depends on the frame rate and is left to FrameCountProblem, once the input is
    // open.
    if (o.duration && *o.duration <= 0.0)
        return "--duration must be more than 0 seconds";
    if (raw.inputs.size() > 2)
        return "at most two --input (a mixer's two layers), got " + std::to_string(raw.inputs.size());
    // FFmpeg would read "-" as a file of that name and find none.
    for (const std::string& input : raw.inputs)
        if (input == "-")
            return "--input -: standard input is not read here; give a file (a video, a still or an image "
                   "sequence such as shot_%04d.png)";
    // All conditions are worked out first and the first true one is reported, so the order decides
    // which message a user sees. --json alone breaks two rules, the missing plugin and the missing
    // --list, and is told about the plugin.
    const struct {
        bool refused;
        const char* why;
    } rules[] = {
        {raw.inputs.size() == 2 && o.inputOnly, "--input-only writes one input, not two"},
        {!o.inputOnly && o.plugin.empty(), "--plugin PATH is required (or --input-only)"},
        {o.inputOnly && o.list, "--list needs a plugin, not --input-only"},
        {o.json && !o.list, "--json goes with --list"},
        {o.videoStream && raw.inputs.empty(), "--video-stream picks a stream of an --input, and there is none"},
        {o.inputOnly && (!o.preset.empty() || !o.savePreset.empty() || !o.sets.empty()),
         "--input-only sets no parameters: drop --set, --preset and --save-preset"},
    };
    for (const auto& rule : rules)
        if (rule.refused)
            return rule.why;
    return "";
}

}  // namespace

// Returns either Options with kExitOk or no Options with the status to exit with. Callers must
// test for the Options and not the status: --help and --version give none, yet their status is
// success.
Parsed ParseArguments(int argc, const char* const* argv) {
    Options o;
    Raw raw;
    CLI::App app{kDescription, "ffgl-render"};
    app.set_version_flag("--version", std::string(kToolName) + " " + kToolVersion);
    app.footer(kFooter);
    app.get_formatter()->column_width(28);
    for (const Row& row : OptionTable())
        AddRow(app, row, o, raw);
    for (const Row& row : DeveloperOptionTable())
        AddRow(app, row, o, raw)->group(kDeveloperGroup);
    // Giving both -y and -n makes CLI11 throw, which ends as bad usage. get_option throws for a
    // name it doesn't know, so this must come after the tables are added.
    app.get_option("--no-overwrite")->excludes(app.get_option("--overwrite"));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help and --version as exceptions too, with a success code. For these
        // app.exit prints the text asked for and returns 0; real errors go on to the one-line
        // message below.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return {std::nullopt, app.exit(error)};
        std::fprintf(stderr, "ffgl-render: %s%s (--help shows the options)\n", error.what(), Hint(app, error).c_str());
        return {std::nullopt, kExitUsage};
    }
    if (const std::string refusal = Refusal(o, raw); !refusal.empty()) {
        // The text is passed through %s and never as the format, because it can hold what the user
        // typed and, for --input -, a literal %04d.
        std::fprintf(stderr, "ffgl-render: %s\n", refusal.c_str());
        return {std::nullopt, kExitUsage};
    }
    // Without --frames the member keeps its initial value, so later code can tell that no count
    // was asked for.
    if (raw.frames > 0)
        o.frames = raw.frames;
    o.autorotate = !raw.keepCoded;
    o.deinterlace = !raw.keepFields;
    o.showColour = !raw.keepColour;
    // Taken from the count and not from the value, so that an explicit --fps 30 still differs from
    // the default of 30. With video footage that is the difference between a constant rate and the
    // footage's own timing.
    o.fpsGiven = app.get_option("--fps")->count() > 0;
    if (!raw.inputs.empty())
        o.input = raw.inputs[0];
    // Refusal has already turned away three or more inputs, so testing for exactly two loses none.
    if (raw.inputs.size() == 2)
        o.secondInput = raw.inputs[1];
    // The default folder applies only when no output was named. With --contact-sheet alone, out
    // stays empty and no PNG frames are written beside the sheet.
    if (o.out.empty() && o.contactSheet.empty())
        o.out = "ffgl-frames";
    return {std::move(o), kExitOk};
}

}  // namespace ffglrender
