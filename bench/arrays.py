"""numpy variants of the workloads: the same polygons as (n, 2) float64 arrays.

For every workload the module is timed with lists of tuples and with arrays; the
reading alone is split out; on the circles shapely is given the same arrays; and
clipper (and polyweave) calls run in 4 threads at once against one thread."""

import os
import threading
import time

import numpy as np

import workloads as W
from measure import measure, summary_flat, summary_rings

S = W.SCALE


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
    """polyweave reads the polygons from the last down and builds each one's ring as it is
    read; a first polygon that is not a sequence stops the call after all the others,
    before the overlay: this times the reading and the ring building."""
    try:
        polyweave.clip([5] + polygons, any, 1e-9)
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

    split = Block("reading only (a polygon that is not a sequence stops the call after the others)")
    readers = [("clipper", lambda p: read_only(clipper, p))]
    if polyweave:
        readers.append(("polyweave", lambda p: polyweave_read_only(polyweave, p)))
    read_sets = dict((name, a) for name, (a, _) in sets.items())
    read_sets["shapes"] = shapes
    for module, read in readers:
        for name, a in read_sets.items():
            if module == "clipper" and name == "shapes":
                one_read = lambda p: offset_read_only(clipper, p)  # noqa: E731
            else:
                one_read = read
            na = arrays[name][0] if name in arrays else as_arrays(a)
            lists, _, _ = measure(lambda: one_read(a))
            fast, _, _ = measure(lambda: one_read(na))
            items, _, _ = measure(lambda: one_read(through_items(na)))
            label = "%s %s" % (module, name)
            split.add("%s lists of tuples" % label, lists, 5, None)
            split.add("%s numpy arrays" % label, fast, 5, None, "%.1fx faster than lists" % (lists / fast))
            split.add("%s numpy through items" % label, items, 5, None, "%.1fx slower than arrays" % (items / fast))
    print_block(split)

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
