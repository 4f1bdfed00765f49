#!/usr/bin/env python3
"""Benchmark of the clipper and polyweave modules against pyclipper and shapely.

Every implementation is timed end to end, the way a layout script calls it:
Python lists of (x, y) floats in, Python polygons out, scaling and all
conversions included.  Run with `make bench`, or with PYTHONPATH pointing at a
build directory that holds the two modules.
"""

import gc
import glob
import json
import math
import os
import platform
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import results  # noqa: E402
import workloads as W  # noqa: E402
from keyhole import bench_keyhole, keyhole_input, tree_split  # noqa: E402
from measure import measure, summary_flat, summary_rings  # noqa: E402

S = W.SCALE
RESULTS = os.path.join(ROOT, "out", "bench.json")
EPS = 1e-9

# polyweave hands the operation one depth per input polygon; these are the
# N-ary forms of the three operations (depths are never negative).
POLYWEAVE_OPS = {
    "union": lambda *d: any(d),
    "intersection": lambda *d: all(d),
    "xor": lambda *d: sum(map(bool, d)) & 1,
}
CLIPPER_OPS = {"union": "or", "intersection": "and", "xor": "xor"}

# polyweave runs in a child process per measurement: its cost grows quickly
# with the input, and a child that takes too long is simply abandoned.  Sizes
# are tried from small to large; the next size is run only while its call is
# predicted (from the growth seen so far, at least quadratic) to stay within
# the job's limit.
POLYWEAVE_GRID_LIMIT = 12.0    # seconds predicted for one call on the grid
POLYWEAVE_STARS_LIMIT = 4.0    # seconds predicted for one call on N stars
POLYWEAVE_TIMEOUT = 20.0       # seconds for one child process

# The smaller sizes at which every implementation is also run, quietly, for the
# picture of time against size (out/bench.svg); the table's own size is each line's
# largest point.
SMALLER_GRIDS = [(22, 14), (44, 28)]
SMALLER_STAR_SETS = [100, 300]
SMALLER_CIRCLES = [10000, 30000]
SMALLER_SHAPE_GRIDS = [(25, 25), (50, 50)]

HEADER = """\
Workloads (units: micrometres, scaling {scale:g} = 1 nm grid, seeded randomness)
  grid      a routing mesh of 10,000 overlapping rectangles (88 x 56 cells, one bar per
            cell side, random bar widths); the union is one outline with 4,928 holes,
            which both modules return joined into that outline through slits.
  stars     two sets of 1,000 random star polygons each (5-9 tips, 10-18 vertices),
            scattered over 300 x 300; each set is the union of its stars.
  circles   two overlapping circles of 100,000 vertices each (vertices off the grid).
  offset    10,000 small rectangles, L-shapes and triangles (one per 4 um cell) grown
            by 0.3 um with each join (mitre limit 2, round: 32 points per circle), and
            shrunk by 0.2 um; grown shapes that touch merge.
  N stars   N stars around one centre (all overlap): union, intersection and parity xor
            of all N.  polyweave does each in one call; the two-set implementations
            fold N - 1 calls for intersection and xor.
  polyweave grid / N stars: polyweave is run on growing sizes (the line under each block
            lists them) up to the largest whose call is predicted to stay under {glimit:g} s
            (grid) or {slimit:g} s (stars); the others run that largest size.  The xor of
            N stars is mostly slivers a few nm wide, and the two-set implementations
            read each step's result back in: with clipper, whose slits end on the
            outline at a point truncated to the 1 nm grid, each joined hole can move
            the area by up to half a grid unit times an edge length, which over N - 1
            calls adds up to a fraction of a percent (pyclipper keeps its holes
            separate and stays close).
  picture   out/bench.svg: time against input size, log-log, one panel per workload.  Its
            smaller sizes are the star counts polyweave is tried at (every system runs
            them) and two smaller versions of each other workload (fewer rectangles,
            fewer stars over a smaller square, fewer circle vertices, fewer shapes),
            timed quietly after the table.

Implementations (all end to end: Python lists in, Python polygons out)
  clipper.*         this project's clipper module (coordinates scaled and truncated inside).
  polyweave.clip    this project's polyweave module, eps {eps:g}, operation a Python lambda.
  pyclipper         coordinates scaled to ints in Python, Pyclipper Execute2 (PolyTree) or
                    PyclipperOffset.Execute2, tree walked and divided back; holes stay separate.
  shapely           vectorised constructors, union_all per set, then intersection /
                    symmetric_difference / difference / buffer + union_all; rings unpacked
                    into tuples (holes separate).  Its 'bevel' cuts at the corner, the
                    library's (used by 'bevel' of the module and pyclipper) squares off at
                    the offset distance, so areas differ there by design; GEOS also handles
                    the mitre limit at acute corners its own way.
  klayout Region    optional (only when the klayout package is installed): integer database
                    units scaled in Python, Region booleans / merged, polygons unpacked into
                    tuples (holes separate); not in the offset blocks (no comparable joins).

Columns: median wall time over n runs (time.perf_counter); 'x module' = time / time of
  the module named first in the block (above 1: slower than the module); polygons,
  vertices and area of the result (area by the shoelace sum; a '*' marks an area that
  differs from the module's by more than 0.1 %)."""


