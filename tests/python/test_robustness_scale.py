"""Scale without failure: very many vertices, many identical polygons, deep nesting and
vertices shared by many polygons run to a correct result.

Results are checked against shapely: the total shoelace area against the area of the
expected region, and sampled points by the even-odd rule over the result's edges (hole
joined outlines are invalid for shapely). The largest inputs run in a child interpreter,
which reports its time and peak resident size; the cases marked `slow` run only with
PB_SLOW=1."""

import functools
import json
import marshal
import math
import random
import threading

import numpy as np
import pytest
import shapely
from shapely.geometry import Polygon
from shapely.ops import unary_union

import clipper
import polyweave
from robustness_support import (SANITIZED, even_odd, run_python, signed_area, square, total_area,
                                zigzag_star)

# The sanitizer build is several times slower; its run keeps the smaller sizes.
BIG = not SANITIZED


def union(*d):
    return any(x > 0 for x in d)


def odd(*d):
    return sum(d) % 2


def region(polygons, how):
    shapes = [Polygon(p) for p in polygons]
    if how == "union":
        return unary_union(shapes)
    if how == "odd":
        return functools.reduce(lambda a, b: a.symmetric_difference(b), shapes)
    raise ValueError(how)


def check(result, expected, samples=200, area_tolerance=None, margin=None, seed=0):
    """`result` covers the shapely region `expected`: the same area (within
    `area_tolerance`, default a relative 1e-9), the same membership of sampled points
    farther than `margin` from its boundary; every output polygon runs counter-clockwise."""
    assert result, "nothing came back"
    areas = [total_area([p]) for p in result]
    assert min(areas) > 0
    if area_tolerance is None:
        area_tolerance = 1e-9 * expected.area
    assert abs(sum(areas) - expected.area) <= area_tolerance

    rng = random.Random(seed)
    min_x, min_y, max_x, max_y = expected.bounds
    span = max(max_x - min_x, max_y - min_y)
    if margin is None:
        margin = 1e-6 * span
    xs = np.array([rng.uniform(min_x - 0.05 * span, max_x + 0.05 * span) for _ in range(4 * samples)])
    ys = np.array([rng.uniform(min_y - 0.05 * span, max_y + 0.05 * span) for _ in range(4 * samples)])
    shapely.prepare(expected)
    away = ~shapely.dwithin(expected.boundary, shapely.points(xs, ys), margin)
    xs, ys = xs[away][:samples], ys[away][:samples]
    assert len(xs) >= samples // 2
    inside = shapely.contains_xy(expected, xs, ys)
    assert even_odd(result, list(zip(xs, ys))) == inside.tolist()


def truncation(expected, scaling):
    """How far clipper's result area may be from the exact one: every vertex moves by
    less than 1 / scaling on each axis when it is scaled and truncated."""
    return 2 * expected.length / scaling


CHILD = r"""
import json, marshal, resource, sys, time
import clipper, polyweave
from robustness_support import square, zigzag_star

def union(*d):
    return any(x > 0 for x in d)

{setup}
start = time.perf_counter()
result = {call}
seconds = time.perf_counter() - start
with open(sys.argv[1] if len(sys.argv) > 1 else {out!r}, "wb") as out:
    marshal.dump(result, out)
print(json.dumps({{"seconds": round(seconds, 2),
                  "maxrss_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024}}))
"""


def run_in_child(tmp_path, setup, call, timeout=300):
    """Runs `call` after `setup` in a fresh interpreter; its result, time and peak size."""
    out = tmp_path / "result.marshal"
    done = run_python(CHILD.format(setup=setup, call=call, out=str(out)), timeout=timeout)
    assert done.returncode == 0, done.stderr[-3000:]
    report = json.loads(done.stdout.strip().splitlines()[-1])
    print(call, report)
    with open(out, "rb") as f:
        return marshal.load(f), report


# ----- one polygon of a million vertices ---------------------------------------------------

MILLION = 1_000_000 if BIG else 100_000


