#!/usr/bin/env python3
"""Cost per invocation of every program of the frame, and what a frame costs a GPU.

Takes the program texts exactly as the plugin hands them to GL (written by
build/program_texts), compiles each fragment program offline to SPIR-V
(glslangValidator), optimises it (spirv-opt -O) and counts, per invocation,
the arithmetic instructions, the lane slots they take, texture samples and
conditional branches. A loop's body counts once per iteration when its trip
count is a constant; both sides of a branch count, as a GPU pays for both
where a group of pixels diverges.

From those counts it estimates each pass's time at 1920 x 1080 and
3840 x 2160 on one GPU class (GPU below) for a few looks (LOOKS), twice:
with the branches that a look's uniforms decide folded (each such uniform
made a constant of the look's value before compiling), and with every side
of every branch paid. The looks' parameters start from the plugin's own
defaults (ffgl-render --list --json beside program_texts); the debris draw's
visits per pixel come from the pass table's JSON. Writes the tables into
docs/benchmarks.md between the shader-costs markers, or prints them with
--print.

    cmake -S . -B build -DVQ_BUILD_BENCHMARKS=ON
    cmake --build build --target program_texts ffgl-render Vire_Quillorine
    scripts/shader-costs.py [--program-texts build/program_texts] [--pass-table FILE] [--print]
"""
import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
from types import SimpleNamespace
from collections import defaultdict, namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(ROOT, "docs", "benchmarks.md")
BEGIN, END = "<!-- shader-costs begin -->", "<!-- shader-costs end -->"
PLUGIN = "Vire_Quillorine"

SAMPLES = re.compile(r"^OpImage(Sparse)?(Sample|Fetch|Gather|DrefGather)")
BRANCHES = {"OpBranchConditional", "OpSwitch"}
# Data movement, declarations and control flow; everything else an
# instruction computes counts as arithmetic.
NOT_ARITHMETIC = re.compile(
    r"^Op(Load|Store|AccessChain|InBoundsAccessChain|Composite(Construct|Extract|Insert)|VectorShuffle|"
    r"CopyObject|Phi|Label|Branch|BranchConditional|Switch|LoopMerge|SelectionMerge|Return|ReturnValue|Kill|"
    r"Unreachable|Variable|Function|FunctionEnd|FunctionParameter|FunctionCall|Image$|SampledImage|Undef|Line|"
    r"NoLine|Name|MemberName|Decorate|MemberDecorate|Constant|Type)")

# ---------------------------------------------------------------- the GPU class
GpuClass = namedtuple("GpuClass", "name flops texels bandwidth")
GPU = GpuClass("a 2022 integrated GPU", flops=2.0e12, texels=50e9, bandwidth=70e9)
# Every lane of a GPU issues one operation a clock, and its peak FLOPS count a
# fused multiply-add as two: one lane slot is two FLOPS.
LANE_SLOTS_PER_SECOND = GPU.flops / 2
# A draw that depends on the one before waits for it and switches targets.
DRAW_FLOOR_S = 5e-6
# What a look may take at 60 frames a second and still leave the host a
# quarter of the frame (its own layers, compositing, upload) and the
# driver the rates it does not reach.
FRAME_BUDGET_MS = 12.0
SIZES = [(1920, 1080), (3840, 2160)]

# Lane slots per component of the result for the GLSL.std.450 functions that
# take more than one: the transcendentals run on a quarter-rate unit, the
# others expand into a few operations.
EXT_SLOTS = {
    "Sqrt": 4, "InverseSqrt": 4, "Exp2": 4, "Log2": 4, "Sin": 4, "Cos": 4, "Exp": 5, "Log": 5,
    "Pow": 9, "Tan": 9, "Atan": 16, "Atan2": 16, "Asin": 16, "Acos": 16,
    "SmoothStep": 5, "FMix": 2, "FClamp": 2, "SClamp": 2, "UClamp": 2,
}
# The ones whose cost follows the size of their operand n, in total.
EXT_SLOTS_BY_OPERAND = {
    "Length": lambda n: n + 4, "Distance": lambda n: 2 * n + 4, "Normalize": lambda n: 2 * n + 4,
    "Reflect": lambda n: 3 * n, "Cross": lambda n: 6, "Refract": lambda n: 4 * n + 8,
}
# Per result component: a division is a reciprocal (quarter rate) and a
# multiply; a float modulo adds a floor and a multiply-add; an integer
# division here is by a constant, which a driver turns into multiplies.
OP_SLOTS = {"OpFDiv": 5, "OpFMod": 7, "OpFRem": 7, "OpSDiv": 4, "OpUDiv": 4, "OpSMod": 4, "OpUMod": 4,
            "OpSRem": 4, "OpBitcast": 0}


# ---------------------------------------------------------------- compiling
def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def glsl_constant(kind, value):
    if kind == "float":
        return repr(float(value))
    if kind == "bool":
        return "true" if value else "false"
    return str(int(value)) + ("u" if kind == "uint" else "")