# ------------------------------------------------------------------ rows

class Block:
    """One workload at one size: rows of implementations, the first being the reference.
    Every row that run() measures is recorded for the picture under `workload` (the
    workload's name apart from its size) and `size` (the input's vertex count)."""

    def __init__(self, title, rows=None, workload=None, size=None):
        self.title = title
        self.rows = rows or []
        self.footer = []
        self.workload = workload
        self.size = size

    def add(self, impl, seconds, runs, summary, note=""):
        self.rows.append({"impl": impl, "seconds": seconds, "runs": runs,
                          "summary": summary, "note": note})

    def run(self, impl, fn, summarize, budget=1.5):
        try:
            seconds, runs, result = measure(fn, budget)
        except Exception as exc:  # a failure is reported, not hidden
            self.add(impl, None, 0, None, "failed: %s: %s" % (type(exc).__name__, exc))
            return None
        self.add(impl, seconds, runs, summarize(result))
        if self.workload:
            results.record(self.workload, system_of(impl), self.size, seconds)
        return result


def system_of(impl):
    """The system a row's label names: its first word without the function
    ("clipper.clip 'or'" is clipper), a numpy variant apart."""
    system = re.split(r"[ .]", impl, maxsplit=1)[0]
    return system + " numpy" if "numpy" in impl else system


def format_time(seconds):
    if seconds is None:
        return "-"
    if seconds < 1.0:
        return "%.1f ms" % (seconds * 1e3)
    return "%.2f s" % seconds


def print_block(block):
    ref = block.rows[0] if block.rows else None
    ref_area = ref["summary"][2] if ref and ref["summary"] else None
    for k, row in enumerate(block.rows):
        name = block.title if k == 0 else ""
        ratio = ""
        if ref and ref["seconds"] and row["seconds"]:
            ratio = "%.2f" % (row["seconds"] / ref["seconds"])
        polys = verts = area = ""
        if row["summary"]:
            p, v, a = row["summary"]
            polys, verts, area = "%d" % p, "{:,}".format(v), "%.3f" % a
            if ref_area is not None and abs(a - ref_area) > 1e-3 * max(abs(ref_area), 1e-12):
                area += "*"
        line = "%-30s %-30s %10s %2s %8s %7s %10s %14s" % (
            name, row["impl"], format_time(row["seconds"]),
            row["runs"] or "", ratio, polys, verts, area)
        print(line.rstrip() + ("  " + row["note"] if row["note"] else ""))
    for text in block.footer:
        print("%-30s %s" % ("", text))
    print()
    sys.stdout.flush()


def print_table_head():
    print("%-30s %-30s %10s %2s %8s %7s %10s %14s" % (
        "workload", "implementation", "median", "n", "x module", "polys", "vertices", "area"))
    print("-" * 118)


# ------------------------------------------------------------------ polyweave worker

def polyweave_input(kind, size):
    if kind == "grid":
        return W.mesh_grid(size[0], size[1], seed=1)
    return W.stacked_stars(size, seed=7)


def worker(spec):
    """Child process: one polyweave measurement, reported as JSON."""
    import polyweave
    polygons = polyweave_input(spec["kind"], spec["size"])
    op = POLYWEAVE_OPS[spec["op"]]
    seconds, runs, result = measure(lambda: polyweave.clip(polygons, op, EPS), single_above=1.0)
    print(json.dumps({"seconds": seconds, "runs": runs, "summary": summary_flat(result),
                      "size": W.vertex_count(polygons)}))


def polyweave_child(kind, size, op):
    """Runs one measurement in a child; returns (record, failure note)."""
    spec = json.dumps({"kind": kind, "size": size, "op": op})
    try:
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--worker", spec],
                              capture_output=True, text=True, timeout=POLYWEAVE_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "abandoned after %g s" % POLYWEAVE_TIMEOUT
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["no message"])[-1]
        return None, "child failed (exit %d): %s" % (done.returncode, last[:80])
    return json.loads(done.stdout.strip().splitlines()[-1]), ""


