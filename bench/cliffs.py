"""The cliffs workload: input families of modest size on which polyweave's cost
used to explode, each run on a series of sizes with the growth between them.

Every family is a union (operation `any`), built from a seed, and run in a
child process of its own (a size that runs away is abandoned, not waited for),
which reports its median time and its peak resident memory.  The slope is the
exponent of the growth from one size to the next, log(t2 / t1) / log(n2 / n1);
where the result grows linearly with the size it should stay near 1.
"""

import json
import math
import os
import random
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from measure import measure, summary_flat  # noqa: E402

TIMEOUT = 30.0     # seconds for one child
TIME_GOAL = 2.0    # seconds for the largest size of each family
MEMORY_GOAL = 1024  # MB of peak resident memory for it
SLOPE_GOAL = 1.3


def fan(triangles, seed=11):
    """Thin triangles that all share the vertex (0, 0), their far sides spread
    over a few degrees so that neighbours overlap."""
    rng = random.Random(seed)
    out = []
    for k in range(triangles):
        a = 0.2 * k / triangles + rng.uniform(0, 1e-4)
        w = rng.uniform(2e-4, 6e-4)
        r = rng.uniform(90.0, 110.0)
        out.append([(0.0, 0.0), (r * math.cos(a), r * math.sin(a)),
                    (r * math.cos(a + w), r * math.sin(a + w))])
    return out


def slivers(count, seed=12):
    """Long thin quadrilaterals side by side, each at its own tiny angle, so that
    all of them are active at once and every pair is nearly parallel; none
    touches another."""
    rng = random.Random(seed)
    out = []
    for k in range(count):
        y0 = 0.1 * k
        x0 = rng.uniform(0.0, 1.0)
        x1 = x0 + rng.uniform(99.0, 100.0)
        rise = rng.uniform(-1e-4, 1e-4)
        width = rng.uniform(0.03, 0.05)
        out.append([(x0, y0), (x1, y0 + rise), (x1, y0 + rise + width), (x0, y0 + width)])
    return out


def collinear_rows(count, seed=13, heights=False):
    """Overlapping rectangles whose bottoms all lie on the line y = 0; all of the
    same height, or each of its own (`heights`)."""
    rng = random.Random(seed)
    out = []
    for k in range(count):
        x0 = float(k)
        x1 = x0 + rng.uniform(50.0, 400.0)
        h = rng.uniform(1.0, 10.0) if heights else 5.0
        out.append([(x0, 0.0), (x1, 0.0), (x1, h), (x0, h)])
    return out


def jittered_squares(count, seed=14, eps=1e-3):
    """Copies of one unit square, each corner moved by up to eps."""
    rng = random.Random(seed)
    j = lambda: rng.uniform(-eps, eps)  # noqa: E731
    return [[(0 + j(), 0 + j()), (1 + j(), 0 + j()), (1 + j(), 1 + j()), (0 + j(), 1 + j())]
            for _ in range(count)]


def identical_squares(count):
    return [[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)] for _ in range(count)]


def combs(teeth, seed=15):
    """A comb of `teeth` thin vertical teeth on a spine, crossed by one bar
    through every tooth."""
    rng = random.Random(seed)
    comb = [(0.0, 0.0)]
    x = 0.0
    for _ in range(teeth):
        x += rng.uniform(0.5, 1.0)
        t = rng.uniform(0.1, 0.3)
        comb += [(x, 0.0), (x, 10.0), (x + t, 10.0), (x + t, 0.0)]
        x += t
    x += 1.0
    comb += [(x, 0.0), (x, -1.0), (0.0, -1.0)]
    comb = comb[::-1]  # counter-clockwise
    bar = [(-1.0, 4.0), (x + 1.0, 4.0), (x + 1.0, 6.0), (-1.0, 6.0)]
    return [comb, bar]


