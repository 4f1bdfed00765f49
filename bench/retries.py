"""How often polyweave.clip runs its overlay again on a finer tolerance, and the cost.

A call whose overlay meets a case the tolerance bands cannot resolve frees it and
runs again on eps / 1000.  That is invisible from Python, so this block drives the
core from C++ (bench/retry_cost.cpp, built once into build/bench-tools with the
polyweave sources): every case is a union at eps 1e-3 (1 nm on micrometre
coordinates), timed end to end through the core with a C++ operation; a case that
needed finer attempts is also timed run directly on the tolerance that resolved it,
and the difference is what its abandoned attempts cost.

Workloads: random overlays of 2 to 4 star polygons (3 to 16 tips, coordinates 0 to
20, on the 1 nm grid half of the time), and the benchmark's N stars around one centre.
A first attempt abandoned at 'split-capped' has run its vertex-on-edge loop to the
cycle cap (crossing vertices within eps of each other that keep cutting each other's
edges): that attempt is what costs, as it did before there were finer attempts.
"""

import glob
import math
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import native  # noqa: E402
import workloads as W  # noqa: E402

EPS = 1e-3
OVERLAYS = 3000
STACKED = [5, 10, 20]


def star_overlay(rng):
    polygons = []
    for _ in range(rng.randint(2, 4)):
        tips = rng.randint(3, 16)
        r = rng.uniform(1.0, 8.0)
        cx, cy = rng.uniform(r, 20 - r), rng.uniform(r, 20 - r)
        inner = r * rng.uniform(0.3, 0.8)
        turn = rng.uniform(0, math.pi)
        snap = rng.random() < 0.5
        ring = []
        for k in range(2 * tips):
            a = turn + math.pi * k / tips
            rr = r if k % 2 == 0 else inner
            x, y = cx + rr * math.cos(a), cy + rr * math.sin(a)
            ring.append((round(x, 3), round(y, 3)) if snap else (x, y))
        polygons.append(ring)
    return polygons


def tool():
    """bench/retry_cost.cpp with the core's sources; None without a compiler."""
    return native.built_tool("retry_cost", native.polyweave_core_sources(),
                             glob.glob(os.path.join(ROOT, "src", "polyweave", "*.hpp")))


def write_cases(f, cases):
    f.write("%d\n" % len(cases))
    for label, polygons in cases:
        f.write("%s %r %d\n" % (label, EPS, len(polygons)))
        for p in polygons:
            f.write("%d %s\n" % (len(p), " ".join("%r %r" % (float(x), float(y)) for x, y in p)))


def run_cases(binary, cases):
    with tempfile.NamedTemporaryFile("w", suffix=".cases", delete=False) as f:
        write_cases(f, cases)
        name = f.name
    try:
        done = subprocess.run([binary, name], capture_output=True, text=True, timeout=900)
    finally:
        os.unlink(name)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip())
    rows = []
    for line in done.stdout.split("\n"):
        if line:
            label, attempts, final_eps, seconds, direct, branch = line.split()
            rows.append((label, int(attempts), float(final_eps), float(seconds), float(direct), branch))
    return rows


def report():
    print("Finer attempts of polyweave at eps %g (union; core alone, C++ operation)" % EPS)
    binary = tool()
    if binary is None:
        print("  no C++ compiler: not measured\n")
        return
    rng = random.Random(11)
    cases = [("overlay", star_overlay(rng)) for _ in range(OVERLAYS)]
    cases += [("stacked-%d" % n, W.stacked_stars(n, seed=7)) for n in STACKED]
    rows = run_cases(binary, cases)

    overlays = [r for r in rows if r[0] == "overlay"]
    retried = [r for r in overlays if r[1] > 1]
    unresolved = [r for r in overlays if r[4] < 0]
    total = sum(r[3] for r in overlays)
    extra = sum(r[3] - r[4] for r in retried if r[4] > 0)
    print("  %d random overlays of 2-4 stars: %d ran again (%.2f %%), %d of them more than once, "
          "%d unresolved" % (len(overlays), len(retried), 100.0 * len(retried) / len(overlays),
                             sum(1 for r in retried if r[1] > 2), len(unresolved)))
    kinds = {}
    for r in retried:
        kinds[r[5]] = kinds.get(r[5], 0) + 1
    if kinds:
        print("  first open branch met: " + ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
    if retried:
        ratio = sorted(r[3] / r[4] for r in retried if r[4] > 0)
        print("  a call that ran again took %.2fx (median; %.2fx to %.2fx) the time of one overlay on the"
              " tolerance that resolved it" % (ratio[len(ratio) // 2], ratio[0], ratio[-1]))
    print("  whole workload: %.1f ms, of which %.2f ms (%.2f %%) in abandoned attempts; median call %.3f ms"
          % (1e3 * total, 1e3 * extra, 100.0 * extra / total, 1e3 * sorted(r[3] for r in overlays)[len(overlays) // 2]))
    for label, attempts, final_eps, seconds, direct, branch in rows:
        if label.startswith("stacked"):
            how = "resolved on eps %g" % final_eps if direct >= 0 else "unresolved"
            cost = "" if direct <= 0 else ", %.2f ms on that tolerance directly (first attempt: %s)" % (
                1e3 * direct, branch)
            print("  %s stars around one centre: %d attempt%s, %s, %.2f ms%s" % (
                label.split("-")[1], attempts, "" if attempts == 1 else "s", how, 1e3 * seconds, cost))
    print()


if __name__ == "__main__":
    report()
