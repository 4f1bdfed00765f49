"""The rules of issue 8: coordinates on the grid stay on it, slits end on their edge, and
the tree of contours and holes comes from geometry (the library's own tree can attach a
hole to a contour that does not hold it)."""

import math

import pytest

import clipper


def shoelace(polygon):
    total = 0.0
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        total += x0 * y1 - x1 * y0
    return total / 2


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


# ----- near-integer scaling --------------------------------------------------------------

@pytest.mark.parametrize("x, scaling, stored", [
    # on the grid at several scalings: the product misses the integer by a rounding
    (16.38, 1000.0, 16380), (0.29, 100.0, 29), (1.005, 1000.0, 1005), (4.35, 100.0, 435),
    (0.57, 100.0, 57), (123456.789, 1000.0, 123456789), (2.675, 1000.0, 2675), (0.1, 10.0, 1),
    # negative values on the grid
    (-16.38, 1000.0, -16380), (-0.29, 100.0, -29), (-1.005, 1000.0, -1005),
    # truncation toward zero as before
    (5.5, 1.0, 5), (-5.5, 1.0, -5), (0.015, 100.0, 1), (2.75, 2.0, 5), (-2.75, 2.0, -5),
    (16.3799, 1000.0, 16379), (-16.3799, 1000.0, -16379), (0.0004, 1000.0, 0),
])
def test_scaled_coordinate(x, scaling, stored):
    # A triangle with the value as x of one vertex: the vertex comes back as stored / scaling.
    (result,) = clipper.clip([[(x, 0.0), (x + 50.0, 0.0), (x, 50.0)]], [], "or", scaling)
    assert (stored / scaling, 0.0) in result


def test_a_rectangle_on_the_grid_comes_back_unmoved():
    rect = square(16.38, 2.29, 17.01, 4.35)
    (result,) = clipper.clip([rect], [], "or", 1000.0)
    assert sorted(result) == sorted(rect)


# ----- bridge points on their edge ---------------------------------------------------------

def test_slit_ends_on_the_slanted_edge():
    # (3,10) -> (0,0) crosses y = 5 at 1.5; truncated to 1 the area was 83.5
    (joined,) = clipper.clip([[(0, 0), (10, 0), (10, 10), (3, 10)]], [square(5, 5, 7, 7)], "not", 1.0)
    assert joined.count((1.5, 5.0)) == 2
    assert shoelace(joined) == 81.0


def test_edge_split_twice():
    outer = [(0, 0), (10, 0), (10, 10), (3, 10)]
    holes = [square(5, 5, 6, 6), square(6, 3, 7, 4), square(7, 8, 8, 9)]
    (joined,) = clipper.clip([outer], holes, "not", 1.0)
    for bridge in [(1.5, 5.0), (0.9, 3.0), (2.4, 8.0)]:
        assert joined.count(bridge) == 2
    assert shoelace(joined) == pytest.approx(82.0, abs=1e-12)


# ----- the tree of contours and holes ------------------------------------------------------

DEFECTS = [
    ([[(0, 0), (20, 0), (20, 20), (0, 20)], [(26, 32), (9, 25), (27, 27), (3, 23)]],
     [[(1, 24), (0, 6), (32, 27), (21, 11), (31, 21), (18, 1), (35, 34), (38, 17)],
      [(6, 7), (15, 7), (15, 10), (6, 10)]], 1.0, 245.5),
    ([[(12.68, 10.35), (8.96, 8.94), (5.87, 7.23), (1.27, 6.32), (-2.11, 9.68), (-0.5, 14.29), (-0.52, 17.98),
       (3.75, 17.95), (5.87, 23.65), (9.35, 20.33), (10.86, 17.17), (11.56, 14.29)],
      [(12.15, 1.74), (9.28, 7.76), (2.77, 7.01), (0.28, 1.74), (1.43, -5.83), (9.53, -4.7)]],
     [[(0, 19), (25, 3), (17, 10), (31, 23), (29, 38), (23, 10), (31, 34)], [(3, 3), (2, 11), (6, 9), (3, 1), (0, 0)],
      [(21.43, 4.95), (16.5, 9.86), (12.51, 4.95), (16.5, 0.93)],
      [(2.17, 13.99), (1.89, 12.74), (0.66, 11.93), (-0.83, 12.28), (-2.61, 12.97), (-3.37, 14.86), (-2.61, 16.75),
       (-0.64, 17.11), (0.66, 17.73), (2.25, 17.62), (4.23, 16.92), (2.92, 14.86)]], 2.0, 178.875),
]


@pytest.mark.parametrize("a, b, scaling, area", DEFECTS)
def test_tree_defects_of_the_library(a, b, scaling, area):
    result = clipper.clip(a, b, "not", scaling)
    assert all(shoelace(p) > 0 for p in result)
    assert sum(shoelace(p) for p in result) == pytest.approx(area, abs=1e-9)


shapely = pytest.importorskip("shapely")


def keyhole(n):
    slab = [square(0.0, 0.0, 0.4 * n, 0.4 * n)]
    holes = [[((i + 0.5) * 0.4 + 0.1 * math.cos(2 * math.pi * k / 32),
               (j + 0.5) * 0.4 + 0.1 * math.sin(2 * math.pi * k / 32)) for k in range(32)]
             for i in range(n) for j in range(n)]
    return slab, holes


@pytest.mark.parametrize("n", [1, 2, 5, 12])
def test_keyhole_re_merge_fills_no_hole(n):
    slab, holes = keyhole(n)
    joined = clipper.clip(slab, holes, "not", 1000.0)
    merged = clipper.clip(joined, [], "or", 1000.0)
    # The holes as the module reads them: off the grid, truncated to it.
    on_grid = [[(math.trunc(x * 1000.0) / 1000.0, math.trunc(y * 1000.0) / 1000.0) for x, y in h] for h in holes]
    expected = shapely.Polygon(slab[0]).difference(shapely.MultiPolygon([shapely.Polygon(h) for h in on_grid])).area
    assert sum(shoelace(p) for p in joined) == pytest.approx(expected, rel=1e-9)
    assert sum(shoelace(p) for p in merged) == pytest.approx(expected, rel=1e-9)
    assert all(shoelace(p) > 0 for p in merged)


def test_offset_offsets_each_polygon_on_its_own():
    a, b = square(0, 0, 1, 1), square(1, 0, 2, 1)
    shrunk = clipper.offset([a, b], -0.1, "miter", 2.0, 1000.0)
    assert len(shrunk) == 2
    xs = sorted(x for p in shrunk for x, _ in p)
    assert xs[3] == 0.9 and xs[4] == 1.1     # 0.2 apart
    merged = clipper.offset(clipper.clip([a, b], [], "or", 1000.0), -0.1, "miter", 2.0, 1000.0)
    assert len(merged) == 1
