"""numpy variants of the workloads: the same polygons as (n, 2) float64 arrays.

For every workload the module is timed with lists of tuples and with arrays; the
reading alone is split out (best of several runs: it takes milliseconds, and the
machine may be shared); polyweave's ring building, which follows the reading, is
timed on its own in C++; the whole clipper.clip call on the circles is split into its
phases; on the circles shapely is given the same arrays; and clipper (and polyweave)
calls run in 4 threads at once against one thread."""

import gc
import glob
import os
import struct
import subprocess
import tempfile
import threading
import time

import numpy as np

import native
import workloads as W
from measure import summary_flat, summary_rings

S = W.SCALE
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
READ_GOAL = 3.0  # numpy reading at least this many times faster than lists of tuples
CALL_GOAL = 1.3  # the whole clipper.clip on the circles, numpy against lists


def best_of(*fns, runs=15):
    """The shortest wall time of each of fns over `runs` rounds, a round running each once
    in turn, so that a busy moment of a shared machine falls on all of them alike. The
    collector is off meanwhile: a collection between runs would walk the lists and tuples
    of a polygon set (it tracks them) but not the inside of arrays, and so warm the
    caches for one input kind and not the other."""
    gc.collect()
    gc.disable()
    best = [None] * len(fns)
    try:
        for _ in range(runs):
            for k, fn in enumerate(fns):
                start = time.perf_counter()
                fn()
                t = time.perf_counter() - start
                best[k] = t if best[k] is None else min(best[k], t)
    finally:
        gc.enable()
    return best[0] if len(fns) == 1 else best


def as_arrays(polygons):
    return [np.array(p, dtype=np.float64) for p in polygons]


class ThroughItems(np.ndarray):
    """Arrays read through their items, as every array was read before: subclasses
    of ndarray still take that path."""


def through_items(arrays):
    return [a.view(ThroughItems) for a in arrays]


def read_only(clipper, polygons):
    """clip() reads the whole first set before the second; a second set whose first
    polygon is not a sequence stops the call there: this times the reading only."""
    try:
        clipper.clip(polygons, [5], "or", S)
    except TypeError:
        pass


def offset_read_only(clipper, polygons):
    """offset() reads its polygons in order: a last one that is not a sequence stops the
    call after all the others are read."""
    try:
        clipper.offset(polygons + [5], 0.3, "miter", 2.0, S)
    except TypeError:
        pass


def polyweave_read_only(polyweave, polygons):
    """polyweave reads the polygons from the last down into its input log and builds the
    rings from the log only once all are read; a first polygon that is not a sequence
    stops the call after all the others are read: this times the reading only."""
    try:
        polyweave.clip([5] + polygons, any, 1e-9)
    except TypeError:
        pass


def ring_timer():
    """bench/ring_time.cpp with polyweave's core sources; None without a compiler."""
    return native.built_tool("ring_time", native.polyweave_core_sources(),
                             glob.glob(os.path.join(ROOT, "src", "polyweave", "*.hpp")))


def ring_building_seconds(sets, eps):
    """{name: best seconds} of polyweave's ring building alone for each polygon set, or
    None without a compiler."""
    binary = ring_timer()
    if binary is None:
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".cases", delete=False) as f:
        f.write("%d\n" % len(sets))
        for name, polygons in sets.items():
            f.write("%s %r %d\n" % (name, eps, len(polygons)))
            for p in polygons:
                f.write("%d %s\n" % (len(p), " ".join("%r %r" % (float(x), float(y)) for x, y in p)))
        file_name = f.name
    try:
        done = subprocess.run([binary, file_name], capture_output=True, text=True, timeout=600)
    finally:
        os.unlink(file_name)
    if done.returncode != 0:
        return None
    times = {}
    for line in done.stdout.split("\n"):
        if line:
            name, seconds, _ = line.split()
            times[name] = float(seconds)
    return times