def test_polyweave_million_vertex_polygon(tmp_path):
    # A circle of radius 10^6 whose vertices sit alternately 4 units further in: every
    # other vertex is a reflex one, and each edge is a few units long, so the sweeps
    # never hold more than a few edges at a time.
    setup = f"star = zigzag_star({MILLION}, 1e6, 1e6 - 4)"
    result, report = run_in_child(tmp_path, setup, "polyweave.clip([star], union, 1e-9)")
    assert len(result) == 1 and len(result[0]) == MILLION
    check(result, Polygon(zigzag_star(MILLION, 1e6, 1e6 - 4)), samples=60)


def sawtooth(n):
    """n vertices: a left side zigzagging between x = 0 and x = 10 one unit per step up,
    and a straight right side at x = 20 (one local minimum, as the library likes it)."""
    return [(10.0 * (k % 2), float(k)) for k in range(n - 2)] + [(20.0, n - 3.0), (20.0, 0.0)]


def sawtooth_left(y):
    """x of the sawtooth's left side at height y: up from 0 to 10 over even steps, back
    over odd ones."""
    step = np.floor(y)
    t = y - step
    return np.where(step % 2 == 0, 10.0 * t, 10.0 * (1.0 - t))


def in_sawtooth(n, x, y, cut=0.0):
    """Whether (x, y) lies in the sawtooth of n vertices (boundary included), right of the
    line x = cut."""
    x, y = np.asarray(x, dtype=float), np.asarray(y, dtype=float)
    return (y >= 0) & (y <= n - 3) & (x <= 20) & (x >= np.maximum(cut, sawtooth_left(y)))


def test_clipper_million_vertex_polygon(tmp_path):
    # shapely takes minutes over this polygon; its regions are simple enough to know.
    setup = (f"saw = [(10.0 * (k % 2), float(k)) for k in range({MILLION} - 2)]"
             f" + [(20.0, {MILLION} - 3.0), (20.0, 0.0)]\n"
             f"cut = [[(5.0, -1.0), (30.0, -1.0), (30.0, {MILLION} + 1.0), (5.0, {MILLION} + 1.0)]]")
    assert signed_area(sawtooth(1000)) == -15.0 * 997  # clockwise: clipper turns it
    rng = random.Random(1)
    xs = np.array([rng.uniform(-1.0, 21.0) for _ in range(100)])
    ys = np.array([rng.uniform(-1.0, MILLION - 2.0) for _ in range(100)])

    # The cut crosses every tooth side once, at half units: exact at scaling 2. Each
    # unit strip keeps 7.5 left of the teeth' middle and 6.25 of the teeth.
    result, report = run_in_child(tmp_path, setup, "clipper.clip([saw], cut, 'and', 2.0)")
    assert len(result) == 1 and all(total_area([p]) > 0 for p in result)
    assert total_area(result) == 13.75 * (MILLION - 3)
    assert even_odd(result, list(zip(xs, ys))) == in_sawtooth(MILLION, xs, ys, cut=5.0).tolist()

    # Shrinking by 1 cuts the two-unit-wide teeth away and leaves the body x in [11, 19]
    # whole; the miter corners at the roots of the teeth stay inside the polygon.
    result, report = run_in_child(tmp_path, setup, "clipper.offset([saw], -1.0, 'miter', 2.0, 10.0)")
    assert all(total_area([p]) > 0 for p in result)
    vertices = np.concatenate([np.asarray(p) for p in result])
    assert in_sawtooth(MILLION, vertices[:, 0], vertices[:, 1]).all()
    body = [(rng.uniform(11.01, 18.99), rng.uniform(2.0, MILLION - 6.0)) for _ in range(30)]
    rim = [(rng.uniform(19.01, 19.99), rng.uniform(2.0, MILLION - 6.0)) for _ in range(30)]
    assert even_odd(result, body + rim) == [True] * 30 + [False] * 30
    assert 8.0 * (MILLION - 8) < total_area(result) < 15.0 * (MILLION - 3) - (MILLION - 8)


# ----- many identical polygons --------------------------------------------------------------


def identical_params():
    return [2000, pytest.param(10_000, marks=pytest.mark.slow)]


