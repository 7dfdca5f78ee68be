#!/usr/bin/env python3
"""Runs every benchmark docs/benchmarks.md quotes and writes its figures there.

Each table of the document, and README.md's speed line, lies between markers
(<!-- figures begin: NAME --> ... <!-- figures end: NAME -->, and
<!-- speed begin --> ... <!-- speed end --> in the README) and is written
again from this run's output, headed by the machine it ran on: the CPU, the
cores the benchmark was pinned to and LP_NUM_THREADS, the load average
before and after it, Mesa's and FFmpeg's versions, the build type and the
commit. The text around the markers says how to read them. The shader cost
tables are scripts/shader-costs.py's, which this runs too.

    scripts/benchmark-figures.py [--build build-bench] [--cores N] [--quick] [--write-only]

scripts/benchmarks.sh builds build-bench and calls this. --quick runs every
benchmark briefly (one size, few frames and repetitions) to check the
machinery; its tables say so. --write-only writes the document again from
the outputs of the last run, in out/benchmarks/.
"""
import argparse
import datetime
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(ROOT, "docs", "benchmarks.md")
README = os.path.join(ROOT, "README.md")
PASS_TABLE_DATA = os.path.join(ROOT, "docs", "data", "pass-table.json")
SETTINGS = {"defaults": "defaults", "person-reveal": "Person, motion reveal", "debris-light": "Person, debris Light"}
# The goals: ffgl-render --input-only against FFmpeg's command line; the
# tool's own work beside an effect, against --input-only; the plugin's CPU
# side of a steady frame with the defaults at 1080p.
FFMPEG_GOAL = 1.10
HOST_GOAL = 1.05
CPU_GOAL_US = 30.0


class Run:
    """How long each benchmark takes: the full run and the quick check."""

    def __init__(self, quick, cores):
        self.quick, self.cores = quick, cores
        self.pass_table_sizes = ["1920x1080"] if quick else ["1280x720", "1920x1080", "3840x2160"]
        self.pass_table_frames = 2 if quick else 10
        self.repetitions = 2 if quick else 5
        self.min_time = "0.05" if quick else "0.5"
        # 1080p only, and fewer frames against FFmpeg than beside the pass-through
        # effect: ProRes alone would take much of the quarter hour the run may take.
        self.render_frames = 20 if quick else 150
        self.host_frames = 20 if quick else 300
        self.render_runs = 3
        self.render_sizes = ["1920x1080", "3840x2160"]
        self.speed_runs = 1 if quick else 3


# ------------------------------------------------------------------ the machine
def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def output(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True, cwd=ROOT).stdout.strip()
    except FileNotFoundError:
        return ""


def machine(build):
    info = {"cpu": "unknown CPU", "online": os.cpu_count(), "features": []}
    with open("/proc/cpuinfo") as f:
        text = f.read()
    if m := re.search(r"^model name\s*:\s*(.+)$", text, re.M):
        info["cpu"] = m.group(1).strip()
    if m := re.search(r"^cpu MHz\s*:\s*([\d.]+)", text, re.M):
        info["ghz"] = round(float(m.group(1)) / 1000, 1)
    flags = re.search(r"^flags\s*:(.*)$", text, re.M)
    flags = flags.group(1).split() if flags else []
    info["features"] = [name for flag, name in (("avx2", "AVX2"), ("avx512f", "AVX-512")) if flag in flags]
    ffmpeg = output("ffmpeg", "-version").splitlines()
    info["ffmpeg"] = ffmpeg[0].split()[2] if ffmpeg else "unknown"
    info["libavcodec"] = output("pkg-config", "--modversion", "libavcodec") or "unknown"
    cache = os.path.join(build, "CMakeCache.txt")
    info["build_type"] = "unknown"
    if os.path.exists(cache):
        with open(cache) as f:
            if m := re.search(r"^CMAKE_BUILD_TYPE:\w+=(\w*)$", f.read(), re.M):
                info["build_type"] = m.group(1) or "unnamed"
    info["commit"] = output("git", "rev-parse", "--short", "HEAD")
    info["dirty"] = bool(output("git", "status", "--porcelain", "--untracked-files=no"))
    info["date"] = datetime.date.today().isoformat()
    return info


