"""The clipper module's contract: definition, argument checks and their order, reading
and its failure points, scaling and truncation, orientation, range errors, exact
arithmetic near the library's limit, geometry against shapely, offsets, and leaks."""

import gc
import math
import random
import sys

import pytest

import clipper

SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]
INNER = [(3, 3), (7, 3), (7, 7), (3, 7)]
LIMIT = 2**62 - 1


# ----- helpers ------------------------------------------------------------------------

def shoelace(polygon):
    """Signed area, positive counter-clockwise."""
    total = 0
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        total += x0 * y1 - x1 * y0
    return total / 2


def exact_shoelace(polygon):
    """Twice the signed area of a polygon of integer-valued floats, in exact integers."""
    points = [(int(x), int(y)) for x, y in polygon]
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))


def inside(polygons, point):
    """Even-odd membership over all polygons: a joined hole's slit runs both ways and
    cancels, an island inside a hole is a polygon of its own."""
    px, py = point
    crossings = 0
    for polygon in polygons:
        for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
            if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
                crossings += 1
    return crossings % 2 == 1


def rotations_equal(polygon, expected):
    """Same cyclic vertex sequence; the library chooses the first vertex."""
    polygon, expected = list(polygon), list(expected)
    return len(polygon) == len(expected) and any(
        polygon[i:] + polygon[:i] == expected for i in range(len(polygon)))


def star(rng, cx, cy, radius, points):
    """A simple star-shaped polygon with coordinates on a 1/1000 grid."""
    angles = [(k + rng.uniform(0.2, 0.8)) * 2 * math.pi / points for k in range(points)]
    return [(round(cx + r * math.cos(a), 3), round(cy + r * math.sin(a), 3))
            for a, r in ((a, radius * rng.uniform(0.3, 1.0)) for a in angles)]


# ----- module definition ----------------------------------------------------------------

CLIP_DOC = """Perform a boolean operation (clipping) btween 2 sets of polygons.

Parameters
----------
polyA : list of array-like[N][2]
    List of subject polygons. Each polygon is an array-like[N][2]
    object with the coordinates of the vertices of the polygon.
polyB : list of array-like[N][2]
    List of clip polygons. Each polygon is an array-like[N][2]
    object with the coordinates of the vertices of the polygon.
operation : {'or', 'and', 'xor', 'not'}
    Boolean operation to be executed. The 'not' operation returns
    the difference ``polyA - polyB``.

scaling : float
    Because *clipper* uses integer coordinates internally, it is
    useful to scale polygon coordinates before any operation and
    rescale the result back to the original size. For example, a
    value of 100 will preserve the first 2 decimal places of all
    coordinates.
Returns
-------
out : list of array-like[N][2]
    List of polygons resulting from the boolean operation."""

OFFSET_DOC = """Offset (inflate or deflate) a set of polygons.

Parameters
----------
polygons : list of array-like[N][2]
    List of subject polygons. Each polygon is an array-like[N][2]
    object with the coordinates of the vertices of the polygon.
distance : number
    Offset distance. Positive to expand, negative to shrink.
join : {'miter', 'bevel', 'round'}
    Type of join used to create the offset polygon.
tolerance : number
    For miter joints, this number must be at elast 2 and it
    represents the maximun distance in multiples of offset betwen new
    vertices and their original position before squaring to avoid
    spikes at acute joints. For round joints it indicates the
    curvature resolution in number of points per full circle.
scaling : float
    Because *clipper* uses integer coordinates internally, it is
    useful to scale polygon coordinates before any operation and
    rescale the result back to the original size. For example, a
    value of 100 will preserve the first 2 decimal places of all
    coordinates.
Returns
-------
out : list of array-like[N][2]
    List of polygons resulting from the offset operation."""


def test_module_definition():
    assert clipper.__name__ == "clipper"
    assert len(clipper.__doc__.split("\n")) == 3
    assert "clipper polygon library" in clipper.__doc__ and "maskwright" in clipper.__doc__
    assert clipper.clip.__doc__ == CLIP_DOC
    assert clipper.offset.__doc__ == OFFSET_DOC
    assert sorted(n for n in vars(clipper) if not n.startswith("__")) == ["clip", "offset"]