def fit_polyweave(kind, sizes, op, count_of, limit, workload):
    """Runs polyweave on growing sizes while the next call is predicted to stay
    within `limit` seconds, recording each under `workload`.  Returns (size, record,
    log): the largest size run, its measurement, and one "count: time" text per size
    tried."""
    best, log = None, []
    exponent = 2.0
    for k, size in enumerate(sizes):
        record, failure = polyweave_child(kind, size, op)
        if record is None:
            log.append("{:,}: {}".format(count_of(size), failure))
            break
        results.record(workload, "polyweave", record["size"], record["seconds"])
        log.append("{:,}: {}".format(count_of(size), format_time(record["seconds"])))
        if best is not None and best[1]["seconds"] > 0:
            growth = math.log(record["seconds"] / best[1]["seconds"]) / math.log(count_of(size) / count_of(best[0]))
            exponent = max(exponent, growth)
        best = (size, record)
        if k + 1 < len(sizes):
            predicted = record["seconds"] * (count_of(sizes[k + 1]) / count_of(size)) ** exponent
            if predicted > limit:
                log.append("{:,}: not run (predicted {})".format(count_of(sizes[k + 1]), format_time(predicted)))
                break
    if best is None:
        return None, None, log
    return best[0], best[1], log


# ------------------------------------------------------------------ workloads

def clipper_reduce(clipper, polygons, op):
    """N-polygon operation with a two-set function: ((p0 op p1) op p2) ..."""
    if op == "or":
        return clipper.clip(polygons, [], "or", S)
    acc = [polygons[0]]
    for p in polygons[1:]:
        acc = clipper.clip(acc, [p], op, S)
    return acc


def bench_grid(mods, peers, cells=(88, 56), show=True):
    grid = W.mesh_grid(*cells, seed=1)
    block = Block("grid: union ({:,} rects)".format(len(grid)), workload="grid: union",
                  size=W.vertex_count(grid))
    result = None
    if mods.get("clipper"):
        result = block.run("clipper.clip 'or'", lambda: mods["clipper"].clip(grid, [], "or", S), summary_flat)
    if peers:
        block.run("pyclipper Execute2 + walk", lambda: peers.pyclipper_clip(grid, [], "or", S), summary_rings)
        block.run("shapely union_all", lambda: peers.shapely_clip(grid, [], "or"), summary_rings)
    if mods.get("klayout"):
        block.run("klayout Region.merged", lambda: mods["klayout"].klayout_clip(grid, [], "or", S), summary_rings)
    if show:
        print_block(block)
    return grid, result, block


# polyweave's goals on the two-set workloads, as ratios within one run: its time over
# clipper's whole call for these operations, and on the stars its union over its own
# intersection (POLYWEAVE_OR_OVER_AND).
POLYWEAVE_GOALS = {"circles": (2.5, ("or", "and", "xor", "not")), "stars": (1.2, ("and", "xor", "not"))}
POLYWEAVE_OR_OVER_AND = 1.3


def polyweave_goal_lines(block, title, op, polyweave_seconds):
    """The goal lines under a two-set block: polyweave over clipper, and over shapely
    on the circles, where it must be the faster."""
    rows = dict((row["impl"].split(" ")[0], row["seconds"]) for row in block.rows if row["seconds"])
    mine = polyweave_seconds.get(op)
    goal, ops = POLYWEAVE_GOALS.get(title, (None, ()))
    if mine and rows.get("clipper.clip") and op in ops:
        ratio = mine / rows["clipper.clip"]
        block.footer.append("polyweave / clipper %.2f, goal <= %g: %s" % (ratio, goal, "met" if ratio <= goal else "not met"))
    if mine and title == "circles" and rows.get("shapely"):
        ratio = mine / rows["shapely"]
        block.footer.append("polyweave / shapely %.2f, goal < 1: %s" % (ratio, "met" if ratio < 1 else "not met"))
    if op == "and" and title == "stars" and polyweave_seconds.get("or") and mine:
        ratio = polyweave_seconds["or"] / mine
        block.footer.append("polyweave 'or' / polyweave 'and' %.2f, goal <= %g: %s"
                            % (ratio, POLYWEAVE_OR_OVER_AND, "met" if ratio <= POLYWEAVE_OR_OVER_AND else "not met"))