def pinned(cores, gl=True):
    """A command prefix and environment that pin a run to cores 0 to `cores` - 1,
    with as many rasteriser threads where it draws."""
    cpus = "0" if cores == 1 else f"0-{cores - 1}"
    env = dict(os.environ, LP_NUM_THREADS=str(cores))
    return ["taskset", "-c", cpus], env, {"cpus": cpus, "count": cores, "lp_threads": cores if gl else None}


def step(name, command, env, where, results, out_dir, stdout_file=None):
    """Runs one benchmark, with the load before and after it."""
    print(f"== {name}: {' '.join(command)}", flush=True)
    before, start = load(), time.monotonic()
    with open(stdout_file, "w") if stdout_file else open(os.devnull, "w") as sink:
        result = subprocess.run(command, env=env, cwd=ROOT, stdout=sink if stdout_file else None)
    if result.returncode != 0:
        sys.exit(f"{name} failed ({result.returncode})")
    results[name] = {**where, "load_before": before, "load_after": load(),
                     "seconds": round(time.monotonic() - start, 1)}
    with open(os.path.join(out_dir, "steps.json"), "w") as f:
        json.dump(results, f, indent=1)


# ------------------------------------------------------------------ the runs
def run_all(args, run, out_dir):
    build = args.build
    # Before the run: its own writing (the doc, the chart, the pass table's data) would count as changes.
    steps = {"quick": run.quick, "machine": machine(build)}
    prefix, env, where = pinned(run.cores)
    one, one_env, one_where = pinned(1, gl=False)
    bench = os.path.join(build, "frame_benchmarks")
    repeat = [f"--benchmark_repetitions={run.repetitions}", "--benchmark_enable_random_interleaving=true",
              "--benchmark_out_format=json"]

    sizes = [arg for size in run.pass_table_sizes for arg in ("--size", size)]
    step("pass-table", prefix + [os.path.join(build, "pass_table"), *sizes, "--frames", str(run.pass_table_frames),
                                 "--json", os.path.join(out_dir, "pass-table.json")],
         env, where, steps, out_dir, os.path.join(out_dir, "pass-table.txt"))
    noop_env = dict(one_env, GALLIUM_NOOP="1")
    step("frame-cpu", one + [bench, "--benchmark_filter=BM_FrameCpu", f"--benchmark_min_time={run.min_time}",
                             *repeat, "--benchmark_out=" + os.path.join(out_dir, "frame-cpu.json")],
         noop_env, {**one_where, "lp_threads": 1, "noop": True}, steps, out_dir)
    step("hitch", prefix + [bench, "--benchmark_filter=BM_Hitch|BM_FirstFrames", *repeat,
                            "--benchmark_out=" + os.path.join(out_dir, "hitch.json")],
         env, where, steps, out_dir)
    step("conversions", one + [os.path.join(build, "conversion_benchmarks"), f"--benchmark_min_time={run.min_time}",
                               *repeat, "--benchmark_out=" + os.path.join(out_dir, "conversions.json")],
         one_env, one_where, steps, out_dir)
    render_env = dict(os.environ, BUILD=build)
    step("render-speed", ["bash", "scripts/render-speed.sh", "--frames", str(run.render_frames),
                          "--host-frames", str(run.host_frames), "--runs", str(run.render_runs),
                          "--cores", RENDER_CORES, "--host-cores", RENDER_CORES,
                          "--tsv", os.path.join(out_dir, "render-speed.tsv"), *run.render_sizes],
         render_env, {"frames": run.render_frames, "host_frames": run.host_frames}, steps, out_dir)
    effect_speed(build, run, out_dir, steps)
    shader = ["python3", "scripts/shader-costs.py", "--program-texts", os.path.join(build, "program_texts"),
              "--pass-table", PASS_TABLE_DATA]
    shutil.copyfile(os.path.join(out_dir, "pass-table.json"), PASS_TABLE_DATA)
    step("shader-costs", shader, os.environ, {}, steps, out_dir)
    if subprocess.run(["/usr/bin/python3", "-c", "import matplotlib"], capture_output=True).returncode == 0:
        step("chart", ["/usr/bin/python3", "scripts/benchmark-chart.py", PASS_TABLE_DATA,
                       os.path.join(ROOT, "docs", "images", "pass-split.png")], os.environ, {}, steps, out_dir)
    else:
        print("python3-matplotlib is not installed: docs/images/pass-split.png not redrawn")


