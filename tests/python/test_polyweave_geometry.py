"""polyweave.clip against shapely on seeded random inputs, and the exact outlines of
the small configurations whose vertex sequence is fixed.

Hole-joined output polygons touch themselves along their slits, which shapely calls
invalid, so output areas come from the shoelace sum and membership from an own
winding-number test; shapely only supplies the expected geometry of the inputs."""

import itertools
import math
import random

import pytest
import shapely
from shapely.geometry import Point, Polygon
from shapely.ops import polygonize, unary_union

import polyweave

EPS = 1e-9


# --- helpers ------------------------------------------------------------------------


def signed_area(polygon):
    total = 0.0
    n = len(polygon)
    for k in range(n):
        (x0, y0), (x1, y1) = polygon[k], polygon[(k + 1) % n]
        total += x0 * y1 - x1 * y0
    return total / 2


def winding_number(polygon, px, py):
    """Winding number of a closed outline around (px, py)."""
    w = 0
    n = len(polygon)
    for k in range(n):
        (ax, ay), (bx, by) = polygon[k], polygon[(k + 1) % n]
        side = (bx - ax) * (py - ay) - (px - ax) * (by - ay)
        if ay <= py < by and side > 0:
            w += 1
        elif by <= py < ay and side < 0:
            w -= 1
    return w


def selected_faces(polygons, operation):
    """The faces of the overlay that `operation` selects, each a shapely polygon.

    Every input here is a simple polygon, so its crossing depth is 1 inside and 0
    outside, whichever way it runs."""
    shapes = [Polygon(p) for p in polygons]
    assert all(s.is_valid for s in shapes)
    tree = shapely.STRtree(shapes)
    faces = []
    lines = shapely.get_parts(unary_union([s.exterior for s in shapes]))
    for face in polygonize(list(lines)):
        point = face.representative_point()
        hits = set(tree.query(point, predicate="within"))
        depths = [1 if i in hits else 0 for i in range(len(shapes))]
        if operation(*depths) > 0:
            faces.append(face)
    return shapes, faces


def check_against_shapely(polygons, operation, rng, eps=EPS, samples=300):
    result = polyweave.clip(polygons, operation, eps)
    shapes, faces = selected_faces(polygons, operation)
    expected_area = sum(f.area for f in faces)

    if result is None:
        assert expected_area == pytest.approx(0.0, abs=1e-9)
        return result
    for polygon in result:
        assert signed_area(polygon) > 0, polygon
    total = sum(signed_area(p) for p in result)
    assert total == pytest.approx(expected_area, rel=1e-9, abs=1e-12)

    boundaries = unary_union([s.exterior for s in shapes])
    min_x, min_y, max_x, max_y = boundaries.bounds
    margin = 1e-6 * max(max_x - min_x, max_y - min_y, 1.0)
    tree = shapely.STRtree(shapes)
    checked = 0
    while checked < samples:
        px = rng.uniform(min_x - 1, max_x + 1)
        py = rng.uniform(min_y - 1, max_y + 1)
        point = Point(px, py)
        if boundaries.distance(point) < margin:
            continue
        hits = set(tree.query(point, predicate="within"))
        depths = [1 if i in hits else 0 for i in range(len(shapes))]
        expected = 1 if operation(*depths) > 0 else 0
        got = sum(winding_number(p, px, py) for p in result)
        assert got == expected, (px, py, depths)
        checked += 1
    return result


def maybe_reversed(polygon, rng):
    return polygon[::-1] if rng.random() < 0.5 else polygon


