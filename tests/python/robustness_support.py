"""Shared pieces of the robustness tests: child interpreters that load the same two
modules, and area and membership measures that accept hole-joined outlines."""

import ast
import os
import subprocess
import sys

import numpy as np

import clipper
import polyweave

# The directories the modules were loaded from, so that a child interpreter loads the
# very same builds (an installed package, or a build tree on PYTHONPATH).
MODULE_DIRS = sorted({os.path.dirname(m.__file__) for m in (polyweave, clipper)})

# The sanitizer suite sets this; its runtime cannot start under a lowered address-space
# limit, and it slows every call down severalfold.
SANITIZED = bool(os.environ.get("PB_SANITIZED"))


TESTS_DIR = os.path.dirname(os.path.abspath(__file__))


def child_env():
    """The environment of a child interpreter: the same modules, and this directory for
    the helpers below."""
    env = dict(os.environ)
    paths = MODULE_DIRS + [TESTS_DIR, env.get("PYTHONPATH", "")]
    env["PYTHONPATH"] = os.pathsep.join(paths).rstrip(os.pathsep)
    return env


def run_python(source, timeout=120):
    """Runs `source` in a fresh interpreter; returns the finished process."""
    return subprocess.run(
        [sys.executable, "-c", source],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=child_env(),
    )


def fresh_results(source):
    """The value that `source` prints (as a Python literal) on its last line, computed in
    an interpreter that has run nothing else."""
    done = run_python(source)
    assert done.returncode == 0, done.stderr
    return ast.literal_eval(done.stdout.strip().splitlines()[-1])


def signed_area(polygon):
    """Shoelace area, positive counter-clockwise. A slit walked both ways adds nothing."""
    p = np.asarray(polygon, dtype=float)
    x, y = p[:, 0], p[:, 1]
    return 0.5 * float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def total_area(polygons):
    return sum(signed_area(p) for p in polygons)


def even_odd(polygons, points):
    """For each point, whether it lies inside `polygons` by the even-odd rule over all
    their edges: a joined hole's slit is crossed twice or not at all, and an island is a
    polygon of its own, so the rule holds for hole-joined results that shapely refuses."""
    starts, ends = [], []
    for polygon in polygons:
        p = np.asarray(polygon, dtype=float).reshape(-1, 2)
        starts.append(p)
        ends.append(np.roll(p, -1, axis=0))
    a, b = np.concatenate(starts), np.concatenate(ends)
    x0, y0, x1, y1 = a[:, 0], a[:, 1], b[:, 0], b[:, 1]
    crossings = []
    for px, py in points:
        straddles = (y0 > py) != (y1 > py)
        with np.errstate(divide="ignore", invalid="ignore"):
            at = x0 + (py - y0) * (x1 - x0) / (y1 - y0)
        crossings.append(int(np.count_nonzero(straddles & (px < at))))
    return [bool(c % 2) for c in crossings]


# ----- large inputs, the same in a child interpreter as here ---------------------------


def zigzag_star(n, radius=1e6, inner=0.9e6):
    """A simple polygon of n vertices (n even), alternately at two radii: n / 2 thin
    spikes, no three neighbours collinear."""
    k = np.arange(n)
    angle = 2 * np.pi * k / n
    r = np.where(k % 2 == 0, radius, inner)
    return list(zip((r * np.cos(angle)).tolist(), (r * np.sin(angle)).tolist()))


def square(half, cx=0.0, cy=0.0):
    return [(cx - half, cy - half), (cx + half, cy - half), (cx + half, cy + half), (cx - half, cy + half)]