# Both parts of render-speed.sh, each on cores 0 to N-1.
RENDER_CORES = "2 4"
SPEED_SIZES = ["640x360", "1280x720"]
SPEED_CORES = 2


def speed_command(build, size, out):
    return [os.path.join(build, "ffgl-render"), "--plugin", os.path.join(build, "Vire_Quillorine.so"),
            "--size", size, "--out", out, "-y"]


def effect_speed(build, run, out_dir, steps):
    """README's figure: the demo clip through the effect with its defaults,
    timed whole, on two cores, the sizes taking turns."""
    prefix, env, where = pinned(SPEED_CORES)
    before, start = load(), time.monotonic()
    seconds = {size: [] for size in SPEED_SIZES}
    out = os.path.join(out_dir, "speed.mp4")
    for _ in range(run.speed_runs):
        for size in SPEED_SIZES:
            began = time.monotonic()
            subprocess.run(prefix + speed_command(build, size, out), env=env, cwd=ROOT, check=True,
                           capture_output=True)
            seconds[size].append(time.monotonic() - began)
    os.remove(out)
    with open(os.path.join(out_dir, "effect-speed.json"), "w") as f:
        json.dump(seconds, f)
    steps["effect-speed"] = {**where, "load_before": before, "load_after": load(),
                             "seconds": round(time.monotonic() - start, 1)}
    with open(os.path.join(out_dir, "steps.json"), "w") as f:
        json.dump(steps, f, indent=1)


# ------------------------------------------------------------------ reading the outputs
def spread(values):
    values = sorted(values)
    return statistics.median(values), values[0], values[-1]


def shown(triple, decimals=None):
    median, low, high = triple
    if decimals is None:  # three figures or whole numbers
        decimals = max(0, 2 - int(math.floor(math.log10(abs(median))))) if median else 0
    return f"{median:.{decimals}f} ({low:.{decimals}f} to {high:.{decimals}f})"


def repetitions(path):
    """A Google Benchmark JSON's runs by name, one entry a repetition."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    by_name = {}
    for entry in runs:
        if entry.get("run_type", "iteration") == "iteration":
            by_name.setdefault(entry["run_name"], []).append(entry)
    return by_name


def figure(by_name, name, key):
    return spread([entry[key] for entry in by_name[name]])


def render_runs(path):
    """render-speed.sh's TSV: seconds by (part, cores, size, output, side)."""
    runs, same = {}, set()
    with open(path) as f:
        for line in f:
            part, cores, size, name, side, _, seconds = line.rstrip("\n").split("\t")
            if side == "same-pixels":
                same.add((part, cores, size, name))
            else:
                runs.setdefault((part, cores, size, name, side), []).append(float(seconds))
    return runs, same


# ------------------------------------------------------------------ writing the tables
def size_text(text):
    return text.replace("x", " × ")