def bench_two_sets(title, poly_a, poly_b, mods, peers, show=True):
    polyweave_seconds = {}
    for op in ("or", "and", "xor", "not"):
        block = Block("%s: %s" % (title, op), workload="%s: %s" % (title, op),
                      size=W.vertex_count(poly_a) + W.vertex_count(poly_b))
        if mods.get("clipper"):
            block.run("clipper.clip '%s'" % op, lambda: mods["clipper"].clip(poly_a, poly_b, op, S), summary_flat)
        if peers:
            block.run("pyclipper Execute2 + walk", lambda: peers.pyclipper_clip(poly_a, poly_b, op, S), summary_rings)
            name = {"or": "union_all", "and": "intersection", "xor": "symmetric_difference", "not": "difference"}[op]
            block.run("shapely " + name, lambda: peers.shapely_clip(poly_a, poly_b, op), summary_rings)
        if mods.get("klayout"):
            name = {"or": "merged", "and": "&", "xor": "^", "not": "-"}[op]
            block.run("klayout Region " + name,
                      lambda: mods["klayout"].klayout_clip(poly_a, poly_b, op, S), summary_rings)
        if mods.get("polyweave"):
            both, select = poly_a + poly_b, two_set_operation(op, len(poly_a))
            block.run("polyweave.clip (%s)" % op, lambda: mods["polyweave"].clip(both, select, EPS), summary_flat)
            polyweave_seconds[op] = block.rows[-1]["seconds"]
            polyweave_goal_lines(block, title, op, polyweave_seconds)
        if show:
            print_block(block)


def two_set_operation(op, count_a):
    """polyweave's operation for a two-set operation on the polygons of set A
    (the first count_a) followed by those of set B."""
    def inside(depths):
        return any(depths[:count_a]), any(depths[count_a:])
    return {"or": lambda *d: any(d),
            "and": lambda *d: all(inside(d)),
            "xor": lambda *d: inside(d)[0] != inside(d)[1],
            "not": lambda *d: inside(d)[0] and not inside(d)[1]}[op]


def bench_offset(mods, peers, cells=(100, 100), show=True):
    shapes = W.small_shapes(*cells, seed=4)
    cases = [(0.3, "miter", 2.0), (0.3, "bevel", 2.0), (0.3, "round", 32.0), (-0.2, "miter", 2.0)]
    for distance, join, tol in cases:
        verb = "grow" if distance > 0 else "shrink"
        block = Block("offset: %s %s" % (verb, join), workload="offset: %s %s" % (verb, join),
                      size=W.vertex_count(shapes))
        if mods.get("clipper"):
            block.run("clipper.offset '%s'" % join,
                      lambda: mods["clipper"].offset(shapes, distance, join, tol, S), summary_flat)
        if peers:
            block.run("pyclipper Offset.Execute2", lambda: peers.pyclipper_offset(shapes, distance, join, tol, S),
                      summary_rings)
            block.run("shapely buffer %s + union" % peers.SHAPELY_JOIN[join],
                      lambda: peers.shapely_offset(shapes, distance, join, tol), summary_rings)
        if show:
            print_block(block)


def bench_polyweave(mods, peers, grid_block):
    if not mods.get("polyweave"):
        return
    grid_sizes = [(8, 5), (22, 14), (44, 28), (88, 56)]
    rect_count = lambda s: s[0] * (s[1] + 1) + (s[0] + 1) * s[1]  # noqa: E731
    star_sizes = [5, 10, 20, 40, 80]
    jobs = [("grid", grid_sizes, "union", rect_count, POLYWEAVE_GRID_LIMIT)]
    jobs += [("stacked", star_sizes, op, lambda n: n, POLYWEAVE_STARS_LIMIT)
             for op in ("union", "intersection", "xor")]
    for kind, sizes, op, count_of, limit in jobs:
        workload = "grid: union" if kind == "grid" else "N stars: %s" % op
        size, record, log = fit_polyweave(kind, sizes, op, count_of, limit, workload)
        what = "rects" if kind == "grid" else "stars"
        if size is None:
            block = Block("%s: %s" % (kind, op))
            block.add("polyweave.clip", None, 0, None, "failed")
            block.footer.append("polyweave %s tried: %s" % (what, "; ".join(log)))
            print_block(block)
            continue
        polygons = polyweave_input(kind, size)
        if kind == "grid":
            title = "grid: union (%s rects)" % "{:,}".format(len(polygons))
        else:
            title = "%d stars: %s" % (size, op)
        block = Block(title, workload=workload, size=record["size"])
        block.add("polyweave.clip", record["seconds"], record["runs"], record["summary"])
        block.footer.append("polyweave %s tried: %s" % (what, "; ".join(log)))
        cop = CLIPPER_OPS[op]
        if kind == "grid" and size == grid_sizes[-1] and grid_block is not None:
            # The same calls on the same input were measured in the first block.
            block.rows += grid_block.rows
            block.footer.append("(the other rows are those of the first grid block: same calls, same input)")
            print_block(block)
            continue
        bench_folded(block, polygons, cop, mods, peers)
        print_block(block)
        if kind == "stacked":
            # The smaller star counts polyweave ran, for the picture.
            for smaller in sizes[:sizes.index(size)]:
                stars = polyweave_input(kind, smaller)
                bench_folded(Block("", workload=workload, size=W.vertex_count(stars)), stars, cop, mods, peers)


