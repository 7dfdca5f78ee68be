#!/usr/bin/python3
"""Draws the per-pass split of GPU time from pass_table's JSON as stacked bars
of each pass's share of the frame, one bar per setting and size, with the
frame's milliseconds above it: docs/images/pass-split.png.

    build-bench/pass_table --json out/pass-table.json
    scripts/benchmark-chart.py out/pass-table.json docs/images/pass-split.png

Needs Debian's python3-matplotlib (the benchmarks' own dependency, not the
build's or the tests')."""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(source, target):
    with open(source) as f:
        table = json.load(f)
    passes = table["passes"]
    rows = table["rows"]
    labels = [f'{r["setting"]}\n{r["width"]}x{r["height"]}' for r in rows]
    # Passes that take time somewhere, in frame order.
    shown = [p for p in range(len(passes)) if any(r["ms"][p] >= 0.5 for r in rows)]
    fig, ax = plt.subplots(figsize=(11, 5.5), dpi=90)
    bottoms = [0.0] * len(rows)
    colours = plt.get_cmap("tab20").colors
    totals = [sum(r["ms"]) for r in rows]
    for k, p in enumerate(shown):
        heights = [100.0 * r["ms"][p] / total for r, total in zip(rows, totals)]
        ax.bar(labels, heights, bottom=bottoms, label=passes[p], color=colours[k % len(colours)])
        bottoms = [b + h for b, h in zip(bottoms, heights)]
    for x, total in enumerate(totals):
        ax.text(x, 101, f"{total:.0f} ms", ha="center", fontsize=7)
    ax.set_ylim(0, 108)
    ax.set_ylabel("share of the frame's GPU time, % (llvmpipe)")
    ax.set_title("Where a frame's GPU time goes, per pass")
    ax.legend(ncol=1, fontsize=8, loc="center left", bbox_to_anchor=(1.0, 0.5))
    plt.xticks(fontsize=8)
    fig.tight_layout()
    fig.savefig(target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: benchmark-chart.py PASS_TABLE.json OUT.png")
    main(sys.argv[1], sys.argv[2])