def header(info, steps, name, note="", cores=None):
    """The machine a table ran on, in one line; `cores` says it where the table itself spans several."""
    s = steps[name]
    if cores is None:
        where = f"on core {s['cpus']}" if s.get("count") == 1 else f"on cores {s['cpus']}"
        threads = ("Mesa's no-op driver (`GALLIUM_NOOP=1`)" if s.get("noop")
                   else "no GL" if s.get("lp_threads") is None else f"`LP_NUM_THREADS={s['lp_threads']}`")
        cores = f"{where} (`taskset`), {threads}"
    features = f", {', '.join(info['features'])}" if info["features"] else ""
    commit = info["commit"] + (" with uncommitted changes" if info["dirty"] else "")
    quick = " A quick run (`--quick`): fewer frames and repetitions than the full one." if steps.get("quick") else ""
    return (f"*{info['date']}, {info['cpu']} ({info['online']} cores online{features}), {cores}; "
            f"load {s['load_before']:.1f} before and {s['load_after']:.1f} after (one-minute average, other "
            f"engineers' builds sharing the machine); {info['renderer']}, Mesa {info['mesa']}; FFmpeg "
            f"{info['ffmpeg']} (libavcodec {info['libavcodec']}); {info['build_type']} build of {commit}; "
            f"{s['seconds']:.0f} s.{note}{quick}*")