def rectangle(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def random_rectangle(rng, size=20):
    x0, x1 = sorted(rng.sample(range(size + 1), 2))
    y0, y1 = sorted(rng.sample(range(size + 1), 2))
    return maybe_reversed(rectangle(x0, y0, x1, y1), rng)


def random_star(rng, cx, cy, radius, n=None):
    n = n or rng.randint(3, 12)
    while True:
        # Vertices sorted by angle around the centre, no gap of half a turn: the
        # outline is simple and star-shaped.
        angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
        gaps = [b - a for a, b in zip(angles, angles[1:])]
        gaps.append(angles[0] + 2 * math.pi - angles[-1])
        if min(gaps) > 1e-3 and max(gaps) < 0.9 * math.pi:
            break
    star = []
    for a in angles:
        r = rng.uniform(0.3, 1.0) * radius
        star.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return maybe_reversed(star, rng)


UNION = lambda *d: any(x > 0 for x in d)  # noqa: E731
INTERSECTION = lambda *d: all(x > 0 for x in d)  # noqa: E731
XOR = lambda *d: sum(1 for x in d if x > 0) % 2  # noqa: E731
FIRST_ONLY = lambda *d: d[0] > 0 and not any(x > 0 for x in d[1:])  # noqa: E731
MAJORITY = lambda *d: 2 * sum(1 for x in d if x > 0) > len(d)  # noqa: E731
AT_LEAST_TWO = lambda *d: sum(1 for x in d if x > 0) >= 2  # noqa: E731

OPERATIONS = {
    "union": UNION,
    "intersection": INTERSECTION,
    "xor": XOR,
    "difference": FIRST_ONLY,
    "majority": MAJORITY,
    "at_least_two": AT_LEAST_TWO,
}


# --- random inputs against shapely --------------------------------------------------


@pytest.mark.parametrize("name", OPERATIONS)
@pytest.mark.parametrize("seed", range(12))
def test_random_rectangles(name, seed):
    rng = random.Random(1000 * seed + 7)
    polygons = [random_rectangle(rng) for _ in range(rng.randint(2, 6))]
    check_against_shapely(polygons, OPERATIONS[name], rng)


@pytest.mark.parametrize("name", OPERATIONS)
@pytest.mark.parametrize("seed", range(12))
def test_random_stars(name, seed):
    rng = random.Random(2000 * seed + 11)
    polygons = [
        random_star(rng, rng.uniform(0, 10), rng.uniform(0, 10), rng.uniform(2, 6))
        for _ in range(rng.randint(2, 5))
    ]
    check_against_shapely(polygons, OPERATIONS[name], rng)


@pytest.mark.parametrize("seed", range(8))
def test_layout_grid_of_unit_cells(seed):
    # Cells of one grid share whole edges and corners exactly; their union has
    # holes, pinches at corners and islands.
    rng = random.Random(3000 + seed)
    cells = [(i, j) for i in range(8) for j in range(8) if rng.random() < 0.55]
    polygons = [maybe_reversed(rectangle(i, j, i + 1, j + 1), rng) for i, j in cells]
    result = check_against_shapely(polygons, UNION, rng)
    assert result is not None


@pytest.mark.parametrize("seed", range(8))
def test_layout_two_layers(seed):
    # Layer A: 2x2 squares on the unit grid (overlapping, sharing edges); layer B:
    # unit cells. Select "A and not B".
    rng = random.Random(4000 + seed)
    a = [rectangle(i, j, i + 2, j + 2) for i in range(7) for j in range(7) if rng.random() < 0.3]
    b = [rectangle(i, j, i + 1, j + 1) for i in range(8) for j in range(8) if rng.random() < 0.2]
    polygons = [maybe_reversed(p, rng) for p in a + b]
    count_a = len(a)

    def a_not_b(*d):
        return any(x > 0 for x in d[:count_a]) and not any(x > 0 for x in d[count_a:])

    check_against_shapely(polygons, a_not_b, rng)
    check_against_shapely(polygons, XOR, rng)


@pytest.mark.parametrize("seed", range(10))
def test_nary_selections_with_holes(seed):
    # A frame with stars inside it: the stars become holes (difference), islands
    # in holes (xor) or pieces selected by a vote.
    rng = random.Random(5000 + seed)
    frame = maybe_reversed(rectangle(0, 0, 20, 20), rng)
    stars = [
        random_star(rng, rng.uniform(4, 16), rng.uniform(4, 16), rng.uniform(1, 3.5))
        for _ in range(rng.randint(2, 5))
    ]
    polygons = [frame] + stars
    for operation in (FIRST_ONLY, XOR, MAJORITY, AT_LEAST_TWO):
        check_against_shapely(polygons, operation, rng)


def test_many_polygons_in_one_call():
    rng = random.Random(6000)
    polygons = [
        maybe_reversed(rectangle(i * 3, j * 3, i * 3 + 2, j * 3 + 2), rng)
        for i in range(25)
        for j in range(25)
    ]
    result = check_against_shapely(polygons, UNION, rng, samples=100)
    assert len(result) == 625


def test_hole_touching_outer_ring_merged_into_earlier_hole():
    # D touches the outer ring at (0, 5) and touches C at (5, 5); C does not touch
    # the outer ring. Every input order must give a sound outline.
    rng = random.Random(7000)
    outer = rectangle(0, 0, 10, 10)
    c = [(5, 5), (7, 4), (9, 5), (7, 6)]
    d = [(0, 5), (5, 3), (5, 7)]
    for order in itertools.permutations(range(3)):
        polygons = [[outer, c, d][k] for k in order]
        first = order.index(0)

        def square_only(*depths):
            return depths[first] > 0 and not any(
                x > 0 for k, x in enumerate(depths) if k != first
            )

        result = check_against_shapely(polygons, square_only, rng)
        assert len(result) == 1


# --- exact outlines -----------------------------------------------------------------


def inside(*depths):
    return depths[0] > 0


UNIT = ((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0))


@pytest.mark.parametrize("square", [list(UNIT), list(UNIT)[::-1]])
def test_single_square_either_orientation(square):
    assert polyweave.clip([square], inside, EPS) == (UNIT,)


def test_square_with_hole_is_joined_by_a_bridge():
    big, hole = rectangle(0, 0, 10, 10), rectangle(4, 4, 6, 6)
    expected = (
        (
            (0.0, 0.0),
            (10.0, 0.0),
            (10.0, 10.0),
            (0.0, 10.0),
            (0.0, 4.0),
            (4.0, 4.0),
            (4.0, 6.0),
            (6.0, 6.0),
            (6.0, 4.0),
            (4.0, 4.0),
            (0.0, 4.0),
        ),
    )
    assert polyweave.clip([big, hole], FIRST_ONLY, EPS) == expected
    assert polyweave.clip([big, hole[::-1]], FIRST_ONLY, EPS) == expected
    assert polyweave.clip([big, hole], XOR, EPS) == expected


def floats(polygon):
    return tuple((float(x), float(y)) for x, y in polygon)


def test_two_disjoint_squares_come_later_finished_first():
    left, right = rectangle(0, 0, 1, 1), rectangle(3, 0, 4, 1)
    # the edges of the last polygon are read, and so traced, first
    assert polyweave.clip([left, right], UNION, EPS) == (floats(left), floats(right))
    assert polyweave.clip([right, left], UNION, EPS) == (floats(right), floats(left))


def test_two_squares_touching_at_a_corner_stay_separate():
    a, b = rectangle(0, 0, 1, 1), rectangle(1, 1, 2, 2)
    result = polyweave.clip([a, b], UNION, EPS)
    assert len(result) == 2
    assert sorted(len(p) for p in result) == [4, 4]
    assert all(signed_area(p) == 1.0 for p in result)


@pytest.mark.parametrize("diamond_first", [False, True])
def test_square_and_diamond_with_identical_boxes_nest(diamond_first):
    square = rectangle(0, 0, 2, 2)
    diamond = [(1, 0), (2, 1), (1, 2), (0, 1)]
    polygons = [diamond, square] if diamond_first else [square, diamond]
    k = 1 if diamond_first else 0

    def square_not_diamond(*d):
        return d[k] > 0 and d[1 - k] == 0

    # The diamond is a hole of the square touching it at the four midpoints: it is
    # spliced in, giving one polygon that passes each touching point twice. Were
    # it a sibling, the result would hold both outlines.
    result = check_against_shapely(polygons, square_not_diamond, random.Random(1))
    assert len(result) == 1
    assert signed_area(result[0]) == 2.0
    assert len(result[0]) == 8 + 4
    for midpoint in ((1.0, 0.0), (2.0, 1.0), (1.0, 2.0), (0.0, 1.0)):
        assert result[0].count(midpoint) == 2


def test_hole_touching_its_outer_ring_is_spliced():
    big = rectangle(0, 0, 10, 10)
    hole = [(0, 5), (3, 4), (3, 6)]
    result = polyweave.clip([big, hole], FIRST_ONLY, EPS)
    assert len(result) == 1
    # no bridge: outer 4 corners, the touching point twice, the hole's other two
    assert len(result[0]) == 4 + 2 + 2
    assert result[0].count((0.0, 5.0)) == 2
    assert signed_area(result[0]) == 100.0 - 3.0


def test_two_holes_touching_each_other_share_one_bridge():
    big = rectangle(0, 0, 10, 10)
    a, b = rectangle(3, 3, 5, 5), rectangle(5, 5, 7, 7)
    result = polyweave.clip([big, a, b], FIRST_ONLY, EPS)
    assert len(result) == 1
    points = result[0]
    assert points.count((5.0, 5.0)) == 2
    # one bridge from the leftmost, lowest hole vertex (3, 3) to the left side
    assert points.count((0.0, 3.0)) == 2
    assert points.count((3.0, 3.0)) == 2
    # the merged hole's 8 vertices, the new bridge point and the two bridge copies
    assert len(points) == 4 + 8 + 3
    assert signed_area(points) == 100.0 - 8.0


def test_island_inside_a_hole_is_a_separate_polygon_after_the_others():
    big, hole, island = rectangle(0, 0, 10, 10), rectangle(2, 2, 8, 8), rectangle(4, 4, 6, 6)
    far = rectangle(20, 0, 21, 1)
    result = polyweave.clip([big, hole, island, far], XOR, EPS)
    assert len(result) == 3
    assert [signed_area(p) for p in result][-1] == 4.0  # the island, lifted last
    assert sorted(signed_area(p) for p in result) == [1.0, 4.0, 100.0 - 36.0]


def test_splitting_loop_that_would_not_end_terminates():
    # Crossing vertices within eps of each other cut each other's edges in turn.
    polygons = [
        [(2.7, 2.6), (2.6, 2.3), (1.6, 1.1)],
        [(1.3, 2.6), (0.6, 2.7), (2.7, 1.2)],
    ]
    for operation in (UNION, INTERSECTION, XOR):
        result = polyweave.clip(polygons, operation, 0.3)
        if result is not None:
            assert all(len(p) >= 2 for p in result)


def test_ring_running_twice_over_a_stretch():
    # The stretch from (3, 0)... (6, 6) is run twice in one direction: one region
    # gets different depths in different strips and its boundary cannot close
    # everywhere. Tracing must still end with closed outlines of positive area.
    ring = [(6, 5), (3, 6), (6, 6), (6, 3), (3, 0), (6, 6)]
    result = polyweave.clip([ring], lambda d: d % 2, EPS)
    assert result is not None
    for polygon in result:
        assert len(polygon) >= 2
        assert all(math.isfinite(c) for point in polygon for c in point)


def test_coordinates_come_back_unrounded():
    tri = [(0.1, 0.2), (1.0 / 3.0, 0.2), (0.1, math.pi)]
    result = polyweave.clip([tri], inside, 1e-3)
    assert sorted(result[0]) == sorted(tri)
