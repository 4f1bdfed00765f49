"""Seeded polygon workloads for the benchmark.

Every coordinate that should lie on the layout grid is an integer number of
nanometres divided by 1000 (units are micrometres).  Below 2**20 nm such a
value multiplied back by 1000 gives the same integer again, so truncating
scaled coordinates (as the clipper module does) loses nothing and every
implementation sees exactly the same geometry.
"""

import math
import random

SCALE = 1000.0  # 1 nm database unit for coordinates in micrometres


def nm(value):
    """Snap a length in micrometres to the 1 nm grid."""
    return round(value * 1000.0) / 1000.0


def rectangle(x0, y0, x1, y1):
    """Counter-clockwise rectangle."""
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def mesh_grid(nx, ny, seed=1, pitch=10.0):
    """A routing mesh of overlapping bars: every cell side of an nx x ny grid is
    one rectangle that runs 1 um past both crossings, with a random width per
    bar.  Union: one outline with nx * ny holes.  Rectangles:
    nx * (ny + 1) + (nx + 1) * ny (88 x 56 gives exactly 10,000)."""
    rng = random.Random(seed)
    rects = []
    for j in range(ny + 1):
        for i in range(nx):
            half = nm(rng.uniform(0.5, 1.0))
            y = j * pitch
            rects.append(rectangle(i * pitch - 1.0, nm(y - half),
                                   (i + 1) * pitch + 1.0, nm(y + half)))
    for i in range(nx + 1):
        for j in range(ny):
            half = nm(rng.uniform(0.5, 1.0))
            x = i * pitch
            rects.append(rectangle(nm(x - half), j * pitch - 1.0,
                                   nm(x + half), (j + 1) * pitch + 1.0))
    return rects


def star(cx, cy, r_outer, r_inner, points, rotation, snap=True):
    """Counter-clockwise star with `points` tips, simple for any radii."""
    ring = []
    for k in range(2 * points):
        r = r_outer if k % 2 == 0 else r_inner
        a = rotation + math.pi * k / points
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        ring.append((nm(x), nm(y)) if snap else (x, y))
    return ring


def random_stars(count, seed, extent=300.0):
    """`count` stars of 5 to 9 tips, 3 to 12 um across, scattered over a square."""
    rng = random.Random(seed)
    stars = []
    for _ in range(count):
        r = rng.uniform(1.5, 6.0)
        stars.append(star(rng.uniform(0, extent), rng.uniform(0, extent),
                          r, r * rng.uniform(0.4, 0.65), rng.randint(5, 9),
                          rng.uniform(0, math.pi)))
    return stars


def stacked_stars(count, seed):
    """`count` stars around nearly the same centre, all containing the disc of
    radius 2 about the origin, so their intersection is not empty."""
    rng = random.Random(seed)
    stars = []
    for _ in range(count):
        r = rng.uniform(8.0, 10.0)
        stars.append(star(rng.uniform(-1, 1), rng.uniform(-1, 1),
                          r, r * rng.uniform(0.45, 0.6), rng.randint(5, 9),
                          rng.uniform(0, math.pi)))
    return stars


def circle(cx, cy, radius, vertices):
    """Counter-clockwise regular polygon; its vertices are not snapped."""
    step = 2.0 * math.pi / vertices
    return [(cx + radius * math.cos(k * step), cy + radius * math.sin(k * step))
            for k in range(vertices)]


def small_shapes(nx, ny, seed, pitch=4.0):
    """One small rectangle, L-shape or triangle per cell of an nx x ny grid,
    jittered so that some of them merge when grown by a few hundred nm."""
    rng = random.Random(seed)
    shapes = []
    for j in range(ny):
        for i in range(nx):
            x = nm(i * pitch + rng.uniform(0, 0.8))
            y = nm(j * pitch + rng.uniform(0, 0.8))
            w = nm(rng.uniform(1.0, 3.2))
            h = nm(rng.uniform(1.0, 3.2))
            kind = rng.randrange(3)
            if kind == 0:
                shapes.append(rectangle(x, y, nm(x + w), nm(y + h)))
            elif kind == 1:
                a, b = nm(w * 0.4), nm(h * 0.4)
                shapes.append([(x, y), (nm(x + w), y), (nm(x + w), nm(y + b)),
                               (nm(x + a), nm(y + b)), (nm(x + a), nm(y + h)),
                               (x, nm(y + h))])
            else:
                shapes.append([(x, y), (nm(x + w), y), (nm(x + w * 0.3), nm(y + h))])
    return shapes


def vertex_count(polygons):
    return sum(len(p) for p in polygons)