def goal_mark(ratio, goal):
    return "goal >= %.1fx %s" % (goal, "met" if ratio >= goal else "MISSED")


def reading_split(clipper, polyweave, read_sets, arrays_of):
    """The reading alone, lists of tuples against numpy arrays (and against arrays read
    through their items), for both modules and every workload; for polyweave the ring
    building that follows the reading, timed on its own."""
    print("Reading only, best of 40 runs taken in turns (a polygon that is not a sequence stops the "
          "call after all the others are read)")
    readers = [("clipper", lambda p: read_only(clipper, p))]
    if polyweave:
        readers.append(("polyweave", lambda p: polyweave_read_only(polyweave, p)))
    rings = ring_building_seconds(read_sets, 1e-9) if polyweave else None
    for module, read in readers:
        for name, a in read_sets.items():
            one_read = read
            if module == "clipper" and name == "shapes":
                one_read = lambda p: offset_read_only(clipper, p)  # noqa: E731
            na = arrays_of[name]
            items_na = through_items(na)
            lists, fast = best_of(lambda: one_read(a), lambda: one_read(na), runs=40)
            items = best_of(lambda: one_read(items_na), runs=3)
            ratio = lists / fast
            print("  %-9s %-7s lists %9.3f ms   numpy %9.3f ms   %5.2fx  %-19s numpy through items %9.3f ms"
                  % (module, name, lists * 1e3, fast * 1e3, ratio, goal_mark(ratio, READ_GOAL), items * 1e3))
    if polyweave:
        if rings is None:
            print("  polyweave ring building: no C++ compiler, not measured")
        else:
            print("  polyweave ring building from the input log (C++, eps 1e-9, after the reading, with the "
                  "interpreter lock released; the same for lists and arrays):")
            print("   " + "   ".join("%s %.3f ms" % (name, rings[name] * 1e3) for name in read_sets if name in rings))
    print()


def phase_timer():
    """bench/call_phases.cpp with the clipper module's native sources; None without a
    compiler or the library."""
    sources = [os.path.join(ROOT, "src", "clipper", name + ".cpp")
               for name in ("contour_tree", "flatten", "outline", "library_calls")]
    return native.built_tool("call_phases", sources, glob.glob(os.path.join(ROOT, "src", "clipper", "*.hpp")),
                             libraries=True)


CLIP_TYPES = {"and": 0, "or": 1, "xor": 2, "not": 3}  # the library's ClipType numbers