def bench_folded(block, polygons, cop, mods, peers):
    """The rows of the two-set implementations for one N-polygon operation."""
    calls = "1 call" if cop == "or" else "%d calls" % (len(polygons) - 1)
    if mods.get("clipper"):
        block.run("clipper.clip '%s' (%s)" % (cop, calls),
                  lambda: clipper_reduce(mods["clipper"], polygons, cop), summary_flat)
    if peers:
        if cop == "or":
            block.run("pyclipper Execute2 (1 call)",
                      lambda: peers.pyclipper_clip(polygons, [], "or", S), summary_rings)
        else:
            block.run("pyclipper Execute2 (%s)" % calls,
                      lambda: peers.pyclipper_reduce(polygons, cop, S), summary_rings)
        name = {"or": "union_all", "and": "intersection_all", "xor": "symmetric_difference"}[cop]
        block.run("shapely %s" % name + ("" if cop != "xor" else " x%d" % (len(polygons) - 1)),
                  lambda: peers.shapely_reduce(polygons, cop), summary_rings)
    if mods.get("klayout"):
        name = {"or": "merged (1 call)", "and": "& (%s)" % calls, "xor": "^ (%s)" % calls}[cop]
        block.run("klayout Region " + name,
                  lambda: mods["klayout"].klayout_reduce(polygons, cop, S), summary_rings)


def two_circles(vertices):
    return [W.circle(0.0, 0.0, 400.0, vertices)], [W.circle(250.0, 60.0, 400.0, vertices)]


def bench_smaller_sizes(mods, peers):
    """The workloads of the two-set implementations again at smaller sizes, recorded
    for the picture and not printed.  Fewer stars are scattered over a smaller square,
    so that they overlap as densely as the 1,000."""
    for cells in SMALLER_GRIDS:
        bench_grid(mods, peers, cells, show=False)
    for count in SMALLER_STAR_SETS:
        extent = 300.0 * math.sqrt(count / 1000.0)
        bench_two_sets("stars", W.random_stars(count, seed=2, extent=extent),
                       W.random_stars(count, seed=3, extent=extent), mods, peers, show=False)
    for vertices in SMALLER_CIRCLES:
        bench_two_sets("circles", *two_circles(vertices), mods, peers, show=False)
    for cells in SMALLER_SHAPE_GRIDS:
        bench_offset(mods, peers, cells, show=False)


# ------------------------------------------------------------------ where the time goes

def library_timer():
    """Builds bench/library_time.cpp once (into build/bench-tools); None when no
    compiler or no polyclipping is at hand."""
    source = os.path.join(HERE, "library_time.cpp")
    binary = os.path.join(ROOT, "build", "bench-tools", "library_time")
    if os.path.exists(binary) and os.path.getmtime(binary) >= os.path.getmtime(source):
        return binary
    if not shutil.which("g++") or not shutil.which("pkg-config"):
        return None
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "polyclipping"],
                           capture_output=True, text=True)
    if flags.returncode != 0:
        return None
    os.makedirs(os.path.dirname(binary), exist_ok=True)
    built = subprocess.run(["g++", "-O2", "-std=c++17", source, "-o", binary] + flags.stdout.split(),
                           capture_output=True, text=True)
    return binary if built.returncode == 0 else None


def library_seconds(int_paths):
    """Median time of Clipper 6 AddPaths + Execute (union into a PolyTree) in C++."""
    binary = library_timer()
    if binary is None:
        return None, "no C++ compiler or polyclipping: pure library time not measured"
    with tempfile.NamedTemporaryFile(suffix=".paths", delete=False) as f:
        f.write(struct.pack("<q", len(int_paths)))
        for path in int_paths:
            f.write(struct.pack("<q", len(path)))
            f.write(struct.pack("<%dq" % (2 * len(path)), *[c for p in path for c in p]))
        name = f.name
    try:
        done = subprocess.run([binary, name, "5"], capture_output=True, text=True, timeout=60)
    finally:
        os.unlink(name)
    if done.returncode != 0:
        return None, "library_time failed: " + done.stderr.strip()
    seconds, outers, holes = done.stdout.split()
    return float(seconds), "tree: %s outer, %s holes" % (outers, holes)


