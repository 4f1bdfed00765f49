"""polyweave.clip at the tolerances layout code uses: where the tolerance bands break
the overlay, the call runs it again on a finer tolerance instead of returning wrong
geometry, and raises ValueError when even the finest one does not resolve it.

Random overlays of star polygons are checked against shapely: the union's area within
2 * eps * (input perimeter) of the exact one, and the membership of sample points
away from every input outline."""

import math
import random

import numpy as np
import pytest
import shapely

import polyweave
from robustness_support import even_odd, total_area

UNION = lambda *depths: any(d > 0 for d in depths)  # noqa: E731
UNRESOLVED = "could not be resolved at this tolerance"


def star(rng):
    """A star of 3 to 16 tips with all coordinates between 0 and 20, on the 1 nm
    grid of the layouts half of the time."""
    tips = rng.randint(3, 16)
    r = rng.uniform(1.0, 8.0)
    cx, cy = rng.uniform(r, 20 - r), rng.uniform(r, 20 - r)
    inner = r * rng.uniform(0.3, 0.8)
    turn = rng.uniform(0, math.pi)
    grid = 1e-3 if rng.random() < 0.5 else 0.0
    points = []
    for k in range(2 * tips):
        a = turn + math.pi * k / tips
        rr = r if k % 2 == 0 else inner
        x, y = cx + rr * math.cos(a), cy + rr * math.sin(a)
        if grid:
            x, y = round(x / grid) * grid, round(y / grid) * grid
        points.append((x, y))
    return points


def union_fault(polygons, result, eps, rng):
    """None when `result` is the union of `polygons` up to the tolerance, otherwise
    what is wrong with it."""
    shapes = [shapely.Polygon(p) for p in polygons]
    expected = shapely.union_all(shapes)
    perimeter = sum(s.exterior.length for s in shapes)
    area = total_area(result) if result else 0.0
    if abs(area - expected.area) > 2 * eps * perimeter + 1e-9:
        return "area %r instead of %r" % (area, expected.area)
    points = np.array([(rng.uniform(0, 20), rng.uniform(0, 20)) for _ in range(40)])
    outlines = shapely.union_all([s.exterior for s in shapes])
    away = shapely.distance(outlines, shapely.points(points)) > 10 * eps
    inside = shapely.contains_xy(expected, points[:, 0], points[:, 1])
    got = np.array(even_odd(result, points) if result else [False] * len(points))
    wrong = away & (inside != got)
    if wrong.any():
        return "point %r classified %r" % (tuple(points[wrong][0]), bool(got[wrong][0]))
    return None


@pytest.mark.parametrize("eps", [1e-3, 1e-4, 1e-6])
def test_random_star_unions_are_right_or_raise(eps):
    rng = random.Random(int(-math.log10(eps)))
    faults = []
    for case in range(2000):
        polygons = [star(rng) for _ in range(rng.randint(2, 4))]
        try:
            result = polyweave.clip(polygons, UNION, eps)
        except ValueError as exc:
            assert UNRESOLVED in str(exc)
            continue
        fault = union_fault(polygons, result, eps, rng)
        if fault:
            faults.append((case, fault, polygons))
    assert not faults, "%d wrong unions, the first: %r" % (len(faults), faults[0])


TWO_TRIANGLES = [[(8.0, 5.0), (3.2, 8.0), (3.23, 1.9)], [(2, 2), (8, 2), (2, 8)]]
JITTERED_SQUARES = [
    [(-0.0001, 0.0003), (10.0003, -0.0007), (9.999, 9.9997), (-0.0005, 10.0006)],
    [(0.0004, 0.0002), (10.0001, 0.0003), (9.9993, 9.9999), (-0.0007, 10.0008)],
]
# The steep side is 3e-11 off the vertical; the piece below the crossing at y = 2 is
# within every tolerance down to 2^-40 * 9 of the vertical, and the rest is not.
STEEP_BEYOND_THE_FINEST = [[(8.0, 5.0), (3.2, 8.0), (3.2 + 3e-11, 1.9)], [(2, 2), (8, 2), (2, 8)]]


@pytest.mark.parametrize(
    "polygons, eps",
    [
        (TWO_TRIANGLES, 5e-4),
        (TWO_TRIANGLES, 1e-3),
        (TWO_TRIANGLES, 1e-2),
        (JITTERED_SQUARES, 1e-3),
        (STEEP_BEYOND_THE_FINEST, 1e-3),
    ],
)
def test_broken_overlays_give_the_union(polygons, eps):
    result = polyweave.clip(polygons, UNION, eps)
    assert union_fault(polygons, result, eps, random.Random(0)) is None


def test_two_triangles_union_comes_back_whole():
    # 14 % of the area went missing before the finer overlay.
    result = polyweave.clip(TWO_TRIANGLES, UNION, 1e-3)
    assert len(result) == 1
    assert total_area(result) == pytest.approx(25.356713656743064, abs=1e-12)


def test_each_depth_tuple_reaches_operation_once_over_all_attempts():
    calls = []

    def operation(*depths):
        calls.append(depths)
        return any(depths)

    coarse = polyweave.clip(TWO_TRIANGLES, operation, 1e-3)
    assert len(calls) == len(set(calls))
    assert set(calls) >= {(1, 0), (0, 1), (1, 1)}
    assert total_area(coarse) == pytest.approx(total_area(polyweave.clip(TWO_TRIANGLES, UNION, 1e-6)), abs=1e-9)


def test_finest_tolerance_that_still_breaks_raises():
    with pytest.raises(ValueError, match=UNRESOLVED):
        polyweave.clip(STEEP_BEYOND_THE_FINEST, UNION, 1e-11)
    # A tolerance already below the finest one is the only attempt; one below the
    # width of the piece resolves it.
    with pytest.raises(ValueError, match=UNRESOLVED):
        polyweave.clip(STEEP_BEYOND_THE_FINEST, UNION, 1e-12)
    assert polyweave.clip(STEEP_BEYOND_THE_FINEST, UNION, 1e-13) is not None


@pytest.mark.parametrize(
    "value, axis, vertex, polygon",
    [(1e154, "x", 2, 1), (-1e154, "y", 0, 1), (2e150, "x", 3, 0), (-1.0000000000000002e150, "y", 1, 0)],
)
def test_coordinates_too_large_to_compute_with(value, axis, vertex, polygon):
    polygons = [[(0, 0), (1, 0), (1, 1), (0, 1)], [(2, 2), (3, 2), (3, 3), (2, 3)]]
    point = list(polygons[polygon][vertex])
    point["xy".index(axis)] = value
    polygons[polygon][vertex] = tuple(point)
    with pytest.raises(ValueError) as raised:
        polyweave.clip(polygons, UNION, 1e-3)
    assert str(raised.value) == "Coordinate %s of vertex %d of polygon %d exceeds 1e150 in magnitude." % (
        axis,
        vertex,
        polygon,
    )


def test_squares_at_the_largest_coordinates_allowed():
    s = 1e150
    a = [(0, 0), (s, 0), (s, s), (0, s)]
    b = [(s / 2, s / 2), (s, s / 2), (s, s), (s / 2, s)]
    far = [(-s, -s), (-s / 2, -s), (-s / 2, -s / 2)]
    result = polyweave.clip([a, b, far], UNION, 1e-3)
    assert sorted(total_area([p]) for p in result) == pytest.approx([s * s / 8, s * s])