@pytest.mark.parametrize("count", identical_params())
def test_identical_polygons(count):
    sq = square(1.0)
    polygons = [sq] * count
    calls = []

    def recorded(*depths):
        calls.append(depths)
        return union(*depths)

    result = polyweave.clip(polygons, recorded, 1e-9)
    check(result, Polygon(sq), samples=50)
    assert all(len(depths) == count for depths in calls)
    assert (1,) * count in calls
    # an even number of copies: odd depth nowhere
    assert polyweave.clip(polygons, odd, 1e-9) is None
    check(polyweave.clip(polygons[1:], odd, 1e-9), Polygon(sq), samples=50)

    check(clipper.clip(polygons, [], "or", 1.0), Polygon(sq), samples=50)
    assert clipper.clip(polygons, polygons, "xor", 1.0) == ()
    check(clipper.clip(polygons, polygons[:1], "and", 1.0), Polygon(sq), samples=50)
    check(clipper.offset(polygons, 0.5, "miter", 2.0, 100.0), Polygon(square(1.5)), samples=50)


@pytest.mark.slow
def test_ten_thousand_identical_polygons_time_and_size(tmp_path):
    # the same as above, for the report: time and peak size of each module alone
    for call in ("polyweave.clip([square(1.0)] * 10000, union, 1e-9)",
                 "clipper.clip([square(1.0)] * 10000, [], 'or', 1.0)",
                 "clipper.offset([square(1.0)] * 10000, 0.5, 'round', 16.0, 100.0)"):
        result, report = run_in_child(tmp_path, "", call)
        assert len(result) == 1


# ----- deep nesting -------------------------------------------------------------------------


def annulus(k):
    """Annulus number k as one polygon: the outer square, a slit along y = 0 to the
    inner square, the inner square the other way round, and back."""
    o, i = 2.0 * k + 2, 2.0 * k + 1
    return [(o, 0), (o, o), (-o, o), (-o, -o), (o, -o), (o, 0),
            (i, 0), (i, -i), (-i, -i), (-i, i), (i, i), (i, 0)]


@pytest.mark.parametrize("rings", [100, 1000])
def test_concentric_rings_odd(rings):
    # Depth k inside the k-th ring from outside: "odd" gives rings / 2 nested annuli,
    # each an island in the hole of the next.
    polygons = [square(k + 1.0) for k in range(rings)]
    # between squares k and k + 1 the depth is rings - k - 1 (square k + 1 and all
    # larger ones)
    expected = shapely.MultiPolygon([
        Polygon(square(k + 1.0), [square(float(k))] if k else None)
        for k in range(rings) if (rings - k) % 2])
    result = polyweave.clip(polygons, odd, 1e-9)
    assert len(result) == rings // 2
    check(result, expected)
    # clipper reads the joined annuli back into a tree as deep as the rings
    again = clipper.clip(result, [], "or", 1.0)
    assert len(again) == rings // 2
    check(again, expected)


@pytest.mark.parametrize("annuli", [1000, pytest.param(5000, marks=pytest.mark.slow)])
def test_clipper_tree_of_nested_annuli(annuli):
    # A library tree twice as deep as there are annuli: outer, hole, outer, hole...
    polygons = [annulus(k) for k in range(annuli)]
    expected = shapely.MultiPolygon([Polygon(square(2.0 * k + 2), [square(2.0 * k + 1)])
                                     for k in range(annuli)])
    result = clipper.clip(polygons, [], "or", 1.0)
    assert len(result) == annuli
    check(result, expected)
    # a square in the innermost hole: an island of its own (at scaling 2, exact)
    check(clipper.clip(polygons, [square(0.5)], "xor", 2.0), expected.union(Polygon(square(0.5))))


# AddressSanitizer makes every frame larger; there the stack is larger too.
STACK = (1024 if SANITIZED else 64) * 1024


def test_deep_nesting_on_a_small_stack():
    # A thread with a 64 KiB stack: an algorithm that recursed once per nesting level
    # would run out of it on these inputs.
    rings = [square(k + 1.0) for k in range(1000)]
    annuli = [annulus(k) for k in range(1000)]
    expected = (polyweave.clip(rings, odd, 1e-9), clipper.clip(annuli, [], "or", 1.0),
                clipper.offset(annuli, 0.25, "miter", 2.0, 100.0))
    results = []
    size = threading.stack_size(STACK)
    try:
        thread = threading.Thread(target=lambda: results.append((
            polyweave.clip(rings, odd, 1e-9), clipper.clip(annuli, [], "or", 1.0),
            clipper.offset(annuli, 0.25, "miter", 2.0, 100.0))))
        thread.start()
        thread.join()
    finally:
        threading.stack_size(size)
    assert results == [expected]