def with_constants(text, constants):
    """The text with each named uniform made a constant of the given value."""
    for name, value in constants.items():
        pattern = re.compile(r"^(\s*)uniform\s+(float|int|uint|bool)\s+" + re.escape(name) + r"\s*;", re.M)
        text, count = pattern.subn(lambda m: f"{m.group(1)}const {m.group(2)} {name} = "
                                   f"{glsl_constant(m.group(2), value)};", text)
        if count != 1:
            sys.exit(f"uniform {name} is not declared once as a scalar")
    return text


def compile_text(text, scratch, tag):
    source = os.path.join(scratch, tag + ".frag")
    with open(source, "w") as f:
        f.write(text)
    spv = source + ".spv"
    opt = source + ".opt.spv"
    run("glslangValidator", "-G", "--aml", "--amb", "-o", spv, source)
    run("spirv-opt", "-O", spv, "-o", opt)
    return run("spirv-dis", "--raw-id", opt)


# ---------------------------------------------------------------- reading SPIR-V
class Module:
    """What the counts need of a disassembled module."""

    def __init__(self, disassembly):
        self.constants, self.blocks, self.order = {}, {}, []
        self.defs, self.types, self.names, self.uniforms, self.fixed = {}, {}, {}, set(), set()
        current = None
        for line in disassembly.splitlines():
            line = line.split(";")[0].strip()
            if not line:
                continue
            result, _, rest = line.partition(" = ") if " = " in line else (None, None, line)
            words = rest.split()
            op = words[0]
            if result:
                self.defs[result] = (op, words[1:])
            if op == "OpName":
                self.names[words[1]] = words[2].strip('"')
            elif op.startswith("OpType"):
                self.types[result] = (op, words[1:])
            elif op.startswith("OpConstant") or op == "OpUndef":
                self.fixed.add(result)
                if op == "OpConstant":
                    try:
                        self.constants[result] = float(words[2])
                    except ValueError:
                        pass
            elif op == "OpVariable" and len(words) > 2 and words[2] == "UniformConstant":
                self.uniforms.add(result)
            if op == "OpLabel":
                current = {"ops": [], "next": [], "loop": None}
                self.blocks[result] = current
                self.order.append(result)
                continue
            if current is None:
                continue
            current["ops"].append((result, op, words[1:]))
            if op == "OpBranch":
                current["next"] = [words[1]]
            elif op == "OpBranchConditional":
                current["next"] = [words[2], words[3]]
            elif op == "OpSwitch":
                current["next"] = words[2::2]
            elif op == "OpLoopMerge":
                current["loop"] = (words[1], words[2])

    def components(self, type_id):
        op, words = self.types.get(type_id, ("", []))
        if op == "OpTypeVector":
            return self.components(words[0]) * int(words[1])
        if op == "OpTypeMatrix":
            return self.components(words[0]) * int(words[1])
        return 1 if op in ("OpTypeFloat", "OpTypeInt", "OpTypeBool") else 0

    def value_components(self, value_id):
        op, words = self.defs.get(value_id, ("", []))
        return self.components(words[0]) if words else 0

    def lane_slots(self, op, words):
        """Lane slots of one arithmetic instruction (words: result type, operands)."""
        result = self.components(words[0]) if words else 1
        if op == "OpExtInst":
            name = words[2]
            if name in EXT_SLOTS_BY_OPERAND:
                return EXT_SLOTS_BY_OPERAND[name](self.value_components(words[3]))
            return EXT_SLOTS.get(name, 1) * result
        if op == "OpDot" or op in ("OpAny", "OpAll"):
            return self.value_components(words[1])
        if op == "OpMatrixTimesVector":
            return result * int(self.types[self.defs[words[1]][1][0]][1][1])
        if op == "OpVectorTimesMatrix":
            return result * self.value_components(words[1])
        if op == "OpMatrixTimesMatrix":
            return result * int(self.types[self.defs[words[1]][1][0]][1][1])
        return OP_SLOTS.get(op, 1) * result

    def uniforms_of(self, value, memo):
        """The uniforms `value` is computed from, or None when anything else
        (an input, a texture, a variable, a phi) goes into it."""
        if value in self.fixed:
            return set()
        if value in memo:
            return memo[value]
        memo[value] = None  # a cycle goes through a phi, which is data
        op, words = self.defs.get(value, ("", []))
        if op == "OpLoad":
            found = {self.names.get(words[1], words[1])} if words[1] in self.uniforms else None
        elif op in ("", "OpPhi", "OpVariable", "OpFunctionParameter", "OpFunctionCall", "OpSampledImage") or \
                op.startswith("OpImage"):
            found = None
        else:
            found = set()
            for operand in words[1:]:
                if not operand.startswith("%") or operand in self.types or \
                        self.defs.get(operand, ("",))[0] == "OpExtInstImport":
                    continue
                inner = self.uniforms_of(operand, memo)
                if inner is None:
                    found = None
                    break
                found |= inner
        memo[value] = found
        return found

    def branch_uniforms(self):
        """Uniforms that alone decide a branch: a look's value folds it."""
        memo, found = {}, set()
        for label in self.order:
            for _, op, words in self.blocks[label]["ops"]:
                # A switch with no case is spirv-opt's wrapper of an early return.
                if op == "OpBranchConditional" or (op == "OpSwitch" and len(words) > 2):
                    found |= self.uniforms_of(words[0], memo) or set()
        return found