def read_only(clipper, polygons):
    """clip() reads the whole first set before it reads the second; a second set
    whose first polygon is not a sequence stops the call right there, so this
    times parsing and reading `polygons` into integer paths, and nothing else."""
    try:
        clipper.clip(polygons, [5], "or", S)
    except TypeError:
        pass


def grid_split(mods, peers, grid, result, block):
    clipper = mods.get("clipper")
    if not clipper or result is None or not block.rows or block.rows[0]["seconds"] is None:
        return
    total = block.rows[0]["seconds"]
    print("Where clipper.clip's time goes on the grid union (%s input vertices, %s output vertices)"
          % ("{:,}".format(W.vertex_count(grid)), "{:,}".format(W.vertex_count(result))))
    reading, _, _ = measure(lambda: read_only(clipper, grid))
    int_paths = peers.to_int_paths(grid, S) if peers else [[(int(x * S), int(y * S)) for x, y in p] for p in grid]
    library, detail = library_seconds(int_paths)
    # Building the result tuples is not separable from outside; reading the same
    # number of vertices back in is used as its estimate (both walk every
    # vertex once and touch the same kind of Python objects).
    building, _, _ = measure(lambda: read_only(clipper, result))
    rows = [("reading the rectangles into integer paths", reading,
             "measured: clip(grid, [5], 'or') stops after reading grid")]
    if library is not None:
        rows.append(("Clipper 6 AddPaths + Execute into a PolyTree", library,
                     "measured in C++ on the same integer paths (%s)" % detail))
    rows.append(("building the result tuples", building,
                 "estimate: reading the result's vertices back in"))
    rest = total - sum(r[1] for r in rows)
    if library is not None:
        rows.append(("tree flattening and hole joining", rest, "the remainder"))
    else:
        rows.append(("library call + flattening and hole joining", rest, "the remainder (" + detail + ")"))
    print("  %-48s %10s %6s" % ("total (median of the table above)", format_time(total), "100%"))
    for name, seconds, how in rows:
        print("  %-48s %10s %5.0f%%  %s" % (name, format_time(seconds), 100.0 * seconds / total, how))
    if peers:
        pc, _, _ = measure(lambda: peers.pyclipper_tree(int_paths, [], "or"))
        print("  for comparison: pyclipper AddPaths + Execute2 on ready integer paths, no walk: %s"
              % format_time(pc))
        print("  (its own conversions into the library and into PyPolyNode objects included)")
    print()


def grid_core_timer():
    """bench/grid_core.cpp with the core's sources; None without a compiler."""
    import native
    return native.built_tool("grid_core", native.polyweave_core_sources(),
                             glob.glob(os.path.join(ROOT, "src", "polyweave", "*.hpp")))


