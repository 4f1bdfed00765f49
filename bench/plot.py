#!/usr/bin/env python3
"""The benchmark's picture: time against input size, log-log, one panel per workload,
one line per system, from the measurements bench/run.py wrote.

    python bench/plot.py [out/bench.json [out/bench.svg]]
"""

import json
import math
import os
import sys
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# Text stays text rather than glyph outlines, and the element ids do not
# change from run to run.
matplotlib.rcParams["svg.fonttype"] = "none"
matplotlib.rcParams["svg.hashsalt"] = "bench"

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The project's modules in strong colours, the peers in muted ones; a system not named
# here (a variant added later) takes the next colour of the cycle.
COLOURS = {
    "clipper": "#d62728",
    "polyweave": "#1f77b4",
    "pyclipper": "#ff9f4a",
    "shapely": "#2ca02c",
    "klayout": "#9467bd",
}
MARKERS = "osD^v<>ph*"


def load(path):
    """workload -> system -> sorted [(size, seconds)], both in order of first appearance.
    A size measured twice (the same call in two blocks) keeps its first time."""
    with open(path) as f:
        measurements = json.load(f)
    panels = OrderedDict()
    for m in measurements:
        lines = panels.setdefault(m["workload"], OrderedDict())
        points = lines.setdefault(m["system"], {})
        points.setdefault(m["size"], m["seconds"])
    return OrderedDict(
        (workload, OrderedDict((system, sorted(points.items())) for system, points in lines.items()))
        for workload, lines in panels.items())


def styles(panels):
    """One colour and marker per system, the same in every panel; the named systems
    first, in the order of COLOURS."""
    systems = []
    for lines in panels.values():
        systems += [s for s in lines if s not in systems]
    known = list(COLOURS)
    systems.sort(key=lambda s: known.index(s) if s in known else len(known))
    spare = iter(c for c in plt.rcParams["axes.prop_cycle"].by_key()["color"] if c not in COLOURS.values())
    return OrderedDict(
        (s, {"color": COLOURS.get(s) or next(spare, "black"), "marker": MARKERS[k % len(MARKERS)]})
        for k, s in enumerate(systems))


def label_axes(ax):
    """Sizes as 3k, 10k, 100k and times as 10 ms, 1 s: ticks at 1, 2 and 5 of each
    decade on the size axis, so that a line spanning less than a decade keeps labels."""
    ticker = matplotlib.ticker
    ax.xaxis.set_major_locator(ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    ax.xaxis.set_major_formatter(ticker.EngFormatter(sep=""))
    ax.xaxis.set_minor_formatter(ticker.NullFormatter())
    ax.yaxis.set_major_formatter(ticker.EngFormatter(unit="s"))
    ax.yaxis.set_minor_formatter(ticker.NullFormatter())


def plot(panels, path):
    style = styles(panels)
    count = len(panels)
    columns = min(4, count)
    rows = math.ceil(count / columns)
    fig, axes = plt.subplots(rows, columns, figsize=(3.6 * columns, 2.9 * rows + 0.9), squeeze=False,
                             layout="constrained")
    for ax, (workload, lines) in zip(axes.flat, panels.items()):
        sizes = []
        for system, points in lines.items():
            x, y = zip(*points)
            sizes += x
            ax.plot(x, y, label=system, linewidth=1.4, markersize=4.5, **style[system])
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(workload, fontsize=10)
        ax.grid(True, which="major", linewidth=0.5, alpha=0.5)
        ax.grid(True, which="minor", linewidth=0.3, alpha=0.25)
        ax.tick_params(labelsize=8, which="both")
        if min(sizes) == max(sizes):
            ax.set_xlim(min(sizes) / 2, max(sizes) * 2)
        label_axes(ax)
    for ax in axes.flat[count:]:
        ax.set_visible(False)
    for ax in axes[:, 0]:
        ax.set_ylabel("median wall time", fontsize=9)
    for ax in axes[-1, :]:
        ax.set_xlabel("input vertices", fontsize=9)
    handles = [plt.Line2D([], [], linewidth=1.4, markersize=5, **s) for s in style.values()]
    fig.suptitle("Time of one call against input size (log-log; lower is faster)", fontsize=11)
    fig.legend(handles, list(style), loc="outside lower center", ncol=len(style), frameon=False, fontsize=10)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, metadata={"Date": None})
    plt.close(fig)


def main(argv):
    source = argv[1] if len(argv) > 1 else os.path.join(ROOT, "out", "bench.json")
    target = argv[2] if len(argv) > 2 else os.path.join(ROOT, "out", "bench.svg")
    panels = load(source)
    if not panels:
        print("no measurements in %s: nothing to draw" % source)
        return 1
    plot(panels, target)
    print("picture written to %s" % os.path.relpath(target))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