def trip_count(module, header):
    """Iterations of a counted loop (int phi from a constant, compared with a
    constant, stepped by a constant); None when it is not one."""
    blocks, constants = module.blocks, module.constants
    ops = blocks[header]["ops"]
    phis = {r: w for r, op, w in ops if op == "OpPhi"}
    for r, op, w in ops:
        if op not in ("OpSLessThan", "OpSLessThanEqual", "OpULessThan", "OpINotEqual"):
            continue
        counter, bound = w[1], w[2]
        if counter not in phis or bound not in constants:
            continue
        incoming = phis[counter][1::2]
        start = next((constants[v] for v in incoming if v in constants), None)
        step_def = next((module.defs[v] for v in incoming if module.defs.get(v, ("",))[0] == "OpIAdd"), None)
        if start is None or step_def is None:
            continue
        step = next((constants[v] for v in step_def[1][1:] if v in constants), None)
        if not step or step <= 0:
            continue
        end = constants[bound] + (1 if op == "OpSLessThanEqual" else 0)
        return max(0, int((end - start + step - 1) // step))
    return None


def costs(module, visits=1.0):
    """Counts per invocation. A loop of no constant trip count (the debris
    draw's pieces) runs `visits` times in all, whatever loops around it."""
    blocks, order = module.blocks, module.order
    weight = defaultdict(lambda: 1.0)
    dynamic = False
    for header in order:
        loop = blocks[header]["loop"]
        if not loop:
            continue
        merge = loop[0]
        trips = trip_count(module, header)
        # The loop's blocks: reachable from the header without leaving through the merge.
        body, todo = set(), list(blocks[header]["next"])
        while todo:
            label = todo.pop()
            if label in body or label == merge or label == header:
                continue
            body.add(label)
            todo.extend(blocks[label]["next"])
        if trips is None:
            dynamic = True
            # The loops around this one already multiplied its blocks.
            share = visits / weight[header] if weight[header] else 0.0
            for label in body:
                weight[label] *= share
            continue
        weight[header] *= trips + 1  # the last test leaves
        for label in body:
            weight[label] *= trips
    totals = {"alu": 0.0, "lanes": 0.0, "samples": 0.0, "branches": 0.0}
    for label in order:
        for _, op, words in blocks[label]["ops"]:
            if SAMPLES.match(op):
                totals["samples"] += weight[label]
            elif op == "OpBranchConditional" or (op == "OpSwitch" and len(words) > 2):
                totals["branches"] += weight[label]
            elif op not in BRANCHES and not NOT_ARITHMETIC.match(op):
                totals["alu"] += weight[label]
                totals["lanes"] += weight[label] * module.lane_slots(op, words)
    totals["dynamic"] = dynamic
    return totals


class Programs:
    """The program texts, compiled as they are or with uniforms made constants."""

    def __init__(self, folder, scratch):
        self.texts, self.modules, self.scratch = {}, {}, scratch
        for name in sorted(os.listdir(folder)):
            if name.endswith(".frag"):
                with open(os.path.join(folder, name)) as f:
                    self.texts[name[:-5]] = f.read()

    def module(self, name, constants=()):
        key = (name, tuple(sorted(constants)))
        if key not in self.modules:
            text = with_constants(self.texts[name], dict(constants))
            self.modules[key] = Module(compile_text(text, self.scratch, f"p{len(self.modules)}"))
        return self.modules[key]

    def folded(self, name, values):
        """The module with every uniform that alone decides a branch made a
        constant of `values`; the arithmetic on those uniforms folds too."""
        needed = self.module(name).branch_uniforms()
        missing = sorted(needed - values.keys())
        if missing:
            sys.exit(f"{name}: the looks give no value to {', '.join(missing)}, which decide branches")
        module = self.module(name, {(u, values[u]) for u in needed})
        left = module.branch_uniforms()
        if left:
            sys.exit(f"{name}: branches on {', '.join(sorted(left))} were not folded")
        return module


# ---------------------------------------------------------------- the frame
def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def render_scale(label, width, height):
    """pipeline::RenderScale: the option, or Auto's about 3840 x 2160 worth of pixels."""
    fixed = {"Full": 1.0, "75%": 0.75, "50%": 0.5}
    if label in fixed:
        return fixed[label]
    c = math.sqrt(8294400.0 / (width * height))
    return c if c < 0.92 else 1.0


class Frame:
    """What FrameDriver::Render decides for a look at a host size, with the
    sizes the passes run at (the rules of pipeline/FrameMath.cpp)."""

    def __init__(self, params, width, height, features, visits_per_pixel):
        self.scale = render_scale(params["Render_Scale"], width, height)
        sw = max(16, round_half_away(width * self.scale))
        sh = max(16, round_half_away(height * self.scale))
        field_height = max(16, min(960, round_half_away(480 * height / width)))
        field = 480 * field_height
        band = 6
        self.terms = {
            "F": field, "E": field - (480 - 2 * band) * (field_height - 2 * band), "P": sw * sh,
            "H": width * height, "T": -(-width // 16) * -(-height // 16),
        }
        self.scope_on = params["Scope"] >= 0.5
        self.reveal = features["FX_MOTION_REVEAL"] and params["Motion_Mode"] > 0.5 and params["Motion"] > 0.001
        self.history = (self.scope_on and params["Edge_Smooth"] > 0.001) or self.reveal
        self.debris = params["Material"] != 0 and params["Debris"] > 0.001
        self.inertia_pre = features["FX_GENERIC_INERTIA"] and sw * sh > 4e6
        self.inertia_pass = self.inertia_pre and params["Inertia"] > 0
        self.blit = self.scale < 0.999 and not self.debris
        self.visits = visits_per_pixel if self.debris else 0.0

    def count(self, formula):
        total = 0
        for term in formula.split("+"):
            m = re.fullmatch(r"(\d*)([FEPHT]?)", term)
            factor = int(m.group(1)) if m.group(1) else 1
            total += factor * (self.terms[m.group(2)] if m.group(2) else 1)
        return total


# One draw: its program, invocations, uniforms of its own, bytes it writes per
# invocation and the textures it reads as (texels, bytes a texel); `draws`
# draws share them, and `visits` says the debris loop runs per visited piece.
Draw = namedtuple("Draw", "program invocations uniforms writes reads draws visits",
                  defaults=({}, 0, (), 1, False))
RGBA8, RG8, R8, RGBA16F, RGBA32F, RGBA32UI = 4, 2, 1, 8, 16, 16
CACHE_LINE = 64  # a scattered read brings in a line of its own


def frame_passes(frame, shape):
    """The passes of FrameDriver::Render for `frame`, in its order, each with
    its draws (the stages' code says which targets and textures)."""
    passes = []
    if frame.history:
        history = "input-history" if frame.scale >= 0.999 else "input-history-scaled"
        # The input and the last entry; with the reveal also the changes, R8.
        passes.append(("history", [Draw(history, "P", {}, RGBA8 + (R8 if frame.reveal else 0),
                                        [("H", RGBA8), ("P", RGBA8)])]))
        if frame.reveal:
            passes.append(("reveal", [Draw("motion-reveal", "P", {}, RG8, [("P", R8), ("P", RG8)])]))
    passes.append(("mask", [Draw("mask", "F", {}, RGBA16F, [("H", RGBA8)])]))
    passes.append(("blurs", [Draw("mask-blur", "F", {"passIndex": i}, RGBA16F, [("F", RGBA16F)]) for i in (0, 1)]))
    passes.append(("smooth", [Draw("mask-history", "F", {}, RGBA16F, [("F", RGBA16F), ("F", RGBA16F)])]))
    passes.append(("motion", [Draw("motion", "F", {}, RGBA16F, [("H", RGBA8), ("F", RGBA16F)])]))
    state = [("F", RGBA16F), ("F", RGBA16F), ("F", RGBA16F), ("F", RGBA32F)]
    passes.append(("physics", [
        Draw("physics-differences", "F", {}, RGBA32F, [("F", RGBA16F), ("F", RGBA16F)]),
        Draw("physics-step", "F", {"inStrip": 0}, 2 * RGBA16F, state),
        Draw("physics-step-edge", "E", {"inStrip": 1}, 2 * RGBA16F, [("E", b) for _, b in state], draws=4)]))
    if frame.inertia_pass:
        passes.append(("physics (inertia)", [Draw("inertia-low-pass", "F", {}, RGBA16F, [("F", RGBA16F)])]))
    # The input, the mask, motion and physics fields, the inertia field with
    # the pre-filter and the reveal's trail.
    reads = [("H", RGBA8)] + [("F", RGBA16F)] * (4 if frame.inertia_pre else 3)
    passes.append(("main", [Draw("effect-main", "P", {}, RGBA8, reads + ([("P", RG8)] if frame.reveal else []))]))
    if frame.blit:
        passes.append(("blit", [Draw("blit", "H", {}, RGBA8, [("P", RGBA8)])]))
    if frame.debris:
        # Each stage runs the whole step over the 96 pieces and keeps its part;
        # the picture is read at candidate points only.
        passes.append(("debris-sim", [Draw("debris-step", "96", {"stage": s}, RGBA32F,
                                           [("384", RGBA32F), ("1152", CACHE_LINE)]) for s in range(4)]))
        passes.append(("atlas", [Draw("debris-atlas", "98304", {}, RGBA8, [("98304", RGBA8), ("98304", RGBA8)])]))
        passes.append(("tiles", [Draw("debris-tiles", "T", {}, RGBA32UI, [("384", RGBA32F)])]))
        # The tiles no piece reaches take the plain program, the others the
        # shape's; the shape's draw is counted over every pixel, so the plain
        # tiles are paid at the dearer program's cost and their own draw
        # counts only as a draw.
        passes.append(("draw", [Draw("debris-plain-tiles", "0", {}, RGBA8, []),
                                Draw(f"debris-draw-shape-{shape}", "H", {}, RGBA8,
                                     [("P", RGBA8), ("98304", RGBA8), ("T", RGBA32UI)], visits=True)]))
    return passes


# ---------------------------------------------------------------- the looks
# Parameter values over the plugin's defaults, by name and option label.
LOOKS = [
    ("defaults", {}),
    ("Person, motion reveal", {"Scope": "Person", "Motion_Mode": "Motion"}),
    ("Person, debris Light", {"Scope": "Person", "Material": "Light", "Debris": 1.0}),
    ("Studio 3D", {"Studio_3D": 1.0}),
    ("Volume 3D", {"Volume_3D": 1.0}),
    ("everything at once", {"Scope": "Person", "Motion_Mode": "Motion", "Material": "Light", "Debris": 1.0,
                            "Studio_3D": 1.0, "Volume_3D": 1.0}),
]
SCALES = ["Auto", "75%", "50%"]  # Auto is full size at both SIZES

# The uniforms a steady frame gives whatever the look: every history is warm,
# the tile cull is on, the motion field exists.
STEADY = {"warm": 1.0, "cullByTile": 1, "useMotion": 1.0}


def plugin_parameters(build):
    """name -> (default value, {option label: value}) from the plugin itself."""
    listing = json.loads(run(os.path.join(build, "ffgl-render"), "--plugin",
                             os.path.join(build, PLUGIN + ".so"), "--list", "--json"))
    return {p["name"]: (p["default"], {o["label"]: o["value"] for o in p.get("options", [])})
            for p in listing["parameters"]}


def look_values(overrides, parameters):
    values = {}
    for name, (default, options) in parameters.items():
        values[name] = default
        if name in overrides:
            given = overrides[name]
            values[name] = options[given] if isinstance(given, str) else given
    return values


def material_presets():
    """name -> {field: value} from debris/DebrisMaterial.{h,cpp}: the struct's
    fields in order, then each named preset's row."""
    with open(os.path.join(ROOT, "debris", "DebrisMaterial.h")) as f:
        struct = re.search(r"struct DebrisMaterial \{(.*?)\};", f.read(), re.S).group(1)
    fields = re.findall(r"^\s*(?:float|int32_t)\s+(\w+);", struct, re.M)
    with open(os.path.join(ROOT, "debris", "DebrisMaterial.cpp")) as f:
        rows = re.findall(r'\{"([^"]+)",\s*\{([^}]*)\}\}', f.read())
    presets = {}
    for name, numbers in rows:
        values = [float(v.strip().rstrip("f")) for v in numbers.split(",")]
        if len(values) != len(fields):
            sys.exit(f"material {name}: {len(values)} values for {len(fields)} fields")
        presets[name] = dict(zip(fields, values))
    return presets


def material_of(values, labels, presets):
    """The preset the Material option picks (its label is the preset's name);
    "Auto" is the effect's choice, which the texts do not tell: refused."""
    label = next(l for l, v in labels.items() if v == values["Material"])
    if label not in presets:
        sys.exit(f"a look's Material must name a preset, not {label}")
    return presets[label]


def visits_per_pixel(pass_table, width, height):
    """Pieces the debris draw visits per pixel, from the pass table's
    debris-light run nearest in size: it counts the draw's reads as
    2 H + 11 V (benchmarks/PassTable.cpp), V the visits."""
    with open(pass_table) as f:
        table = json.load(f)
    draw = table["passes"].index("draw")
    rows = [r for r in table["rows"] if r["setting"] == "debris-light"]
    if not rows:
        sys.exit(f"{pass_table} has no debris-light row")
    row = min(rows, key=lambda r: abs(math.log(r["width"] * r["height"] / (width * height))))
    pixels = row["width"] * row["height"]
    return (row["reads"][draw] - 2 * pixels) / 11 / pixels, row


# ---------------------------------------------------------------- the estimate
def draw_time(frame, draw, counts):
    """Seconds of one draw's arithmetic, texture and memory work and its time,
    the largest of them: the units overlap across the pixels in flight."""
    n = frame.count(draw.invocations)
    alu = counts["lanes"] * n / LANE_SLOTS_PER_SECOND
    tex = counts["samples"] * n / GPU.texels
    mem = (draw.writes * n + sum(frame.count(t) * b for t, b in draw.reads)) / GPU.bandwidth
    return alu, tex, mem, max(alu, tex, mem, DRAW_FLOOR_S * draw.draws)


def estimate(programs, frame, values, shape):
    """Per pass: (name, invocations, alu, tex, mem, folded time, every side time) in seconds."""
    rows = []
    for name, draws in frame_passes(frame, shape) + table_passes(programs.texts):
        sums = [0.0] * 5
        for draw in draws:
            visits = frame.visits if draw.visits else 1.0
            folded = costs(programs.folded(draw.program, {**values, **draw.uniforms}), visits)
            paid = costs(programs.module(draw.program), visits)
            alu, tex, mem, time = draw_time(frame, draw, folded)
            sums = [a + b for a, b in zip(sums, (alu, tex, mem, time, draw_time(frame, draw, paid)[3]))]
        invocations = " + ".join(d.invocations if d.draws == 1 else f"{d.draws} × {d.invocations}" for d in draws)
        if len(draws) > 1 and len({d.invocations for d in draws}) == 1:
            invocations = f"{len(draws)} × {draws[0].invocations}"
        rows.append((name, invocations, *sums))
    return rows


def ms(seconds):
    return f"{seconds * 1e3:.2f}"


def program_table(programs):
    lines = prose("Per invocation of each fragment program (SPIR-V after `spirv-opt -O`; a vector instruction "
                  "counts once among the arithmetic and once a component among the lane slots; a constant loop "
                  "counts per iteration; both sides of a branch count). The vertex programs run six times a draw "
                  "and are left out.")
    lines += ["", "| Program | arithmetic | lane slots | samples | branches |", "|---|---|---|---|---|"]
    for name in programs.texts:
        c = costs(programs.module(name))
        loop = " (loop over pieces: once)" if c["dynamic"] else ""
        lines.append(f"| {name}{loop} | {c['alu']:.0f} | {c['lanes']:.0f} | {c['samples']:.0f} | {c['branches']:.0f} |")
    return lines


def prose(text, first="", rest=""):
    return textwrap.wrap(text, width=78, initial_indent=first, subsequent_indent=rest, break_on_hyphens=False)


def slot_table():
    """The lane slot rules, in words, from the tables that apply them."""
    by_cost = defaultdict(list)
    for name, slots in list(EXT_SLOTS.items()) + [(op[2:], n) for op, n in OP_SLOTS.items()]:
        by_cost[slots].append(name)
    return "; ".join(f"{cost} {', '.join(names)}" for cost, names in sorted(by_cost.items()))


def assumptions(visits, pass_table):
    seen = ", ".join(f"{v:.2f} at {r['width']} × {r['height']}" for v, r in visits)
    source = os.path.relpath(pass_table, ROOT)
    bullets = [
        f"Arithmetic: {LANE_SLOTS_PER_SECOND / 1e12:.1f} T lane slots a second (the peak FLOPS count a "
        "multiply-add as two, and it takes one slot; SPIR-V keeps the multiply and the add apart, so this side "
        "is high). An instruction takes a slot per component of its result (a vec4 operation 4), a dot product "
        f"one per operand component; slots a component otherwise: {slot_table()}; length, distance and "
        "normalise their dot product, a square root and the multiplies.",
        "Texture: one texel-rate slot a sample, fetch or gather, whatever the format (bilinear RGBA8 and "
        "RGBA16F run at the full rate on this class).",
        f"Memory: every target texel written once (RGBA8 {RGBA8} bytes, RG8 {RG8}, R8 {R8}, RGBA16F {RGBA16F}, "
        f"RGBA32F {RGBA32F}, the tile sets {RGBA32UI}) and every texture a draw reads brought in once at its "
        f"size, the caches serving its other taps; a scattered read (the debris births) a {CACHE_LINE}-byte "
        "line. The host's framebuffer and the input are RGBA8, the input the size of the output.",
        "A pass takes the largest of its arithmetic, texture and memory times, draw by draw, and at least "
        f"{DRAW_FLOOR_S * 1e6:.0f} µs a draw.",
        "Folded: every uniform that alone decides a branch becomes a constant of the look's value; branches "
        "on pixel data still count both sides. Every side: the programs as they are.",
        "The debris draw: every host pixel runs the full program's fixed part (tiles no piece reaches run a "
        f"plainer one: this side is high) and the piece loop once a visited piece, {seen} pieces a pixel "
        f"(the pass table's Light debris at Debris 1, `{source}`).",
        "A steady frame: histories warm, the motion field on, the tile cull on; the host's own work and the "
        "upload of the input are not counted.",
        f"60 fps: a folded frame of at most {FRAME_BUDGET_MS:.0f} ms, which leaves the rest of the "
        f"{1000 / 60:.1f} ms to the host and to the rates a driver does not reach.",
    ]
    lines = prose(f"The GPU: {GPU.name}, {GPU.flops / 1e12:.1f} TFLOPS FP32, {GPU.texels / 1e9:.0f} Gtexel/s, "
                  f"{GPU.bandwidth / 1e9:.0f} GB/s, taken at those peak rates.") + [""]
    for bullet in bullets:
        lines += prose(bullet, "- ", "  ")
    return lines


def look_estimates(programs, look, parameters, presets, features, visits):
    """(scale label, width) -> the estimate's rows for one look."""
    values = look_values(look, parameters)
    material = material_of(values, parameters["Material"][1], presets) if values["Material"] else {}
    shape = int(material.get("mShape", 0))
    results = {}
    for scale in SCALES:
        for width, height in SIZES:
            frame = Frame({**values, "Render_Scale": scale}, width, height, features, visits[(width, height)][0])
            # What the frame sends besides the parameters (pipeline and debris stages).
            uniforms = {**values, **STEADY, **material,
                        "mCollide": material.get("mCollide", 0.0) * values["Collide"],
                        "maskMode": values["Mask_Source"] if frame.scope_on else 2.0,
                        "fxInertiaPre": 1.0 if frame.inertia_pre else 0.0}
            results[(scale, width)] = estimate(programs, frame, uniforms, shape)
    return results


def look_title(name, look):
    settings = ", ".join(f"{key} {value}" for key, value in look.items())
    return f"{name} ({settings})" if settings else name


def frame_ms(rows, column):
    return sum(row[column] for row in rows) * 1e3


def summary_table(estimates):
    big = SIZES[-1][0]
    keys = [("Auto", SIZES[0][0])] + [(scale, big) for scale in SCALES]
    heads = [f"{SIZES[0][0]} × {SIZES[0][1]}"] + [f"{SIZES[-1][0]} × {SIZES[-1][1]}" + (
        "" if scale == "Auto" else f" at {scale.rstrip('%')} %") for scale in SCALES]
    lines = prose("Whole frames in milliseconds, uniform branches folded / every side paid, Render_Scale Auto "
                  "(full size at both sizes) unless a column says:") + ["",
             "| Look | " + " | ".join(heads) + f" | 60 fps at {SIZES[-1][0]} × {SIZES[-1][1]} "
             f"(folded ≤ {FRAME_BUDGET_MS:.0f} ms) |", "|---|" + "---|" * (len(heads) + 1)]
    for look, results in estimates:
        cells = [f"{frame_ms(results[k], 5):.1f} / {frame_ms(results[k], 6):.1f}" for k in keys]
        holds = [scale for scale in SCALES if frame_ms(results[(scale, big)], 5) <= FRAME_BUDGET_MS]
        verdict = ("at full size" if holds[0] == "Auto" else f"at {holds[0].rstrip('%')} %") if holds else "no"
        lines.append(f"| {look} | " + " | ".join(cells) + f" | {verdict} |")
    return lines


def detail_table(look, results):
    (small_w, small_h), (big_w, big_h) = SIZES[0], SIZES[-1]
    lines = prose(f"{look}, per pass at full size, milliseconds; the work at {big_w} × {big_h} "
                  "is split into arithmetic, texture and memory, folded:") + ["",
             f"| Pass | invocations | {small_w} × {small_h} folded | every side | {big_w} × {big_h} arithmetic | "
             "texture | memory | folded | every side |", "|---|---|---|---|---|---|---|---|---|"]
    small = {row[0]: row for row in results[("Auto", small_w)]}
    big = results[("Auto", big_w)]
    for name, invocations, *times in big:
        first = f"{small[name][5] * 1e3:.2f} | {small[name][6] * 1e3:.2f}" if name in small else "– | –"
        lines.append(f"| {name} | {invocations} | {first} | " + " | ".join(f"{t * 1e3:.2f}" for t in times) + " |")
    totals = [frame_ms(results[("Auto", small_w)], 5), frame_ms(results[("Auto", small_w)], 6)] + \
        [frame_ms(big, column) for column in range(2, 7)]
    lines.append("| frame | | " + " | ".join(f"{t:.2f}" for t in totals) + " |")
    return lines


def report(programs, parameters, presets, pass_table):
    features = {name: bool(int(value)) for name, value in
                re.findall(r"^#define (FX_\w+) (\d)", programs.texts["effect-main"], re.M)}
    visits = {size: visits_per_pixel(pass_table, *size) for size in SIZES}
    estimates = [(look_title(name, look), look_estimates(programs, look, parameters, presets, features, visits))
                 for name, look in LOOKS]
    lines = program_table(programs) + ["", "#### The estimate", ""]
    lines += assumptions(visits.values(), pass_table) + [""] + summary_table(estimates)
    for name, results in estimates:
        lines += [""] + detail_table(name, results)
    return "\n".join(lines)


# ---------------------------------------------------------------- the pass table
PASS_TABLE = os.path.join(ROOT, "diagnostics", "PassTiming.h")
TablePass = namedtuple("TablePass", "name programs invocations")


def file_name_of(label):
    """The dump's file name for a program label (vqtest::FileNameOf)."""
    return re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")


def pass_table():
    """The pass table's rows: each pass's detail-line name, a pattern of the
    dump's file names for each program it draws with, and each program's
    invocations."""
    with open(PASS_TABLE) as f:
        text = f.read()
    rows = re.findall(r'PASS\(k\w+, k\w+, "([^"]+)", "([^"]+)", "([^"]+)"\)', text)
    return [TablePass(name, [re.compile(".*".join(re.escape(file_name_of(part)) for part in label.split("*")) + r"\Z")
                             for label in programs.split("|")], invocations.split("|"))
            for name, programs, invocations in rows]


def modelled_passes():
    """Every pass name the detailed model above can give, with its programs."""
    names, programs = set(), set()
    for scale in (1.0, 0.5):
        everything = SimpleNamespace(history=True, reveal=True, inertia_pre=True, inertia_pass=True, blit=True,
                                     debris=True, scale=scale)
        for name, draws in frame_passes(everything, 0):
            names.add(name)
            programs.update(d.program for d in draws)
    return names, programs


def table_passes(made):
    """Passes of the table the detailed model does not know, costed from their
    row alone: each made program over its invocations, writing RGBA16F, its
    reads counted as samples only."""
    modelled, _ = modelled_passes()
    passes = []
    for row in pass_table():
        if row.name in modelled:
            continue
        draws = [Draw(program, invocations, {}, RGBA16F, [])
                 for pattern, invocations in zip(row.programs, row.invocations)
                 for program in sorted(made) if pattern.match(program)]
        if draws:
            passes.append((row.name + " (from the pass table)", draws))
    return passes


def check_passes(texts):
    """What the pass table and the cost model leave out of each other."""
    made = sorted(n[:-5] for n in os.listdir(texts) if n.endswith(".frag"))
    table = pass_table()
    if not table:
        return [f"no pass found in {PASS_TABLE}"]
    problems = [f"pass {row.name}: {len(row.programs)} programs but {len(row.invocations)} invocation terms"
                for row in table if len(row.programs) != len(row.invocations)]
    problems += [f"program {program}: in no pass of the pass table" for program in made
                 if not any(pattern.match(program) for row in table for pattern in row.programs)]
    names = {row.name for row in table}
    modelled, _ = modelled_passes()
    problems += [f"the cost model's pass {name} is not in the pass table" for name in sorted({n.split(" (")[0] for n in modelled} - names)]
    return problems


def main():
    # The branch test walks a condition back to its inputs, which may be a long chain.
    sys.setrecursionlimit(20000)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program-texts", default=os.path.join(ROOT, "build", "program_texts"),
                        help="the program_texts tool; ffgl-render and the plugin are looked for beside it")
    parser.add_argument("--pass-table", default=os.path.join(ROOT, "docs", "data", "pass-table.json"),
                        help="pass_table --json output, for the debris draw's visited pieces")
    parser.add_argument("--print", action="store_true", help="print the tables instead of updating the doc")
    parser.add_argument("--check-passes", action="store_true",
                        help="only check that the cost model covers every pass of the pass table and its "
                             "programs (needs no compiler); exit 1 when it does not")
    args = parser.parse_args()
    if args.check_passes:
        with tempfile.TemporaryDirectory() as texts:
            run(args.program_texts, texts)
            problems = check_passes(texts)
        for problem in problems:
            print(problem, file=sys.stderr)
        print("the cost model covers every pass of the pass table" if not problems else
              f"{len(problems)} gaps between the pass table and the cost model", file=sys.stderr)
        sys.exit(1 if problems else 0)
    missing = [tool for tool in ("glslangValidator", "spirv-opt", "spirv-dis") if not shutil.which(tool)]
    if missing:
        sys.exit(f"{', '.join(missing)} not found: apt-get install glslang-tools spirv-tools")
    parameters = plugin_parameters(os.path.dirname(os.path.abspath(args.program_texts)))
    with tempfile.TemporaryDirectory() as texts, tempfile.TemporaryDirectory() as scratch:
        run(args.program_texts, texts)
        table = report(Programs(texts, scratch), parameters, material_presets(), args.pass_table)
    if args.print:
        print(table)
        return
    with open(DOC) as f:
        doc = f.read()
    if BEGIN not in doc or END not in doc:
        sys.exit(f"{DOC} has no {BEGIN} ... {END} section")
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    updated = head + BEGIN + "\n" + table + "\n" + END + tail
    partial = DOC + ".partial"
    with open(partial, "w") as f:
        f.write(updated)
    os.replace(partial, DOC)
    print(f"updated {DOC}")


if __name__ == "__main__":
    main()