def grid_core_phases(grid):
    """The core's phases on the grid in C++ with a union oracle (median of 5 runs):
    a list of (phase, seconds), the total and the number of questions; None when the
    tool cannot be built or fails."""
    binary = grid_core_timer()
    if binary is None:
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("%r\n%d\n" % (EPS, len(grid)))
        for p in grid:
            f.write("%d %s\n" % (len(p), " ".join("%r %r" % (x, y) for x, y in p)))
        name = f.name
    try:
        done = subprocess.run([binary, name, "5"], capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(name)
    if done.returncode != 0:
        return None
    rows = [line.split("\t") for line in done.stdout.strip().splitlines()]
    phases = [(name, float(value)) for name, value in rows if name not in ("total", "questions")]
    values = dict(rows)
    return phases, float(values["total"]), int(values["questions"])


def replay_seconds(operation, questions, count):
    """Time spent inside `operation` when it is called with the recorded questions,
    each as polygon_count positional ints, as the module calls it (the interpreter's
    packing of the arguments included); the tuples are built outside the timer."""
    clock = time.perf_counter
    base = [0] * count
    spent = 0.0
    for nonzero in questions:
        args = list(base)
        for i, v in nonzero:
            args[i] = v
        args = tuple(args)
        start = clock()
        operation(*args)
        spent += clock() - start
    return spent


def replayed_answers_module():
    """bench/replayed_answers.cpp built as an extension module into build/bench-tools
    (again only when the source is newer) and imported; None without a compiler."""
    import importlib.util
    import sysconfig
    source = os.path.join(HERE, "replayed_answers.cpp")
    binary = os.path.join(ROOT, "build", "bench-tools", "replayed_answers" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
        if not shutil.which("g++"):
            return None
        os.makedirs(os.path.dirname(binary), exist_ok=True)
        built = subprocess.run(["g++", "-O2", "-std=c++17", "-shared", "-fPIC",
                                "-I" + sysconfig.get_paths()["include"], source, "-o", binary],
                               capture_output=True, text=True)
        if built.returncode != 0:
            return None
    spec = importlib.util.spec_from_file_location("replayed_answers", binary)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def polyweave_grid_split(mods, grid, block, rounds=5):
    """Where polyweave's time goes on the grid union, against clipper's whole call:
    the caller's `operation`, the argument tuples handed to it, and the core. The
    core (with the argument tuples) is timed on a call whose operation answers the
    same questions from a list, in C, at next to no cost; the operation's share is
    what the Python operation adds to that. Each round times the calls in turn, so
    that a change in the machine's load falls on all of them; the medians over the
    rounds are shown."""
    polyweave, clipper = mods.get("polyweave"), mods.get("clipper")
    if not polyweave or not clipper:
        return
    operation = POLYWEAVE_OPS["union"]
    questions, answers = [], []

    def recording(*d):
        questions.append([(i, v) for i, v in enumerate(d) if v])
        answers.append(operation(*d))
        return answers[-1]

    expected = polyweave.clip(grid, recording, EPS)
    replayed = replayed_answers_module()

    def timed(fn):
        gc.collect()
        start = time.perf_counter()
        fn()
        return time.perf_counter() - start

    rows = {"whole": [], "free": [], "replay": [], "clipper": []}
    for _ in range(rounds):
        rows["whole"].append(timed(lambda: polyweave.clip(grid, operation, EPS)))
        if replayed is not None:
            free = replayed.Answers(answers)
            rows["free"].append(timed(lambda: polyweave.clip(grid, free, EPS)))
        gc.collect()
        rows["replay"].append(replay_seconds(operation, questions, len(grid)))
        rows["clipper"].append(timed(lambda: clipper.clip(grid, [], "or", S)))
    if replayed is not None and polyweave.clip(grid, replayed.Answers(answers), EPS) != expected:
        print("  (the replayed answers gave another result: the split below is not valid)")
    whole, replay, clip_time = (statistics.median(rows[k]) for k in ("whole", "replay", "clipper"))
    # The module keeps the last question's tuple while nothing else holds it and
    # rewrites only the depths that differ from the last question.
    rewritten, last = 0, {}
    for nonzero in questions:
        now = dict(nonzero)
        rewritten += sum(1 for i in set(last) | set(now) if last.get(i, 0) != now.get(i, 0))
        last = now
    print("Where polyweave.clip's time goes on the grid union (operation: lambda *d: any(d), eps %g;"
          " medians of %d rounds)" % (EPS, rounds))
    print("  %-52s %10s %6s" % ("whole call", format_time(whole), "100%"))
    if rows["free"]:
        core = statistics.median(rows["free"])
        ratios = [f / c for f, c in zip(rows["free"], rows["clipper"])]
        print("  %-52s %10s %5.0f%%  measured: the same call, its %s answers given back by a C callable"
              % ("core and argument tuples", format_time(core), 100.0 * core / whole,
                 "{:,}".format(len(answers))))
        print("  %-52s %10s %5.0f%%  the rest of the call (replaying the questions through it alone: %s)"
              % ("inside operation", format_time(whole - core), 100.0 * (whole - core) / whole,
                 format_time(replay)))
    else:
        core = whole - replay
        ratios = [(w - r) / c for w, r, c in zip(rows["whole"], rows["replay"], rows["clipper"])]
        print("  %-52s %10s %5.0f%%  measured: the %s questions replayed, packing of *d included"
              % ("inside operation", format_time(replay), 100.0 * replay / whole, "{:,}".format(len(questions))))
        print("  %-52s %10s %5.0f%%  the rest of the call" % ("core and argument tuples", format_time(core),
                                                               100.0 * core / whole))
    print("  argument tuples: %s items rewritten in one reused tuple, against %s items in a tuple per question"
          % ("{:,}".format(rewritten), "{:,}".format(len(questions) * len(grid))))
    phases = grid_core_phases(grid)
    if phases is not None:
        steps, total, asked = phases
        print("  the core in C++ (bench/grid_core.cpp, a C++ union oracle, %s questions): %s"
              % ("{:,}".format(asked), format_time(total)))
        print("    " + ", ".join("%s %s" % (name, format_time(seconds)) for name, seconds in steps))
        print("  reading, argument tuples and result tuples (the call's core less its C++ time): %s (%.0f%% of the call)"
              % (format_time(core - total), 100.0 * (core - total) / whole))
    ratio = statistics.median(ratios)
    print("  core / clipper.clip's whole call (%s): %.2f (rounds %.2f .. %.2f), goal <= 3: %s"
          % (format_time(clip_time), ratio, min(ratios), max(ratios), "met" if ratio <= 3 else "not met"))
    print()


# ------------------------------------------------------------------ main

def import_modules():
    mods, notes = {}, []
    for name in ("clipper", "polyweave"):
        try:
            mods[name] = __import__(name)
        except ImportError as exc:
            notes.append("%s not importable (%s): its rows are left out" % (name, exc))
    try:
        import peers
    except ImportError as exc:
        peers = None
        notes.append("pyclipper/shapely not importable (%s): peer rows are left out" % exc)
    try:
        import peers_klayout as kl
    except ImportError:
        kl = None
        notes.append("klayout not installed (optional: pip install klayout): its rows are left out")
    mods["klayout"] = kl
    return mods, peers, notes


def describe_machine(peers):
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    parts = ["Python %s" % platform.python_version(), cpu]
    if peers:
        import pyclipper
        import shapely
        parts.append("pyclipper %s" % getattr(pyclipper, "__version__", "?"))
        parts.append("shapely %s (GEOS %s)" % (shapely.__version__, shapely.geos_version_string))
    try:
        import klayout
        parts.append("klayout %s" % klayout.__version__)
    except (ImportError, AttributeError):
        pass
    return ", ".join(parts)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--worker":
        worker(json.loads(sys.argv[2]))
        return 0
    started = time.perf_counter()
    mods, peers, notes = import_modules()
    print(HEADER.format(scale=S, eps=EPS, glimit=POLYWEAVE_GRID_LIMIT, slimit=POLYWEAVE_STARS_LIMIT))
    print("Machine: " + describe_machine(peers))
    for note in notes:
        print("Note: " + note)
    print()
    print_table_head()
    grid, result, block = bench_grid(mods, peers)
    bench_two_sets("stars", W.random_stars(1000, seed=2), W.random_stars(1000, seed=3), mods, peers)
    bench_two_sets("circles", *two_circles(100000), mods, peers)
    bench_offset(mods, peers)
    bench_keyhole(mods, peers, measure, summary_flat, format_time, S, peers.to_int_paths if peers else None)
    bench_polyweave(mods, peers, block)
    print("Timing the smaller sizes of each workload (for the picture) ...\n")
    sys.stdout.flush()
    bench_smaller_sizes(mods, peers)
    import retries  # noqa: E402  (finer attempts of polyweave at eps 1e-3)
    retries.report()
    grid_split(mods, peers, grid, result, block)
    polyweave_grid_split(mods, grid, block)
    if peers:
        stars_a, stars_b = W.random_stars(1000, seed=2), W.random_stars(1000, seed=3)
        circle_a, circle_b = two_circles(100000)
        shapes = W.small_shapes(100, 100, seed=4)
        keyholes = keyhole_input(mods["clipper"], 50, S) if mods.get("clipper") else []
        # The library's own tree on the keyhole re-merge takes about a minute: not run.
        tree_split(ROOT, [("grid union", 0, 1, 0.0, 0, 2.0, 0.25, grid, [], True),
                          ("stars or", 0, 1, 0.0, 0, 2.0, 0.25, stars_a, stars_b, True),
                          ("stars xor", 0, 3, 0.0, 0, 2.0, 0.25, stars_a, stars_b, True),
                          ("circles or", 0, 1, 0.0, 0, 2.0, 0.25, circle_a, circle_b, True),
                          ("offset grow miter", 1, 0, 0.3 * S, 2, 2.0, 0.25, shapes, [], True),
                          ("offset shrink miter", 1, 0, -0.2 * S, 2, 2.0, 0.25, shapes, [], True),
                          ("keyhole 2,500 re-merge", 0, 1, 0.0, 0, 2.0, 0.25, keyholes, [], False)],
                   S, peers.to_int_paths, format_time)
    if "--no-arrays" not in sys.argv:
        import arrays
        arrays.bench_arrays(mods, peers, Block, print_block)
    if mods.get("polyweave"):
        import cliffs
        cliffs.bench_cliffs(format_time)
    results.save(RESULTS)
    print("%d measurements written to %s; bench/plot.py draws them into out/bench.svg"
          % (len(results.MEASUREMENTS), os.path.relpath(RESULTS, ROOT)))
    import layer  # noqa: E402  (the tiled layer workload, bench/layer.py)
    layer.main()
    print("Whole run: %.0f s" % (time.perf_counter() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