@pytest.mark.parametrize("call, message", [
    (lambda: clipper.clip([], [], "or"), r"clip\(\) takes exactly 4 arguments \(3 given\)"),
    (lambda: clipper.clip([], [], "or", 1.0, 1.0), r"clip\(\) takes exactly 4 arguments \(5 given\)"),
    (lambda: clipper.clip([], [], "or", scaling=1.0), r"clip\(\) takes no keyword arguments"),
    (lambda: clipper.clip([], [], b"or", 1.0), r"clip\(\) argument 3 must be str, not bytes"),
    (lambda: clipper.clip([], [], "or", "1"), r"must be real number, not str"),
    (lambda: clipper.offset([], 1.0, "miter", 2.0), r"offset\(\) takes exactly 5 arguments \(4 given\)"),
    (lambda: clipper.offset([], 1.0, "miter", 2.0, scaling=1), r"offset\(\) takes no keyword arguments"),
    (lambda: clipper.offset([], 1.0, 7, 2.0, 1.0), r"offset\(\) argument 3 must be str, not int"),
    (lambda: clipper.offset([], None, "miter", 2.0, 1.0), r"must be real number, not NoneType"),
])
def test_argument_parsing_errors_are_the_interpreters(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_embedded_null_in_keyword_fails_in_parsing():
    with pytest.raises(ValueError, match="embedded null character"):
        clipper.clip([], [], "or\0", 1.0)


OP_ERROR = "Operation must be one of 'or', 'and', 'xor', 'not'."
JOIN_ERROR = "Join must be one of 'miter', 'bevel', 'round'."
SCALING_ERROR = "scaling must be a finite, non-zero number."


# Each keyword error comes before the scaling test, and that before the sequence test;
# the finite-number checks of offset come right after the join lookup.
@pytest.mark.parametrize("call, error, message", [
    (lambda: clipper.clip(5, 6, "nand", 1.0), TypeError, OP_ERROR),
    (lambda: clipper.clip([SQUARE], [], "OR", 1.0), TypeError, OP_ERROR),
    (lambda: clipper.clip([SQUARE], [], "or ", 1.0), TypeError, OP_ERROR),
    (lambda: clipper.clip(5, [], "or", 1.0), TypeError, "First and second arguments must be sequences."),
    (lambda: clipper.clip([], 5, "and", 1.0), TypeError, "First and second arguments must be sequences."),
    (lambda: clipper.clip([], {}, "and", 1.0), TypeError, "First and second arguments must be sequences."),
    (lambda: clipper.offset(5, 1.0, "square", 2.0, 1.0), TypeError, JOIN_ERROR),
    (lambda: clipper.offset(5, math.inf, "Miter", 2.0, 1.0), TypeError, JOIN_ERROR),
    (lambda: clipper.offset(5, 1.0, "miter", 2.0, 1.0), TypeError, "First argument must be a sequence."),
    (lambda: clipper.offset(5, math.inf, "miter", 2.0, 1.0), ValueError, "not a finite number"),
    (lambda: clipper.offset(5, 1.0, "bevel", 2.0, math.nan), ValueError, SCALING_ERROR),
    (lambda: clipper.clip(5, 6, "or", 0.0), ValueError, SCALING_ERROR),
    (lambda: clipper.clip(5, 6, "nand", 0.0), TypeError, OP_ERROR),
    (lambda: clipper.offset(5, math.inf, "round", 0.0, 0.0), ValueError, SCALING_ERROR),
    (lambda: clipper.offset(5, 1.0, "square", 2.0, 0.0), TypeError, JOIN_ERROR),
    (lambda: clipper.offset(5, 1e300, "bevel", 2.0, 1e300), ValueError, "not a finite number"),
    (lambda: clipper.offset(5, 1.0, "round", 0.0, 1.0), ValueError, "arc tolerance"),
    (lambda: clipper.offset(5, 1.0, "round", math.nan, 1.0), ValueError, "arc tolerance"),
])
def test_check_order_and_messages(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    assert message in str(raised.value)
    if error is TypeError and message.endswith("."):
        assert str(raised.value) == message


@pytest.mark.parametrize("scaling", [0.0, -0.0, math.nan, math.inf, -math.inf])
def test_scaling_that_maps_no_coordinate_to_an_integer(scaling):
    # Once returned (), or blamed the first coordinate.
    for call in (lambda: clipper.clip([SQUARE], [SQUARE], "or", scaling),
                 lambda: clipper.clip([], [], "xor", scaling),
                 lambda: clipper.offset([SQUARE], 1.0, "miter", 2.0, scaling),
                 lambda: clipper.offset([], 0.0, "round", 8.0, scaling)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == SCALING_ERROR


def test_scaled_coordinate_overflowing_to_infinity():
    with pytest.raises(ValueError) as raised:
        clipper.clip([[(0, 0), (0, 0), (0, 0)]], [[(0, 0), (0, 0), (0, -1e300)]], "or", 1e300)
    assert str(raised.value) == "Coordinate y of vertex 2 of polygon 0 of polyB is not a finite number after scaling."


def test_tolerance_zero_is_only_checked_for_round():
    assert clipper.offset([SQUARE], 1.0, "bevel", 0.0, 1.0)
    assert clipper.offset([SQUARE], 1.0, "miter", 0.0, 1.0)
    assert clipper.offset([SQUARE], 0.0, "round", math.inf, 1.0)


# ----- reading -------------------------------------------------------------------------

class Log(list):
    pass


class Coordinate:
    def __init__(self, log, name, value):
        self.log, self.name, self.value = log, name, value

    def __float__(self):
        self.log.append(("float", self.name))
        if isinstance(self.value, BaseException):
            raise self.value
        return float(self.value)


class Vertex:
    def __init__(self, log, name, x, y):
        self.log, self.name, self.items = log, name, (x, y)

    def __getitem__(self, i):
        self.log.append(("item", self.name, i))
        return Coordinate(self.log, f"{self.name}.{'xy'[i]}", self.items[i])


class Polygon:
    def __init__(self, log, name, vertices):
        self.log, self.name, self.vertices = log, name, vertices

    def __len__(self):
        self.log.append(("len", self.name))
        return len(self.vertices)

    def __getitem__(self, j):
        self.log.append(("vertex", self.name, j))
        return self.vertices[j]


def recorded_set(log, name, polygons):
    return Polygon(log, name, [
        Polygon(log, f"{name}{i}", [Vertex(log, f"{name}{i}v{j}", x, y) for j, (x, y) in enumerate(p)])
        for i, p in enumerate(polygons)])


def test_reading_order():
    log = Log()
    a = recorded_set(log, "a", [[(0, 0), (1, 0), (0, 1)]])
    b = recorded_set(log, "b", [[(5, 5), (6, 5)]])
    clipper.clip(a, b, "or", 1.0)
    vertex = lambda p, j: [("vertex", p, j), ("item", f"{p}v{j}", 0), ("float", f"{p}v{j}.x"),
                           ("item", f"{p}v{j}", 1), ("float", f"{p}v{j}.y")]
    assert log == ([("len", "a"), ("vertex", "a", 0), ("len", "a0")]
                   + vertex("a0", 0) + vertex("a0", 1) + vertex("a0", 2)
                   + [("len", "b"), ("vertex", "b", 0), ("len", "b0")]
                   + vertex("b0", 0) + vertex("b0", 1))


class Boom(Exception):
    pass


@pytest.mark.parametrize("bad, error, last", [
    # the float conversion's own exception, unchanged
    (Boom("x"), Boom, ("float", "a0v1.x")),
    (ValueError("own"), ValueError, ("float", "a0v1.x")),
    # the scaled coordinate is checked as the vertex is stored, after both conversions
    (math.nan, ValueError, ("float", "a0v1.y")),
])
def test_reading_stops_at_the_first_failure(bad, error, last):
    log = Log()
    a = recorded_set(log, "a", [[(0, 0), (bad, 0), (0, 1)], [(0, 0), (1, 0), (0, 1)]])
    b = recorded_set(log, "b", [])
    with pytest.raises(error) as raised:
        clipper.clip(a, b, "or", 1.0)
    if isinstance(bad, BaseException):
        assert raised.value is bad
    assert log[-1] == last
    assert ("vertex", "a0", 2) not in log and ("len", "b") not in log


def test_conversion_failure_of_y_wins_over_a_bad_x():
    with pytest.raises(TypeError, match="must be real number, not str"):
        clipper.clip([[(math.nan, "y"), (1, 0), (0, 1)]], [], "or", 1.0)


class NoLength:
    def __getitem__(self, i):
        return [(0, 0), (1, 0), (0, 1)][i]


class BadLength(NoLength):
    def __len__(self):
        raise Boom("len")


class BadItem:
    """A sequence of three whose item 1 cannot be fetched."""

    def __init__(self, item=(0, 0)):
        self.item = item

    def __len__(self):
        return 3

    def __getitem__(self, i):
        if i == 1:
            raise Boom("item")
        return self.item


@pytest.mark.parametrize("call, error, message", [
    # second set, same message
    (lambda: clipper.clip([[(0, 0), (1, 0), (0, 1)]], [5], "or", 1.0), TypeError,
     "^Elements of the first argument must be sequences.$"),
    (lambda: clipper.offset([[(0, 0), (1, 0), (0, 1)], None], 1.0, "bevel", 2.0, 1.0), TypeError,
     "^Elements of the first argument must be sequences.$"),
    (lambda: clipper.clip([{0: (0, 0)}], [], "or", 1.0), TypeError,
     "^Elements of the first argument must be sequences.$"),
    (lambda: clipper.clip([[("a", 0), (1, 0), (0, 1)]], [], "or", 1.0), TypeError,
     "must be real number, not str"),
    # a string passes as a polygon; its one-character vertices do not convert
    (lambda: clipper.clip(["abc"], [], "or", 1.0), TypeError, "must be real number, not str"),
    (lambda: clipper.clip([[(1,), (1, 0), (0, 1)]], [], "or", 1.0), IndexError, "tuple index out of range"),
    (lambda: clipper.clip([[[1], (1, 0), (0, 1)]], [], "or", 1.0), IndexError, "list index out of range"),
    (lambda: clipper.clip([[5, (1, 0), (0, 1)]], [], "or", 1.0), TypeError, "'int' object"),
    (lambda: clipper.clip([NoLength()], [], "or", 1.0), TypeError, "has no len"),
    (lambda: clipper.clip([BadLength()], [], "or", 1.0), Boom, "len"),
    (lambda: clipper.clip(BadLength(), [], "or", 1.0), Boom, "len"),
    (lambda: clipper.clip([BadItem()], [], "or", 1.0), Boom, "item"),
    (lambda: clipper.clip([], BadItem([(0, 0), (1, 0), (0, 1)]), "or", 1.0), Boom, "item"),
])
def test_reading_failures(call, error, message):
    with pytest.raises(error, match=message):
        call()


class HugeLength:
    """Claims more items than any path set could hold."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        return [(0, 0), (1, 0), (0, 1)][i % 3]


def test_sizes_beyond_memory_raise_memory_error():
    huge = HugeLength()
    count = sys.getrefcount(huge)
    for call in (lambda: clipper.clip(huge, [], "or", 1.0),
                 lambda: clipper.clip([], [huge], "or", 1.0),
                 lambda: clipper.offset([huge], 1.0, "round", 8.0, 1.0)):
        with pytest.raises(MemoryError):
            call()
    assert sys.getrefcount(huge) == count


def test_degenerate_inputs_never_fail():
    # Repeated vertices, spikes, collinear runs and self-touching paths on a tiny grid:
    # the library may drop them (or, rounding crossings to the grid, return slivers),
    # but every call completes; none is taken for a failure of the library.
    rng = random.Random(11)
    def polygon():
        return [(rng.randint(0, 4), rng.randint(0, 4)) for _ in range(rng.randint(0, 8))]
    for _ in range(3000):
        a, b = [polygon() for _ in range(rng.randint(0, 3))], [polygon() for _ in range(rng.randint(0, 3))]
        for result in (clipper.clip(a, b, rng.choice(["or", "and", "xor", "not"]), 1.0),
                       clipper.offset(a, rng.choice([0.0, 1e-9, 0.3, 1.0, -0.5]),
                                      rng.choice(["miter", "bevel", "round"]), 8.0, 1.0)):
            assert all(len(p) >= 3 for p in result)


@pytest.mark.parametrize("x, scaling, message", [
    (math.nan, 1.0, "Coordinate x of vertex 1 of polygon 0 of %s is not a finite number."),
    (math.inf, 1.0, "Coordinate x of vertex 1 of polygon 0 of %s is not a finite number."),
    (-math.inf, 1.0, "Coordinate x of vertex 1 of polygon 0 of %s is not a finite number."),
    (2.0**63, 1.0, "Coordinate x of vertex 1 of polygon 0 of %s times scaling (9.2233720368547758e+18) lies "
                   "outside the signed 64-bit integer range."),
    (-1e19, 1.0, "outside the signed 64-bit integer range"),
    (1e10, 1e10, "outside the signed 64-bit integer range"),
])
def test_scaled_coordinate_without_integer_value(x, scaling, message):
    # The message names the argument, the polygon, the vertex and the axis.
    with pytest.raises(ValueError) as raised:
        clipper.clip([[(0, 0), (x, 0), (0, 1)]], [], "or", scaling)
    if "%s" in message:
        assert str(raised.value) == message % "polyA"
    else:
        assert message in str(raised.value)
    with pytest.raises(ValueError) as raised:
        clipper.clip([SQUARE], [SQUARE, [(0, 0), (x, 0), (0, 1)]], "or", scaling)
    if "%s" in message:
        assert str(raised.value) == (message % "polyB").replace("polygon 0", "polygon 1")
    with pytest.raises(ValueError) as raised:
        clipper.offset([[(0, 0), (0, 1), (1, x)]], 0.0, "miter", 2.0, scaling if scaling == 1e10 else 1.0)
    if "%s" in message:
        assert str(raised.value) == (message % "polygons").replace("x of vertex 1", "y of vertex 2")
    else:
        assert message in str(raised.value)


def test_coordinate_beyond_the_library_range():
    with pytest.raises(ValueError, match="range of the polygon library"):
        clipper.clip([[(0, 0), (2.0**62, 0), (0, 1)]], [], "or", 1.0)
    with pytest.raises(ValueError, match="range of the polygon library"):
        clipper.clip([SQUARE], [[(0, 0), (-(2.0**62), 0), (0, 1)]], "xor", 1.0)
    # -2^63 has a 64-bit value, but not one the library accepts
    with pytest.raises(ValueError, match="range of the polygon library"):
        clipper.clip([[(0, 0), (-(2.0**63), 0), (0, 1)]], [], "and", 1.0)
    # The refused coordinate is named as the caller gave it.
    with pytest.raises(ValueError) as raised:
        clipper.clip([SQUARE], [[(0, 0), (1, 0), (0, -(2.0**62))]], "xor", 1.0)
    assert str(raised.value) == (
        "Coordinate y of vertex 2 of polygon 0 of polyB times scaling (-4.6116860184273879e+18) lies outside "
        "the range of the polygon library (magnitude at most 4611686018427387903).")
    big = 2.0**62 - 1024
    (result,) = clipper.clip([[(0, 0), (big, 0), (0, big)]], [], "or", 1.0)
    assert rotations_equal(result, [(big, 0.0), (0.0, big), (0.0, 0.0)])


def test_offset_reaching_beyond_the_library_range():
    big = 2.0**61
    square = [(0, 0), (big, 0), (big, big), (0, big)]
    assert clipper.offset([square], 2.0**50, "miter", 2.0, 1.0)
    with pytest.raises(ValueError, match="range of the polygon library"):
        clipper.offset([square], big, "miter", 2.0, 1.0)
    with pytest.raises(ValueError, match="range of the polygon library"):
        clipper.offset([square], -big, "round", 8.0, 1.0)
    with pytest.raises(ValueError, match="range of the polygon library"):
        clipper.offset([square], 1.0, "miter", math.inf, 1.0)


# ----- scaling, truncation and the result format -----------------------------------------

@pytest.mark.parametrize("polygon, scaling, expected", [
    # (2.75, -2.75) is stored as (5, -5): truncation toward zero, not rounding
    ([(2.75, -2.75), (10.25, -2.75), (10.25, 10.75)], 2.0, [(2.5, -2.5), (10.0, -2.5), (10.0, 10.5)]),
    # 0.015 * 100 = 1.5 is stored as 1
    ([(0.015, 0.015), (1.0, 0.015), (0.015, 1.0)], 100.0, [(0.01, 0.01), (1.0, 0.01), (0.01, 1.0)]),
    # -5.5 becomes -5, not -6
    ([(-5.5, -5.5), (0, -5.5), (0, 0)], 1.0, [(-5.0, -5.0), (0.0, -5.0), (0.0, 0.0)]),
    # the coordinates come back divided by scaling: 49 / 49 is 1, 49 * (1 / 49) is not
    ([(0, 0), (1, 0), (1, 1)], 49.0, [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]),
    # a negative scaling mirrors the input; the orientation fix and the division undo it
    ([(0, 0), (4, 0), (0, 4)], -1.0, [(0.0, 0.0), (4.0, 0.0), (0.0, 4.0)]),
])
def test_scaling_and_truncation(polygon, scaling, expected):
    (result,) = clipper.clip([polygon], [], "or", scaling)
    assert rotations_equal(result, expected), result


def test_extra_vertex_items_are_ignored():
    assert clipper.clip([[(0, 0, 9), (4, 0, "x"), [4, 4, None], (0, 4)]], [], "or", 1.0) == \
        clipper.clip([[(0, 0), (4, 0), (4, 4), (0, 4)]], [], "or", 1.0)


def test_result_format():
    result = clipper.clip([[(0, 0), (4, 0), (0, 4)]], [], "or", 1)
    assert type(result) is tuple and len(result) == 1
    assert all(type(v) is tuple and len(v) == 2 and all(type(c) is float for c in v) for v in result[0])
    # tuples of floats can hold no cycle: the collector is spared them
    grown = clipper.offset([[(0, 0), (4, 0), (0, 4)]], 1.0, "round", 8.0, 1.0)
    assert not any(gc.is_tracked(t) for r in (result, grown) for t in (r, r[0]) + r[0])
    assert clipper.clip([], [], "or", 1.0) == ()
    assert clipper.offset([], 1.0, "round", 8.0, 1.0) == ()
    assert clipper.offset([], -1.0, "miter", 2.0, 1.0) == ()


@pytest.mark.parametrize("op", ["or", "and", "xor", "not"])
def test_empty_and_degenerate_inputs(op):
    assert clipper.clip([], [], op, 1.0) == ()
    # zero, one or two vertices, or no area: the library takes no part of them
    assert clipper.clip([[], [(1, 1)], [(0, 0), (5, 5)], [(0, 0), (1, 1), (2, 2)]], [[(3, 3)]], op, 1.0) == ()
    assert clipper.clip([SQUARE], [SQUARE], "xor", 1.0) == ()


def test_and_with_an_empty_set_is_empty():
    assert clipper.clip([SQUARE, INNER], [], "and", 1.0) == ()
    assert clipper.clip([], [SQUARE], "and", 1.0) == ()
    assert clipper.clip([], [SQUARE], "not", 1.0) == ()


# ----- orientation ---------------------------------------------------------------------

def test_every_input_polygon_counts_as_filled():
    clockwise = [(0, 0), (0, 10), (10, 10), (10, 0)]
    (result,) = clipper.clip([clockwise], [], "or", 1.0)
    assert rotations_equal(result, [(10.0, 10.0), (0.0, 10.0), (0.0, 0.0), (10.0, 0.0)])
    # a clockwise polygon nested in a counter-clockwise one of the same set cuts no hole
    assert clipper.clip([SQUARE, INNER[::-1]], [], "or", 1.0) == clipper.clip([SQUARE], [], "or", 1.0)
    # and a clockwise clip polygon still subtracts
    assert clipper.clip([SQUARE], [INNER[::-1]], "not", 1.0) == clipper.clip([SQUARE], [INNER], "not", 1.0)


def test_overlapping_polygons_of_one_set_merge():
    a = [(0, 0), (6, 0), (6, 6), (0, 6)]
    b = [(4, 4), (10, 4), (10, 10), (4, 10)]
    (merged,) = clipper.clip([a, b[::-1]], [], "or", 1.0)
    assert len(merged) == 8 and shoelace(merged) == 36 + 36 - 4


def spiral(limit, turns, width):
    """A square spiral band winding inwards from `limit`, counter-clockwise."""
    outer, inner = [], []
    r = limit
    for _ in range(turns):
        s = r - width
        outer += [(r, -r), (r, r), (-r, r), (-r, -s)]
        inner += [(s, -s), (s, s), (-s, s), (-s, -s + width)]
        r = s - width
    return outer + inner[::-1]


def test_orientation_is_exact_near_the_library_limit():
    # Near 2^62 the 64-bit fan sum of this spiral wraps to the wrong sign in both
    # directions. A small square inside the band, counter-clockwise, must merge with it
    # whichever way the spiral runs; with a misread spiral it would cut a hole instead.
    L = 2**62 - 1024                # coordinates that are exact floats
    w = (L // 64) // 1024 * 1024
    band = spiral(L, 3, w)
    x, h = L - w // 2, w // 4
    square = [(x - h, -h), (x + h, -h), (x + h, h), (x - h, h)]
    twice_area = exact_shoelace(band)
    assert twice_area > 0
    for turned in (band, band[::-1]):
        result = clipper.clip([[(float(a), float(b)) for a, b in turned], square], [], "or", 1.0)
        assert len(result) == 1
        assert exact_shoelace(result[0]) == twice_area


def test_bridge_is_exact_near_the_library_limit():
    # The outer's left side runs from (-L, -L) to (0, L); the hole's slit at y = 0 ends
    # on it at -L + L / 2 exactly, where the 64-bit product L * L overflows.
    L = 2**62 - 1024
    outer = [(-L, -L), (L, -L), (L, L), (0, L)]
    hole = [(0, 0), (2**40, 0), (2**40, 2**40), (0, 2**40)]
    (joined,) = clipper.clip([outer], [hole], "not", 1.0)
    bridge = (float(-L + L // 2), 0.0)
    assert joined.count(bridge) == 2
    assert exact_shoelace(joined) == exact_shoelace(outer) - exact_shoelace(hole)


# ----- holes joined into their outer contour ---------------------------------------------

def test_hole_is_joined_through_a_slit():
    (joined,) = clipper.clip([SQUARE], [INNER], "not", 1.0)
    assert rotations_equal(joined, [(0.0, 3.0), (3.0, 3.0), (3.0, 7.0), (7.0, 7.0), (7.0, 3.0), (3.0, 3.0),
                                    (0.0, 3.0), (0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 10.0)])
    assert shoelace(joined) == 100 - 16


def test_islands_come_after_their_outer_contour():
    ring = clipper.clip([SQUARE], [INNER], "not", 1.0)
    island = [(4, 4), (6, 4), (6, 6), (4, 6)]
    far = [(20, 0), (25, 0), (25, 5), (20, 5)]
    result = clipper.clip([SQUARE, far], [INNER], "not", 1.0)
    result = clipper.clip(list(result) + [island], [], "or", 1.0)
    assert len(result) == 3
    assert [round(shoelace(p)) for p in result] in ([84, 4, 25], [25, 84, 4])
    assert any(rotations_equal(p, ring[0]) for p in result)


# ----- geometry against shapely ----------------------------------------------------------

shapely = pytest.importorskip("shapely")
from shapely import geometry, ops  # noqa: E402

SHAPELY_OPS = {
    "or": lambda a, b: a.union(b),
    "and": lambda a, b: a.intersection(b),
    "xor": lambda a, b: a.symmetric_difference(b),
    "not": lambda a, b: a.difference(b),
}


def random_set(rng, count):
    return [star(rng, rng.uniform(0, 20), rng.uniform(0, 20), rng.uniform(2, 8), rng.randint(3, 14))
            for _ in range(count)]


def as_region(polygons):
    return ops.unary_union([geometry.Polygon(p) for p in polygons])


def perimeter(polygons):
    return sum(geometry.Polygon(p).length for p in polygons)


@pytest.mark.parametrize("op", ["or", "and", "xor", "not"])
@pytest.mark.parametrize("seed", range(8))
def test_clip_matches_shapely(op, seed):
    rng = random.Random(1000 * seed + len(op))
    a, b = random_set(rng, rng.randint(1, 5)), random_set(rng, rng.randint(1, 5))
    scaling = 1000.0
    result = clipper.clip(a, b, op, scaling)
    expected = SHAPELY_OPS[op](as_region(a), as_region(b))

    # Every polygon is an outer contour with its holes joined: positive area.
    assert all(shoelace(p) > 0 for p in result)
    # Truncation moves a vertex by less than 1/scaling per axis, and the library rounds
    # crossings to the integer grid.
    tolerance = 3 * (perimeter(a) + perimeter(b)) / scaling
    assert abs(sum(shoelace(p) for p in result) - expected.area) <= tolerance

    boundary = as_region(a).boundary.union(as_region(b).boundary)
    checked = 0
    for _ in range(400):
        point = (rng.uniform(-8, 28), rng.uniform(-8, 28))
        if boundary.distance(geometry.Point(point)) < 5 / scaling:
            continue
        assert inside(result, point) == expected.contains(geometry.Point(point)), point
        checked += 1
    assert checked > 300


# ----- offsets -------------------------------------------------------------------------

def test_miter_offset_of_a_square():
    (grown,) = clipper.offset([SQUARE], 1.0, "miter", 2.0, 1.0)
    assert rotations_equal(grown, [(-1.0, -1.0), (11.0, -1.0), (11.0, 11.0), (-1.0, 11.0)])
    for join in ("miter", "bevel", "round"):
        (shrunk,) = clipper.offset([SQUARE], -1.0, join, 8.0, 1000.0)
        assert rotations_equal(shrunk, [(1.0, 1.0), (9.0, 1.0), (9.0, 9.0), (1.0, 9.0)])


def test_zero_offset_is_the_union():
    assert clipper.offset([SQUARE], 0.0, "round", 8.0, 1.0) == clipper.clip([SQUARE], [], "or", 1.0)
    assert clipper.offset([SQUARE, INNER], 0.0, "miter", 2.0, 1.0) == clipper.clip([SQUARE], [], "or", 1.0)


@pytest.mark.parametrize("d", [0.5, 2.0, -1.5])
def test_offsets_match_shapely_areas(d):
    s, scaling = 10.0, 1000.0
    # Squared corners are cut at distance d from the vertex: each loses (sqrt(2) - 1)^2 d^2.
    areas = {
        "miter": (s + 2 * d) ** 2,
        "bevel": (s + 2 * d) ** 2 - 4 * (math.sqrt(2) - 1) ** 2 * d * d,
    }
    for join, expected in areas.items():
        result = clipper.offset([SQUARE], d, join, 2.0, scaling)
        if d < 0:
            expected = (s + 2 * d) ** 2
        assert abs(sum(shoelace(p) for p in result) - expected) < 4 * (s + 2 * abs(d)) / scaling
    # Round corners with 256 points per circle against shapely's buffer.
    result = clipper.offset([SQUARE], d, "round", 256, scaling)
    buffered = geometry.Polygon(SQUARE).buffer(d, quad_segs=64)
    assert abs(sum(shoelace(p) for p in result) - buffered.area) < 0.01 * abs(d) * s


L_SHAPE = [(0, 0), (20, 0), (20, 10), (10, 10), (10, 20), (0, 20)]


@pytest.mark.parametrize("d, join, tolerance", [
    (3.0, "miter", 2.0), (3.0, "miter", 10.0), (-2.5, "miter", 3.0),
    (2.5, "bevel", 0.0), (-2.0, "bevel", 7.0),
    (3.0, "round", 8.0), (-3.0, "round", 8.0), (4.0, "round", 64.0), (-0.5, "round", 3.0),
])
def test_offset_parameters_reach_the_library(d, join, tolerance):
    # pyclipper drives the same library; handed the parameters this module derives from
    # `tolerance` (a miter limit, or an arc tolerance with the sign of the distance), it
    # must give exactly the same outline.
    pyclipper = pytest.importorskip("pyclipper")
    scaling = 100.0
    miter_limit = tolerance if join == "miter" else 2.0
    arc = (1.0 - math.cos(math.pi / tolerance)) * (d * scaling) if join == "round" else 0.25
    jt = {"miter": pyclipper.JT_MITER, "bevel": pyclipper.JT_SQUARE, "round": pyclipper.JT_ROUND}[join]

    def reference(arc_tolerance):
        o = pyclipper.PyclipperOffset(miter_limit, arc_tolerance)
        o.AddPath([(int(x * scaling), int(y * scaling)) for x, y in L_SHAPE], jt, pyclipper.ET_CLOSEDPOLYGON)
        return [[(x / scaling, y / scaling) for x, y in node.Contour] for node in o.Execute2(d * scaling).Childs]

    result = [list(p) for p in clipper.offset([L_SHAPE], d, join, tolerance, scaling)]
    assert result == reference(arc)
    if join == "round" and d < 0:
        # the negative arc tolerance matters: its magnitude would round differently
        assert result != reference(-arc)


# ----- references and memory ---------------------------------------------------------------

def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    pytest.skip("no /proc/self/status")


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


def test_no_reference_or_memory_leaks():
    x, y = float(3.25e-2 * 100), float(7.5)  # fresh float objects, not cached constants
    vertex = (x, y)
    good = [[(0.0, 0.0), vertex, (0.0, 10.0)], [(1.0, 1.0), [5.0, 1.0], (5.0, 5.0), (1.0, 5.0)]]
    bad_type = [[(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)], 7]
    bad_float = [[(0.0, 0.0), vertex, ("no", 1.0)]]
    bad_index = [[(0.0, 0.0), vertex, (1.0,)]]
    bad_range = [[(0.0, 0.0), vertex, (2.0**62, 1.0)]]
    bad_nan = [[vertex, (math.nan, 1.0), (0.0, 1.0)]]
    bad_item = BadItem()
    operation, join, scaling = "xor", "round", float(1000)
    watched = [x, y, vertex, good, good[0], good[1], good[1][1], bad_type, bad_float, bad_float[0],
               bad_float[0][2], bad_index, bad_range, bad_nan, bad_item, operation, join, scaling]

    def calls():
        clipper.clip(good, bad_float[0:0], operation, scaling)
        clipper.clip(good, good[1:], operation, scaling)
        clipper.offset(good, 0.5, join, 16.0, scaling)
        clipper.offset(good, -0.5, "miter", 3.0, scaling)
        for failing in (bad_type, bad_float, bad_index, bad_range, bad_nan, bad_item):
            try:
                clipper.clip(good, failing, operation, scaling)
            except (TypeError, IndexError, ValueError, Boom):
                pass
            try:
                clipper.offset(failing, 1.0, join, 8.0, scaling)
            except (TypeError, IndexError, ValueError, Boom):
                pass
        for args in ((good, good, "nand", 1.0), (5, good, "or", 1.0), (good, good, "or")):
            try:
                clipper.clip(*args)
            except TypeError:
                pass

    for _ in range(500):
        calls()
    before = [sys.getrefcount(o) for o in watched]
    rss = resident_kib()
    for _ in range(5000):
        calls()
    assert [sys.getrefcount(o) for o in watched] == before
    if not under_address_sanitizer():  # its quarantine holds freed memory on purpose
        assert resident_kib() - rss < 2048
