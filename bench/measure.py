"""Timing and result summaries shared by the benchmark and its worker."""

import gc
import statistics
import time


def measure(fn, budget=1.5, single_above=4.0):
    """Median wall time of fn() over a few runs, and the last result.

    Up to five runs; three once they add up to more than `budget` seconds, and
    a single one when the first takes more than `single_above` seconds -- the
    whole benchmark must stay within a few minutes.  A garbage collection before each run keeps one
    run's garbage from being billed to the next."""
    times = []
    result = None
    while True:
        gc.collect()
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
        n = len(times)
        if times[0] > single_above or n >= 5 or (n >= 3 and sum(times) > budget):
            break
    return statistics.median(times), len(times), result


def shoelace(ring):
    """Signed area, positive counter-clockwise; a slit run through in both
    directions adds nothing, so a hole-joined polygon gives outer minus holes."""
    s = 0.0
    x0, y0 = ring[-1]
    for x1, y1 in ring:
        s += x0 * y1 - x1 * y0
        x0, y0 = x1, y1
    return 0.5 * s


def summary_flat(result):
    """(polygons, vertices, area) of a hole-joined result (tuple, () or None)."""
    if not result:
        return 0, 0, 0.0
    return len(result), sum(len(p) for p in result), sum(shoelace(p) for p in result)


def summary_rings(result):
    """(polygons, vertices, area) of an outer-plus-holes ring result."""
    area = 0.0
    for rings in result:
        area += abs(shoelace(rings[0])) - sum(abs(shoelace(h)) for h in rings[1:])
    return len(result), sum(len(r) for rings in result for r in rings), area