# ----- shared vertices ----------------------------------------------------------------------


def fan(count, radius=100.0):
    """`count` triangles around the origin, neighbours sharing a side."""
    points = [(radius * math.cos(2 * math.pi * k / count), radius * math.sin(2 * math.pi * k / count))
              for k in range(count)]
    return [[(0.0, 0.0), points[k], points[(k + 1) % count]] for k in range(count)]


def shared_base(count):
    """`count` triangles on the same base, apexes stacked above its middle."""
    return [[(0.0, 0.0), (100.0, 0.0), (50.0, 1.0 + k)] for k in range(count)]


def grid(n, keep=lambda i, j: True):
    return [[(float(i), float(j)), (i + 1.0, float(j)), (i + 1.0, j + 1.0), (float(i), j + 1.0)]
            for i in range(n) for j in range(n) if keep(i, j)]


SHARED = {
    "fan of 200": (lambda: fan(200), "union"),
    "fan of 200, every other": (lambda: fan(200)[::2], "union"),
    "200 on one base": (lambda: shared_base(200), "odd"),
    "grid 60 x 60": (lambda: grid(60), "union"),
    "checkerboard 60 x 60": (lambda: grid(60, lambda i, j: (i + j) % 2 == 0), "union"),
}


@pytest.mark.parametrize("name", SHARED)
def test_vertices_shared_by_many_polygons(name):
    make, how = SHARED[name]
    polygons = make()
    expected = region(polygons, how)
    operation = union if how == "union" else odd
    check(polyweave.clip(polygons, operation, 1e-9), expected)
    if how == "union":
        # clipper sees every set as a union; grid coordinates survive scaling 1000
        tolerance = truncation(expected, 1000.0)
        check(clipper.clip(polygons, [], "or", 1000.0), expected, area_tolerance=tolerance)
        check(clipper.clip(polygons[::2], polygons[1::2], "or", 1000.0), expected, area_tolerance=tolerance)


def test_fan_union_is_the_regular_polygon():
    polygons = fan(200)
    (outline,) = polyweave.clip(polygons, union, 1e-9)
    # the centre and the 200 shared sides are gone; the 200 rim points stay
    assert sorted(outline) == sorted(p[1] for p in polygons)


# ----- many edges on one line ---------------------------------------------------------------


@pytest.mark.parametrize("count", [2000, pytest.param(10_000, marks=pytest.mark.slow)])
def test_row_of_squares(count):
    # All bottom sides lie on y = 0 and all top sides on y = 1: every pass of the
    # vertex-on-edge sweep along y meets all of them at once.
    polygons = [[(3.0 * k, 0.0), (3.0 * k + 1, 0.0), (3.0 * k + 1, 1.0), (3.0 * k, 1.0)] for k in range(count)]
    result = polyweave.clip(polygons, union, 1e-9)
    assert len(result) == count
    assert sorted(result) == sorted(tuple(p) for p in polygons)
    assert len(clipper.clip(polygons, [], "or", 1.0)) == count


@pytest.mark.parametrize("teeth", [500, pytest.param(5000, marks=pytest.mark.slow)])
def test_comb_crossed_by_a_bar(teeth):
    # One polygon with `teeth` teeth whose feet stand on y = 0, and a bar across all of
    # them: 2 * teeth crossings, and the bar's two long sides are cut at every one.
    comb = []
    for k in range(teeth):
        comb += [(4.0 * k, 0.0), (4.0 * k + 2, 0.0), (4.0 * k + 2, 10.0), (4.0 * k + 3, 10.0)]
    comb += [(4.0 * teeth, 10.0), (4.0 * teeth, 20.0), (0.0, 20.0)]
    bar = [(-1.0, 5.0), (4.0 * teeth + 1, 5.0), (4.0 * teeth + 1, 6.0), (-1.0, 6.0)]
    polygons = [bar, comb]
    result = polyweave.clip(polygons, odd, 1e-9)
    check(result, region(polygons, "odd"))
    # the crossings lie on a grid of tenths: exact at scaling 10
    check(clipper.clip([comb], [bar], "xor", 10.0), region(polygons, "odd"))
