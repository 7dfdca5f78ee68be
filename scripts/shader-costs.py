#!/usr/bin/env python3
"""Cost per invocation of every program of the frame, from the compiled shaders.

Takes the program texts exactly as the plugin hands them to GL (written by
build/program_texts), compiles each fragment program offline to SPIR-V
(glslangValidator), optimises it (spirv-opt -O) and counts, per invocation,
the arithmetic instructions, texture samples and conditional branches. A
loop's body counts once per iteration when its trip count is a constant; both
sides of a branch count, as a GPU pays for both where a group of pixels
diverges. Per frame is per invocation times the pass's invocations at
1920 x 1080. Writes the tables into docs/benchmarks.md between the
shader-costs markers, or prints them with --print.

    scripts/shader-costs.py [--program-texts build/program_texts] [--print]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(ROOT, "docs", "benchmarks.md")
BEGIN, END = "<!-- shader-costs begin -->", "<!-- shader-costs end -->"

SAMPLES = re.compile(r"^OpImage(Sparse)?(Sample|Fetch|Gather|DrefGather)")
BRANCHES = {"OpBranchConditional", "OpSwitch"}
# Data movement, declarations and control flow; everything else an
# instruction computes counts as arithmetic.
NOT_ARITHMETIC = re.compile(
    r"^Op(Load|Store|AccessChain|InBoundsAccessChain|Composite(Construct|Extract|Insert)|VectorShuffle|"
    r"CopyObject|Phi|Label|Branch|BranchConditional|Switch|LoopMerge|SelectionMerge|Return|ReturnValue|Kill|"
    r"Unreachable|Variable|Function|FunctionEnd|FunctionParameter|FunctionCall|Image$|SampledImage|Undef|Line|"
    r"NoLine|Name|MemberName|Decorate|MemberDecorate|Constant|Type)")

# Which program each pass draws with, and how many invocations it has per
# frame: F the field (480 x field height), E its edge band, P the output
# pixels, H the host viewport.
PASSES = [
    ("history", ["history"], "P", "with a person scope or the reveal"),
    ("history-scaled", ["history-scaled"], "P", "the same below full render scale"),
    ("reveal", ["reveal"], "P", "with the reveal: count and trail; the history pass marks the changes"),
    ("mask", ["mask"], "F", ""),
    ("blurs", ["blurs"], "2F", "two draws"),
    ("smooth", ["smooth"], "F", ""),
    ("motion", ["motion"], "F", ""),
    ("physics", ["physics-differences", "physics-step", "physics-edge"], "F+F+E", "differences, step, edge step"),
    ("inertia", ["inertia"], "F", "above 4 M scaled pixels only"),
    ("main", ["main"], "P", ""),
    ("blit", ["blit"], "H", "below full scale without debris"),
    ("debris-sim", ["debris-sim"], "384", "four stages of 96 pieces"),
    ("atlas", ["atlas"], "98304", "384 x 256"),
    ("tiles", ["tiles"], "T", "one per 16 x 16 tile"),
]


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def compile_program(path, scratch):
    spv = os.path.join(scratch, os.path.basename(path) + ".spv")
    opt = spv.replace(".spv", ".opt.spv")
    run("glslangValidator", "-G", "--aml", "--amb", "-o", spv, path)
    run("spirv-opt", "-O", spv, "-o", opt)
    return run("spirv-dis", "--raw-id", opt)


def parse(disassembly):
    """Blocks of the entry function: label -> (instructions, successors, merge info)."""
    constants, blocks, order = {}, {}, []
    current = None
    for line in disassembly.splitlines():
        line = line.split(";")[0].strip()
        if not line:
            continue
        result, _, rest = line.partition(" = ") if " = " in line else (None, None, line)
        words = rest.split()
        op = words[0]
        if op == "OpConstant" and result:
            try:
                constants[result] = float(words[2])
            except ValueError:
                pass
        if op == "OpLabel":
            current = {"ops": [], "next": [], "loop": None}
            blocks[result] = current
            order.append(result)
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
    return constants, blocks, order


def trip_count(header, blocks, constants):
    """Iterations of a counted loop (int phi from a constant, compared with a
    constant, stepped by a constant); None when it is not one."""
    ops = blocks[header]["ops"]
    phis = {r: w for r, op, w in ops if op == "OpPhi"}
    defs = {r: (op, w) for b in blocks.values() for r, op, w in b["ops"] if r}
    for r, op, w in ops:
        if op not in ("OpSLessThan", "OpSLessThanEqual", "OpULessThan", "OpINotEqual"):
            continue
        counter, bound = w[1], w[2]
        if counter not in phis or bound not in constants:
            continue
        incoming = phis[counter][1::2]
        start = next((constants[v] for v in incoming if v in constants), None)
        step_def = next((defs[v] for v in incoming if v in defs and defs[v][0] == "OpIAdd"), None)
        if start is None or step_def is None:
            continue
        step = next((constants[v] for v in step_def[1][1:] if v in constants), None)
        if not step or step <= 0:
            continue
        end = constants[bound] + (1 if op == "OpSLessThanEqual" else 0)
        return max(0, int((end - start + step - 1) // step))
    return None


def costs(disassembly):
    constants, blocks, order = parse(disassembly)
    weight = defaultdict(lambda: 1.0)
    dynamic = False
    for header in order:
        loop = blocks[header]["loop"]
        if not loop:
            continue
        merge = loop[0]
        trips = trip_count(header, blocks, constants)
        if trips is None:
            dynamic = True
            continue  # counted once: the table says which programs loop by data
        # The loop's blocks: reachable from the header without leaving through the merge.
        body, todo = set(), list(blocks[header]["next"])
        while todo:
            label = todo.pop()
            if label in body or label == merge or label == header:
                continue
            body.add(label)
            todo.extend(blocks[label]["next"])
        weight[header] *= trips + 1  # the last test leaves
        for label in body:
            weight[label] *= trips
    totals = {"alu": 0.0, "samples": 0.0, "branches": 0.0}
    for label in order:
        for _, op, _ in blocks[label]["ops"]:
            if SAMPLES.match(op):
                totals["samples"] += weight[label]
            elif op in BRANCHES:
                totals["branches"] += weight[label]
            elif not NOT_ARITHMETIC.match(op):
                totals["alu"] += weight[label]
    totals["dynamic"] = dynamic
    return totals


def invocations(formula, width, height):
    field_height = int(480 * height / width + 0.5)
    field = 480 * field_height
    edge = field - (480 - 12) * (field_height - 12)
    tiles = -(-width // 16) * -(-height // 16)
    values = {"F": field, "E": edge, "P": width * height, "H": width * height, "T": tiles}
    total = 0
    for term in formula.split("+"):
        m = re.fullmatch(r"(\d*)([FEPHT]?)", term)
        factor = int(m.group(1)) if m.group(1) else 1
        total += factor * (values[m.group(2)] if m.group(2) else 1)
    return total


SETTINGS = {
    "defaults": {"mask", "blurs", "smooth", "motion", "physics", "main"},
    "person-reveal": {"history", "reveal", "mask", "blurs", "smooth", "motion", "physics", "main"},
    "debris-light": {"history", "mask", "blurs", "smooth", "motion", "physics", "main", "debris-sim", "atlas",
                     "tiles"},
}


def report(texts):
    per_program = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(os.listdir(texts)):
            if name.endswith(".frag"):
                per_program[name[:-5]] = costs(compile_program(os.path.join(texts, name), scratch))
    lines = ["Per invocation of each fragment program (SPIR-V after `spirv-opt -O`; a vector",
             "instruction counts once; a constant loop counts per iteration; both sides of a",
             "branch count). The vertex programs run six times a draw and are left out.", "",
             "| Program | arithmetic | samples | branches |", "|---|---|---|---|"]
    for name, c in per_program.items():
        loop = " (loop over pieces: once)" if c["dynamic"] else ""
        lines.append(f"| {name}{loop} | {c['alu']:.0f} | {c['samples']:.0f} | {c['branches']:.0f} |")
    width, height = 1920, 1080
    lines += ["", f"Per frame at {width} × {height}, millions (per invocation × invocations):", "",
              "| Pass | invocations | arithmetic | samples | branches | " + " | ".join(
                  f"{s} (arith., samples)" for s in SETTINGS) + " |",
              "|---|---|---|---|---|" + "---|" * len(SETTINGS)]
    totals = {s: [0.0, 0.0] for s in SETTINGS}
    for pass_name, programs, formula, note in PASSES:
        if not all(p in per_program for p in programs):
            continue
        terms = formula.split("+")
        alu = samples = branches = 0.0
        for program, term in zip(programs, terms if len(terms) == len(programs) else [formula] * len(programs)):
            n = invocations(term, width, height)
            c = per_program[program]
            alu += c["alu"] * n
            samples += c["samples"] * n
            branches += c["branches"] * n
        cells = []
        for s, used in SETTINGS.items():
            if pass_name in used:
                totals[s][0] += alu
                totals[s][1] += samples
                cells.append(f"{alu / 1e6:.1f}, {samples / 1e6:.2f}")
            else:
                cells.append("–")
        label = f"{pass_name} ({note})" if note else pass_name
        lines.append(f"| {label} | {formula} | {alu / 1e6:.1f} | {samples / 1e6:.2f} | {branches / 1e6:.2f} | "
                     + " | ".join(cells) + " |")
    lines.append("| frame (the debris draw aside) | | | | | " + " | ".join(
        f"{t[0] / 1e6:.1f}, {t[1] / 1e6:.2f}" for t in totals.values()) + " |")
    return "\n".join(lines)


def main():
    missing = [tool for tool in ("glslangValidator", "spirv-opt", "spirv-dis") if not shutil.which(tool)]
    if missing:
        sys.exit(f"{', '.join(missing)} not found: apt-get install glslang-tools spirv-tools")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program-texts", default=os.path.join(ROOT, "build", "program_texts"))
    parser.add_argument("--print", action="store_true", help="print the tables instead of updating the doc")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as texts:
        run(args.program_texts, texts)
        table = report(texts)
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