def phase_seconds(int_a, int_b, op):
    """(library call, contour tree, flattening) of clipper.clip's native part, each the
    shortest of 7 runs in C++ on the same integer paths as the module's; None when
    bench/call_phases.cpp cannot be built."""
    binary = phase_timer()
    if binary is None:
        return None
    with tempfile.NamedTemporaryFile(suffix=".paths", delete=False) as f:
        f.write(struct.pack("<q", CLIP_TYPES[op]))
        for paths in (int_a, int_b):
            f.write(struct.pack("<q", len(paths)))
            for path in paths:
                f.write(struct.pack("<q", len(path)))
                f.write(struct.pack("<%dq" % (2 * len(path)), *[c for p in path for c in p]))
        file_name = f.name
    try:
        done = subprocess.run([binary, file_name, "7"], capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(file_name)
    if done.returncode != 0:
        return None
    return tuple(map(float, done.stdout.split()))


def circles_split(clipper, peers, circle_a, circle_b, circle_arrays):
    """Where the whole clipper.clip call on the two 100k-vertex circles goes, with lists
    of tuples and with numpy arrays: only the reading differs between the two."""
    print("The whole clipper.clip on the two 100,000-vertex circles (best of 15, lists and arrays in "
          "turns) and its phases")
    na, nb = circle_arrays
    int_a = peers.to_int_paths(circle_a, S) if peers else None
    int_b = peers.to_int_paths(circle_b, S) if peers else None
    print("  %-4s %-6s %10s %10s %10s %10s %10s %10s" % ("op", "input", "total", "reading", "library",
                                                       "tree", "flatten", "tuples"))
    for op in ["or", "and", "xor", "not"]:
        phases = phase_seconds(int_a, int_b, op) if peers else None
        totals, readings = {}, {}
        totals["lists"], totals["numpy"] = best_of(lambda: clipper.clip(circle_a, circle_b, op, S),
                                                   lambda: clipper.clip(na, nb, op, S), runs=15)
        readings["lists"], readings["numpy"] = best_of(lambda: read_both(clipper, circle_a, circle_b, op),
                                                       lambda: read_both(clipper, na, nb, op), runs=15)
        for label in ("lists", "numpy"):
            if phases:
                tuples = totals[label] - readings[label] - sum(phases)
                cells = [ms(p) for p in phases] + [ms(tuples)]
            else:
                cells = ["-"] * 4
            print("  %-4s %-6s %10s %10s %10s %10s %10s %10s"
                  % tuple([op, label, ms(totals[label]), ms(readings[label])] + cells))
        ratio = totals["lists"] / totals["numpy"]
        bound = totals["lists"] / (totals["lists"] - readings["lists"])
        print("       numpy %.2fx faster than lists (%s); even with a reading that took no time: at most %.2fx"
              % (ratio, goal_mark(ratio, CALL_GOAL), bound))
    print("  reading: clip(a, b + [5], op) stops once both sets are read; library (the flat list of")
    print("  contours), tree and flatten (hole joining): measured in C++ on the same integer paths")
    print("  (bench/call_phases.cpp); tuples: the remainder, which is the building of the result tuples")
    print()


def ms(seconds):
    return "-" if seconds is None else "%.2f ms" % (seconds * 1e3)


def read_both(clipper, a, b, op):
    """clip() reads the first set, then the second: a last polygon of the second set
    that is not a sequence stops the call once both are read."""
    try:
        clipper.clip(a, b + [5], op, S)
    except TypeError:
        pass


def shapely_from_arrays(shapely, peers, a, b, op):
    """shapely end to end from the same arrays: one polygon per array, the sets
    united, the operation, the rings unpacked into tuples like the other rows."""
    pa = shapely.polygons(a) if len(a) > 1 else [shapely.polygons(a[0])]
    pb = shapely.polygons(b) if len(b) > 1 else [shapely.polygons(b[0])]
    if len(a) > 1 or len(b) > 1:
        ua, ub = shapely.union_all(pa), shapely.union_all(pb)
    else:
        ua, ub = pa[0], pb[0]
    binary = {"or": shapely.union, "and": shapely.intersection, "xor": shapely.symmetric_difference,
              "not": shapely.difference}[op]
    return peers.shapely_to_rings(binary(ua, ub))


def throughput(call, threads, calls_each):
    """Calls per second with `threads` threads each making `calls_each` calls."""
    barrier = threading.Barrier(threads + 1)

    def work():
        barrier.wait()
        for _ in range(calls_each):
            call()

    pool = [threading.Thread(target=work) for _ in range(threads)]
    for t in pool:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    return threads * calls_each / (time.perf_counter() - start)


def bench_arrays(mods, peers, Block, print_block):
    clipper, polyweave = mods.get("clipper"), mods.get("polyweave")
    if not clipper:
        return
    print("numpy input: the same polygons as (n, 2) float64 arrays")
    print()
    stars_a, stars_b = W.random_stars(1000, seed=2), W.random_stars(1000, seed=3)
    circle_a = [W.circle(0.0, 0.0, 400.0, 100000)]
    circle_b = [W.circle(250.0, 60.0, 400.0, 100000)]
    grid = W.mesh_grid(88, 56, seed=1)
    shapes = W.small_shapes(100, 100, seed=4)
    sets = {"grid": (grid, []), "stars": (stars_a, stars_b), "circles": (circle_a, circle_b)}
    arrays = {name: (as_arrays(a), as_arrays(b)) for name, (a, b) in sets.items()}

    read_sets = dict((name, a) for name, (a, _) in sets.items())
    read_sets["shapes"] = shapes
    arrays_of = dict((name, arrays[name][0]) for name in sets)
    arrays_of["shapes"] = as_arrays(shapes)
    reading_split(clipper, polyweave, read_sets, arrays_of)
    circles_split(clipper, peers, circle_a, circle_b, arrays["circles"])

    for name, (a, b) in sets.items():
        ops = ["or"] if name == "grid" else ["or", "and", "xor", "not"]
        na, nb = arrays[name]
        for op in ops:
            block = Block("%s numpy: %s" % (name, op))
            lists = block.run("clipper.clip '%s' lists" % op, lambda: clipper.clip(a, b, op, S), summary_flat)
            block.run("clipper.clip '%s' numpy" % op, lambda: clipper.clip(na, nb, op, S), summary_flat)
            if name == "circles":
                block.run("clipper.clip '%s' numpy through items" % op,
                          lambda: clipper.clip(through_items(na), through_items(nb), op, S), summary_flat)
            if lists is not None and block.rows[1]["seconds"]:
                block.footer.append("numpy %.2fx faster than lists" % (block.rows[0]["seconds"] /
                                                                     block.rows[1]["seconds"]))
            if peers and name == "circles":
                import shapely
                block.run("shapely from the same arrays",
                          lambda: shapely_from_arrays(shapely, peers, na, nb, op), summary_rings)
            print_block(block)

    shape_arrays = as_arrays(shapes)
    for distance, join, tol in [(0.3, "miter", 2.0), (0.3, "bevel", 2.0), (0.3, "round", 32.0), (-0.2, "miter", 2.0)]:
        block = Block("offset numpy: %s %s" % ("grow" if distance > 0 else "shrink", join))
        block.run("clipper.offset lists", lambda: clipper.offset(shapes, distance, join, tol, S), summary_flat)
        block.run("clipper.offset numpy", lambda: clipper.offset(shape_arrays, distance, join, tol, S),
                  summary_flat)
        print_block(block)

    if polyweave:
        for title, polygons, op in [("40 stars: union", W.stacked_stars(40, seed=7), lambda *d: any(d)),
                                    ("grid 22 x 14: union", W.mesh_grid(22, 14, seed=1), lambda *d: any(d))]:
            block = Block("polyweave numpy, %s" % title)
            na = as_arrays(polygons)
            block.run("polyweave.clip lists", lambda: polyweave.clip(polygons, op, 1e-9), summary_flat)
            block.run("polyweave.clip numpy", lambda: polyweave.clip(na, op, 1e-9), summary_flat)
            print_block(block)

    load = os.getloadavg()
    print("Threads: calls per second with 4 threads against 1 (load average %.1f %.1f %.1f, %d CPUs)"
          % (load + (os.cpu_count() or 0,)))
    cases = [("clipper.clip 'xor' stars, lists", lambda: clipper.clip(stars_a, stars_b, "xor", S), 6),
             ("clipper.clip 'xor' stars, numpy",
              lambda: clipper.clip(arrays["stars"][0], arrays["stars"][1], "xor", S), 6)]
    if polyweave:
        stacked = W.stacked_stars(20, seed=7)
        cases.append(("polyweave.clip 20 stars union, lists",
                      lambda: polyweave.clip(stacked, lambda *d: any(d), 1e-9), 3))
        grid_small = W.mesh_grid(22, 14, seed=1)
        cases.append(("polyweave.clip grid 22 x 14 union, lists",
                      lambda: polyweave.clip(grid_small, max, 1e-9), 3))
    for name, call, calls_each in cases:
        call()
        one = throughput(call, 1, calls_each * 2)
        four = throughput(call, 4, calls_each)
        print("  %-44s 1 thread %7.2f/s   4 threads %7.2f/s   %.2fx" % (name, one, four, four / one))
    print()