# name: (builder, sizes, eps, what the size counts)
FAMILIES = {
    "fan": (fan, [100, 350, 1000, 3000], 1e-3, "triangles"),
    "slivers": (slivers, [300, 600, 1200, 2400, 4800], 1e-3, "slivers"),
    "collinear rows": (collinear_rows, [800, 1600, 3200, 5000], 1e-3, "rects"),
    "collinear rows, heights": (lambda n: collinear_rows(n, heights=True), [1000, 2000, 4000], 1e-3, "rects"),
    "jittered squares": (jittered_squares, [150, 300, 600, 1200], 1e-3, "squares"),
    "identical squares": (identical_squares, [1250, 2500, 5000, 10000], 1e-9, "squares"),
    "combs": (combs, [500, 1000, 2000, 4000], 1e-3, "teeth"),
}


def worker(spec):
    """Child process: one size of one family, reported as JSON."""
    import polyweave
    build, _, eps, _ = FAMILIES[spec["family"]]
    polygons = build(spec["size"])
    op = lambda *d: any(d)  # noqa: E731
    # Every size that leaves room for three runs within the child's time gets them,
    # the first one cold, and reports their median: a slope then compares figures of
    # one kind. (A single cold run at one size against the median of warm ones at the
    # size before would bill the first touch of the memory to the growth.)
    seconds, runs, result = measure(lambda: polyweave.clip(polygons, op, eps), single_above=TIMEOUT / 4)
    print(json.dumps({"seconds": seconds, "runs": runs, "peak_mb": peak_resident_mb(),
                      "summary": summary_flat(result)}))


def peak_resident_mb():
    """The peak resident memory of this process since it started.  ru_maxrss
    keeps the high-water mark of the parent that forked it, so the kernel's
    per-address-space mark (VmHWM, reset by exec) comes first."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def child(family, size):
    spec = json.dumps({"family": family, "size": size})
    try:
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--worker", spec],
                              capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "abandoned after %g s" % TIMEOUT
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["no message"])[-1]
        return None, "failed (exit %d): %s" % (done.returncode, last[:80])
    return json.loads(done.stdout.strip().splitlines()[-1]), ""


def run_family(name, format_time, only=None):
    """Prints one family's series; returns False when its largest size misses a goal."""
    _, sizes, eps, unit = FAMILIES[name]
    print("%s (union, eps %g)" % (name, eps))
    previous = None
    ok = True
    for size in sizes:
        if only and size not in only:
            continue
        record, failure = child(name, size)
        if record is None:
            print("  %8s %-8s %s" % ("{:,}".format(size), unit, failure))
            ok = False
            break
        slope = ""
        if previous and previous[1] > 0 and record["seconds"] > 0:
            slope = "slope %.2f" % (math.log(record["seconds"] / previous[1]) / math.log(size / previous[0]))
        polys, verts, _ = record["summary"]
        print("  %8s %-8s %10s %8.0f MB  %5d polys %9s vertices  %s" % (
            "{:,}".format(size), unit, format_time(record["seconds"]), record["peak_mb"],
            polys, "{:,}".format(verts), slope))
        previous = (size, record["seconds"])
        if size == sizes[-1]:
            ok = record["seconds"] <= TIME_GOAL and record["peak_mb"] <= MEMORY_GOAL
    print("  largest size within %g s and %d MB: %s" % (TIME_GOAL, MEMORY_GOAL, "yes" if ok else "no"))
    sys.stdout.flush()
    return ok


def bench_cliffs(format_time):
    print("Cliffs: polyweave alone; goal at the largest size of each family: <= %g s and <= %d MB peak,"
          % (TIME_GOAL, MEMORY_GOAL))
    print("slope <= %g where the result grows linearly" % SLOPE_GOAL)
    for name in FAMILIES:
        run_family(name, format_time)
    print()


def _format_time(seconds):
    return "%.1f ms" % (seconds * 1e3) if seconds < 1.0 else "%.2f s" % seconds


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--worker":
        worker(json.loads(sys.argv[2]))
    else:
        names = sys.argv[1:] or list(FAMILIES)
        started = time.perf_counter()
        for n in names:
            run_family(n, _format_time)
        print("Whole run: %.0f s" % (time.perf_counter() - started))
