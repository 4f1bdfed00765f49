"""Where the time of polyweave's two-set calls on the stars goes: the core's phases
(bench/phases.cpp, built once into build/bench-tools with the polyweave sources,
with a C++ operation), the caller's operation alone on the same depth tuples, and
clipper's whole call beside them.

    python bench/phases.py [STARS_PER_SET] [REPEATS]

The operation is the benchmark's own (bench/run.py two_set_operation), called here
on the tuples that polyweave.clip hands it, in the same order: each call gets one
int per polygon, so its cost grows with the polygon count whatever the core does.
"""

import glob
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import native  # noqa: E402
import run as R  # noqa: E402
import workloads as W  # noqa: E402

OPS = ("and", "not", "xor", "or")


def tool():
    """bench/phases.cpp with the core's sources; None without a compiler."""
    return native.built_tool("phases", native.polyweave_core_sources(),
                             glob.glob(os.path.join(ROOT, "src", "polyweave", "*.hpp")))


def core_phases(binary, set_a, set_b, op, repeats):
    with tempfile.NamedTemporaryFile("w", suffix=".polygons", delete=False) as f:
        f.write("%d %d\n" % (len(set_a), len(set_a) + len(set_b)))
        for p in set_a + set_b:
            f.write("%d %s\n" % (len(p), " ".join("%r %r" % (float(x), float(y)) for x, y in p)))
        name = f.name
    try:
        done = subprocess.run([binary, name, op, str(repeats), repr(R.EPS)], capture_output=True, text=True,
                              timeout=900)
    finally:
        os.unlink(name)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip())
    return [(label, float(value)) for label, value in (line.split("\t") for line in done.stdout.splitlines())]


def best_of(f, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def report(count=800, repeats=7):
    import clipper
    import polyweave
    set_a, set_b = W.random_stars(count, seed=2), W.random_stars(count, seed=3)
    both = set_a + set_b
    binary = tool()
    print("stars, %d per set: best of %d, ms" % (count, repeats))
    for op in OPS:
        select = R.two_set_operation(op, len(set_a))
        asked = []

        def recording(*depths):
            asked.append(depths)
            return select(*depths)

        polyweave.clip(both, recording, R.EPS)
        whole = best_of(lambda: polyweave.clip(both, select, R.EPS), repeats)
        operation = best_of(lambda: [select(*d) for d in asked], repeats)
        library = best_of(lambda: clipper.clip(set_a, set_b, op, R.S), repeats)
        print("  %-3s polyweave %.1f (operation alone %.1f, %d calls), clipper %.1f: %.2fx; "
              "the operation alone is %.2fx clipper's call"
              % (op, 1e3 * whole, 1e3 * operation, len(asked), 1e3 * library, whole / library, operation / library))
        if binary:
            phases = core_phases(binary, set_a, set_b, op, repeats)
            print("      core: " + ", ".join("%s %.1f" % (label, 1e3 * value) for label, value in phases
                                             if label != "questions"))
    if not binary:
        print("  no C++ compiler: the core's phases are not measured")


if __name__ == "__main__":
    report(*(int(a) for a in sys.argv[1:3]))