def pass_table_tables(data, info, steps):
    samples = data["rows"][0]["samples"]
    lines = [header(info, steps, "pass-table", f" {samples} samples per setting of {info['pass_frames']} frames "
                                               "each, the settings taking turns; median (lowest to highest)."),
             "", "| Setting | Size | fields (ms) | main (ms) | debris (ms) | frame, timers off (ms) | passes ÷ timed "
             "frame | fields ÷ main | frame ÷ main | debris ÷ main | ÷ defaults, whole frames |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    draw = data["passes"].index("draw")
    for row in data["rows"]:
        debris = (row["reads"][draw] or 0) > 0
        cells = [SETTINGS.get(row["setting"], row["setting"]), f"{row['width']} × {row['height']}",
                 f"{row['fields'][0]:.1f}", f"{row['main'][0]:.1f}", f"{row['debris'][0]:.1f}" if debris else "–",
                 shown(row["frame_plain"], 1), shown(row["sum_over_frame"], 3), shown(row["fields_over_main"], 3),
                 shown(row["frame_over_main"], 3), shown(row["debris_over_main"], 3) if debris else "–",
                 shown(row["frames_over_defaults"], 3) if "frames_over_defaults" in row else "–"]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def reads_table(data, info, steps):
    passes = data["passes"]
    # 1920 x 1080 where the run has it: the size the estimate below starts from.
    sizes = sorted({(r["width"], r["height"]) for r in data["rows"]}, key=lambda wh: (wh != (1920, 1080), -wh[0]))
    rows = [r for r in data["rows"] if (r["width"], r["height"]) == sizes[0]]
    used = [p for p in range(len(passes)) if any(r["ms"][p] >= 0.0005 or (r["reads"][p] or 0) > 0 for r in rows)]
    w, h = rows[0]["width"], rows[0]["height"]
    lines = [header(info, steps, "pass-table", f" {w} × {h}: GPU ms per pass (median of the samples) and texture "
                                               "reads per frame in millions, from the cost model above."), "",
             "| Pass | " + " | ".join(f"{SETTINGS.get(r['setting'], r['setting'])}: ms | reads (M)" for r in rows) +
             " |", "|---|" + "---|---|" * len(rows)]
    for p in used:
        cells = []
        for r in rows:
            reads = r["reads"][p]
            cells += [f"{r['ms'][p]:.2f}" if r["ms"][p] >= 0.0005 else "–",
                      "–" if reads is None else f"{reads / 1e6:.2f}" if reads else "–"]
        lines.append(f"| {passes[p]} | " + " | ".join(cells) + " |")
    return lines


FRAME_CPU = [("BM_FrameCpu/1920/1080/0/real_time", "defaults", "1920 × 1080"),
             ("BM_FrameCpu/1920/1080/1/real_time", "Person, motion reveal", "1920 × 1080"),
             ("BM_FrameCpu/1920/1080/2/real_time", "Person, debris Light", "1920 × 1080"),
             ("BM_FrameCpu/3840/2160/0/real_time", "defaults", "3840 × 2160")]


def frame_cpu_table(by_name, info, steps, run):
    lines = [header(info, steps, "frame-cpu", f" {run.repetitions} repetitions, taken in random turns; median "
                                              "(lowest to highest)."), "",
             "| Setting | Size | wall time per frame (µs) | CPU time per frame (µs) | heap allocations per frame |",
             "|---|---|---|---|---|"]
    for name, setting, size in FRAME_CPU:
        allocations = figure(by_name, name, "allocs/frame")
        lines.append(f"| {setting} | {size} | {shown(figure(by_name, name, 'real_time'), 1)} | "
                     f"{shown(figure(by_name, name, 'cpu_time'), 1)} | "
                     f"{allocations[0]:.0f}" + (f" (up to {allocations[2]:.2f})" if allocations[2] else "") + " |")
    cpu = figure(by_name, FRAME_CPU[0][0], "cpu_time")[0]
    allocations = max(figure(by_name, name, "allocs/frame")[2] for name, _, _ in FRAME_CPU)
    held = cpu <= CPU_GOAL_US and allocations == 0
    lines += ["", f"The goal {'holds' if held else 'is missed'}: {cpu:.1f} µs of CPU with the defaults at "
                  f"1920 × 1080 against {CPU_GOAL_US:.0f} µs, and "
                  + ("no allocation in any setting." if allocations == 0 else
                     f"up to {allocations:.2f} allocations a frame.")]
    return lines


def hitch_tables(by_name, info, steps, run):
    name = "BM_Hitch/iterations:1/real_time"
    lines = [header(info, steps, "hitch", f" 1920 × 1080, Mesa's shader cache off; {run.repetitions} repetitions, "
                                          "each in a context of its own; median (lowest to highest)."), "",
             "| The instance | instantiation (ms) | instantiation to the first finished frame (ms) |", "|---|---|---|"]
    for key, what in (("first", "the first in the context"), ("second", "a second while the first lives"),
                      ("again", "one added after the last was removed")):
        lines.append(f"| {what} | {shown(figure(by_name, name, key + '_instantiate_ms'))} | "
                     f"{shown(figure(by_name, name, key + '_frame_ms'))} |")
    first = "BM_FirstFrames/1920/1080/{}/iterations:1/real_time"
    compile_ = figure(by_name, first.format(0), "parallel_compile")[0]
    lines += ["", header(info, steps, "hitch", " 1920 × 1080, each setting's first instance in the context, Mesa's "
                                               f"shader cache off; {run.repetitions} repetitions; median (lowest to "
                                               "highest). The driver lists `GL_KHR_parallel_shader_compile`: "
                                               + ("yes." if compile_ else "no.")), "",
              "| Setting | instantiation to the first finished frame (ms) | longest of the first ten frames (ms) | "
              "the tenth frame (ms) |", "|---|---|---|---|"]
    for k, setting in enumerate(SETTINGS.values()):
        n = first.format(k)
        lines.append(f"| {setting} | {shown(figure(by_name, n, 'first_ms'), 0)} | "
                     f"{shown(figure(by_name, n, 'worst10_ms'), 0)} | {shown(figure(by_name, n, 'tenth_ms'), 0)} |")
    return lines


CONVERSIONS = [("OwnYuv420ToRgba/widest", "own 4:2:0 to RGBA, the widest vectors the machine has"),
               ("OwnYuv420ToRgba/avx2", "own 4:2:0 to RGBA on AVX2 alone, as a machine without AVX-512 runs it"),
               ("SwscaleYuv420ToRgba/accurate", "swscale's accurate path, which the own one matches"),
               ("SwscaleYuv420ToRgba/ffmpeg_default", "swscale's default (FFmpeg's command line; unfiltered chroma)"),
               ("BM_OwnRgbaToYuv420", "own RGBA to 4:2:0"),
               ("BM_SwscaleRgbaToYuv420", "swscale's accurate path, which the own one matches")]


def conversions_table(by_name, info, steps, run):
    lines = [header(info, steps, "conversions", f" {run.repetitions} repetitions, taken in random turns; median "
                                                "(lowest to highest)."), "",
             "| Conversion | 1920 × 1080 (ms) | 3840 × 2160 (ms) |", "|---|---|---|"]
    for name, what in CONVERSIONS:
        cells = [shown(figure(by_name, f"{name}/{size}", "real_time"), 2) for size in ("1920/1080", "3840/2160")]
        lines.append(f"| {what} | " + " | ".join(cells) + " |")
    return lines


def ratios(first, second):
    return spread([a / b for a, b in zip(first, second)])


def render_tables(runs, same, info, steps):
    s = steps["render-speed"]
    runs_note = "medians of three, lowest to highest; ratios pair by pair."
    on_cores = "N cores as the table says: cores 0 to N-1 (`taskset`), `LP_NUM_THREADS=N`"
    lines = [header(info, steps, "render-speed", f" {s['frames']} frames of testsrc2 (H.264) in; {runs_note}",
                    cores=on_cores), "",
             "| Cores | Size | Output | ffgl-render `--input-only` (s) | `ffmpeg` (s) | ratio | within "
             f"{FFMPEG_GOAL:.2f} × |", "|---|---|---|---|---|---|---|"]
    for (part, cores, size, name, side), seconds in runs.items():
        if part == "ffmpeg" and side == "first":
            theirs = runs[(part, cores, size, name, "second")]
            ratio = ratios(seconds, theirs)
            lines.append(f"| {cores} | {size_text(size)} | {name} | {shown(spread(seconds), 2)} | "
                         f"{shown(spread(theirs), 2)} | {shown(ratio, 3)} × | "
                         f"{'yes' if ratio[0] <= FFMPEG_GOAL else 'no'} |")
    host = [header(info, steps, "render-speed", f" {s['host_frames']} frames of testsrc2 (H.264) in, at 1920 × "
                                                f"1080; {runs_note}", cores=on_cores), "",
            "| Cores | Output | `--plugin` pass-through (s) | `--input-only` (s) | ratio | within "
            f"{HOST_GOAL:.2f} × | decoded pixels |", "|---|---|---|---|---|---|---|"]
    for (part, cores, size, name, side), seconds in runs.items():
        if part == "host" and side == "first":
            alone = runs[(part, cores, size, name, "second")]
            ratio = ratios(seconds, alone)
            host.append(f"| {cores} | {name} | {shown(spread(seconds), 2)} | {shown(spread(alone), 2)} | "
                        f"{shown(ratio, 3)} × | {'yes' if ratio[0] <= HOST_GOAL else 'no'} | "
                        f"{'the same' if (part, cores, size, name) in same else 'not compared'} |")
    return lines, host


def speed_line(speed, info, steps):
    s = steps["effect-speed"]
    fps = {size: spread([60 / t for t in times]) for size, times in speed.items()}
    small, large = SPEED_SIZES
    runs = len(speed[small])
    ghz = f" at {info['ghz']} GHz" if info.get("ghz") else ""
    text = (f"about {fps[small][0]:.2g} frames a second at {size_text(small)} and {fps[large][0]:.2g} at "
            f"{size_text(large)} on two CPU cores with Mesa's software GL: the demo clip's 60 frames with the "
            "default settings into an `.mp4`, timed whole" + (f" (median of {runs} runs)" if runs > 1 else "") +
            f", by `taskset -c 0,1 env LP_NUM_THREADS=2 build/ffgl-render --plugin build/Vire_Quillorine.so "
            f"--size {small} --out speed.mp4 -y` (and `--size {large}`), on an {info['cpu']}{ghz} whose two cores "
            f"were shared with other developers' builds (load {s['load_before']:.1f} before and "
            f"{s['load_after']:.1f} after, on {info['online']} cores; `scripts/benchmarks.sh`, {info['date']}).")
    # Wrapped like the paragraph around it; a code span stays on one line.
    words, lines, line = re.findall(r"`[^`]*`\S*|\S+", text), [], ""
    for word in words:
        if line and len(line) + 1 + len(word) > 78:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    return "\n" + "\n".join(lines + [line])


def run_summary(steps, info, total):
    mode = "a quick run (`--quick`)" if steps.get("quick") else "the full run"
    took = ", ".join(f"{name} {s['seconds']:.0f} s" for name, s in steps.items() if isinstance(s, dict) and "seconds" in s)
    return [f"The figures below are from {mode} of {info['date']} on the {info['build_type']} build of "
            f"{info['commit']}: {total / 60:.1f} minutes after the build ({took})."]


# ------------------------------------------------------------------ the documents
def replace_regions(path, regions, marker):
    with open(path) as f:
        text = f.read()
    for name, body in regions.items():
        begin, end = marker(name)
        if text.count(begin) != 1 or text.count(end) != 1:
            sys.exit(f"{path} needs exactly one {begin} ... {end}")
        head, rest = text.split(begin, 1)
        _, tail = rest.split(end, 1)
        text = head + begin + body + end + tail
    partial = path + ".partial"
    with open(partial, "w") as f:
        f.write(text)
    os.replace(partial, path)
    print(f"updated {os.path.relpath(path, ROOT)}")


def block(lines):
    return "\n" + "\n".join(lines) + "\n"


def write_documents(out_dir):
    with open(os.path.join(out_dir, "steps.json")) as f:
        steps = json.load(f)
    run = Run(steps["quick"], steps["pass-table"]["count"])
    info = steps["machine"]
    with open(os.path.join(out_dir, "pass-table.json")) as f:
        table = json.load(f)
    info["renderer"] = table.get("renderer", "llvmpipe")
    info["mesa"] = table.get("version", "").rsplit("Mesa ", 1)[-1] or "unknown"
    info["pass_frames"] = run.pass_table_frames
    runs, same = render_runs(os.path.join(out_dir, "render-speed.tsv"))
    with open(os.path.join(out_dir, "effect-speed.json")) as f:
        speed = json.load(f)
    render, host = render_tables(runs, same, info, steps)
    total = sum(s["seconds"] for s in steps.values() if isinstance(s, dict) and "seconds" in s)
    regions = {
        "run": block(run_summary(steps, info, total)),
        "pass-table": block(pass_table_tables(table, info, steps)),
        "reads": block(reads_table(table, info, steps)),
        "frame-cpu": block(frame_cpu_table(repetitions(os.path.join(out_dir, "frame-cpu.json")), info, steps, run)),
        "hitch": block(hitch_tables(repetitions(os.path.join(out_dir, "hitch.json")), info, steps, run)),
        "render-speed": block(render),
        "pass-through": block(host),
        "conversions": block(conversions_table(repetitions(os.path.join(out_dir, "conversions.json")), info, steps,
                                               run)),
    }
    replace_regions(DOC, regions, lambda name: (f"<!-- figures begin: {name} -->", f"<!-- figures end: {name} -->"))
    replace_regions(README, {"speed": speed_line(speed, info, steps)},
                    lambda name: (f"<!-- {name} begin -->", f"<!-- {name} end -->"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="the Release build with the benchmarks")
    parser.add_argument("--cores", type=int, default=4, help="cores the GPU benchmarks run on (LP_NUM_THREADS too)")
    parser.add_argument("--quick", action="store_true", help="every benchmark briefly, to check the machinery")
    parser.add_argument("--write-only", action="store_true", help="write the documents from the last run's outputs")
    args = parser.parse_args()
    args.build = os.path.join(ROOT, args.build)
    out_dir = os.path.join(ROOT, "out", "benchmarks")
    os.makedirs(out_dir, exist_ok=True)
    if not args.write_only:
        run_all(args, Run(args.quick, args.cores), out_dir)
    write_documents(out_dir)


if __name__ == "__main__":
    main()
