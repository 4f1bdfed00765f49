"""numpy (n, 2) arrays as polygons: read from the array's memory, with exactly the values,
the messages and the failure points of reading the same array through its items.

The oracle is the same array seen through a subclass of ndarray: subclasses are read
through their items (a subclass may index differently from its memory), so the two reads
of one array must agree on every outcome, results and exceptions alike."""

import math

import pytest

import clipper
import polyweave

np = pytest.importorskip("numpy")


class ItemsOnly(np.ndarray):
    """An ndarray read through its items: the path every sequence takes."""


def outcome(call, *args):
    try:
        return ("result", call(*args))
    except Exception as exc:  # the exception is part of the outcome
        return (type(exc), str(exc))


def clipper_clip(polygons, scaling=100.0):
    return clipper.clip(polygons[:1], polygons[1:], "xor", scaling)


def clipper_offset(polygons, scaling=100.0):
    return clipper.offset(polygons, 0.25, "round", 16, scaling)


def polyweave_xor(polygons):
    return polyweave.clip(polygons, lambda *d: sum(x > 0 for x in d) % 2, 1e-9)


CALLS = [clipper_clip, clipper_offset, polyweave_xor]


def both_reads(call, arrays):
    fast = outcome(call, list(arrays))
    slow = outcome(call, [a.view(ItemsOnly) if isinstance(a, np.ndarray) else a for a in arrays])
    return fast, slow


def star(cx, cy, n, r0, r1, phase=0.0):
    return [(cx + (r0 if k % 2 else r1) * math.cos(phase + math.pi * k / n),
             cy + (r0 if k % 2 else r1) * math.sin(phase + math.pi * k / n)) for k in range(2 * n)]


# Off-grid values, so that the scaling truncates (0.015 * 100 = 1.5 becomes 1, -5.5 becomes -5).
STARS = [star(0.015, -5.5, 7, 2.3, 5.1), star(2.25, -3.125, 5, 1.7, 4.4, 0.3), star(-1.5, -4.0, 6, 1.0, 3.0, 0.1)]


def layouts(points, dtype):
    """The same vertices in C order, Fortran order, as a strided slice of a wider array,
    with a reversed row stride, and in the other byte order."""
    a = np.array(points, dtype=dtype)
    wide = np.zeros((2 * len(points), 5), dtype=dtype)
    wide[::2, 1:3] = a
    reversed_rows = np.ascontiguousarray(a[::-1])[::-1]
    return {
        "C": a,
        "F": np.asfortranarray(a),
        "strided": wide[::2, 1:3],
        "reversed": reversed_rows,
        "swapped": a.astype(a.dtype.newbyteorder()),
        "unaligned": unaligned(a),
        "read-only": read_only(a),
    }


def unaligned(a):
    """A copy of `a` whose memory starts one byte past an element boundary."""
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
    u = raw[1:].view(a.dtype).reshape(a.shape)
    u[...] = a
    return u


def read_only(a):
    r = a.copy()
    r.flags.writeable = False
    return r


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("dtype", ["float64", "float32", "float16", "int64", "int32", "int16", "int8",
                                   "uint64", "uint32", "uint8", "bool"])
def test_every_layout_and_type_reads_like_its_items(call, dtype):
    scale = {"int8": 10, "uint8": 10, "bool": 1}.get(dtype, 40)
    points = [[(x * scale, y * scale) for x, y in p] for p in STARS]
    if dtype.startswith("uint") or dtype == "bool":
        points = [[(abs(x), abs(y)) for x, y in p] for p in points]
    if dtype == "bool":
        points = [[(1, 0), (1, 1), (0, 1)], [(0, 0), (1, 0), (1, 1), (0, 1)]]
    per_layout = [layouts(p, dtype) for p in points]
    for name in per_layout[0]:
        arrays = [layout[name] for layout in per_layout]
        fast, slow = both_reads(call, arrays)
        assert fast == slow, name
        assert fast[0] == "result"
        if dtype == "float64":
            assert fast == outcome(call, points)


def test_numpy_results_match_lists_of_tuples_including_scaling_and_truncation():
    arrays = [np.array(p) for p in STARS]
    for scaling in (1.0, 3.0, 100.0, 1e6, -100.0):
        assert clipper_clip(arrays, scaling) == clipper_clip(STARS, scaling)
        assert clipper_offset(arrays, scaling) == clipper_offset(STARS, scaling)
    assert polyweave_xor(arrays) == polyweave_xor(STARS)
    # A set may mix arrays with lists and tuples.
    mixed = [arrays[0], STARS[1], tuple(STARS[2])]
    assert clipper_clip(mixed) == clipper_clip(STARS)
    assert polyweave_xor(mixed) == polyweave_xor(STARS)


# Long polygons are read a block of rows at a time, and those longer than a block keep
# the array's memory pinned while they are read: the lengths around the block size of
# 512 rows, every layout, and refused values in the first, a middle and the last block.
@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("vertices", [511, 512, 513, 1100])
def test_long_polygons_read_like_their_items(call, vertices):
    points = [star(0.015, -5.5, (vertices + 1) // 2, 2.3, 5.1)[:vertices], STARS[1]]
    for dtype in ("float64", "int32"):
        scale = 1.0 if dtype == "float64" else 1000.0
        per_layout = [layouts([(x * scale, y * scale) for x, y in p], dtype) for p in points]
        for name in per_layout[0]:
            fast, slow = both_reads(call, [layout[name] for layout in per_layout])
            assert fast == slow, (dtype, name)
            assert fast[0] == "result"
    for places in ([(0, 3, 1)], [(0, vertices // 2, 0)], [(0, vertices - 1, 0)], [(0, 100, 1), (0, vertices - 2, 1)]):
        arrays = [np.array(p) for p in points]
        for polygon, vertex, axis in places:
            arrays[polygon][vertex, axis] = math.nan
        fast, slow = both_reads(call, arrays)
        assert fast == slow
        assert fast[0] is ValueError


BAD = [math.nan, math.inf, -math.inf, 1e300]


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("bad", BAD)
def test_refused_coordinates_fail_with_the_same_message_at_the_same_place(call, bad):
    # Several bad values: the one reported depends on the module's order of reads
    # (clipper from the first polygon and vertex, x before y; polyweave from the last).
    for places in ([(0, 1, 0)], [(1, 2, 1)], [(0, 0, 1), (2, 3, 0)], [(0, 4, 0), (0, 4, 1), (1, 0, 0)]):
        arrays = [np.array(p) for p in STARS]
        for polygon, vertex, axis in places:
            arrays[polygon][vertex, axis] = bad
        fast, slow = both_reads(call, arrays)
        assert fast == slow
        assert fast == outcome(call, [[tuple(v) for v in a.tolist()] for a in arrays])
        if bad != 1e300 or call is not polyweave_xor:
            assert fast[0] is ValueError


# Arrays that are not (n, 2): each is read through its items and fails (or not) exactly
# as before. (n, 3) reads its first two columns.
SHAPES = {
    "n x 3": np.array([(0, 0, 9), (4, 0, 9), (4, 4, 9), (0, 4, 9)], dtype=float),
    "n x 1": np.zeros((4, 1)),
    "1-D": np.arange(8.0),
    "3-D": np.zeros((4, 2, 2)),
    "0-D": np.array(3.0),
    "empty n x 2": np.zeros((0, 2)),
    "empty 0 x 0": np.zeros((0, 0)),
    "n x 0": np.zeros((3, 0)),
    "object": np.array([(0, 0), (4, 0), ("4", 4), (0, 4)], dtype=object),
    "object with None": np.array([(0, 0), (4, None), (4, 4)], dtype=object),
    "strings": np.array([("0", "0"), ("4", "0"), ("4", "4")]),
    "complex": np.array([(0, 0), (4, 0), (4, 4)], dtype=complex),
    "long double": np.array([(0, 0), (4, 0), (4, 4), (0, 4)], dtype=np.longdouble),
    "record": np.array([(0.0, 0.0), (4.0, 0.0), (4.0, 4.0)], dtype=[("x", "f8"), ("y", "f8")]),
}


@pytest.mark.filterwarnings("ignore::numpy.exceptions.ComplexWarning")
@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("shape", list(SHAPES))
def test_other_shapes_fail_as_their_items_do(call, shape):
    arrays = [np.array(STARS[0]), SHAPES[shape], np.array(STARS[1])]
    fast, slow = both_reads(call, arrays)
    assert fast == slow


def test_subclasses_are_read_through_their_items():
    # A masked array hides its masked values from item access but not from its memory,
    # and a matrix keeps its rows two-dimensional: both go the items' way, as before.
    square = np.array([(0, 0), (4, 0), (4, 4), (0, 4)], dtype=float)
    masked = np.ma.masked_array(square, mask=[[0, 0], [0, 0], [1, 0], [0, 0]])
    for call in CALLS:
        with pytest.warns(UserWarning, match="masked element"):
            failed = outcome(call, [masked, square])
        assert failed[0] is ValueError and "not a finite number" in failed[1]
    with pytest.warns(PendingDeprecationWarning):
        matrix = np.asmatrix(square)
    for call in CALLS:
        assert outcome(call, [matrix])[0] is TypeError


def test_two_dimensional_memoryviews_are_read_from_memory():
    # Their items cannot be taken (multi-dimensional sub-views are not implemented),
    # so they are only readable at all through their memory.
    square = np.array([(0, 0), (4, 0), (4, 4), (0, 4)], dtype=np.int32)
    view = memoryview(square)
    assert clipper_clip([view]) == clipper_clip([square])
    assert polyweave_xor([view]) == polyweave_xor([square])
    assert polyweave_xor([memoryview(np.asfortranarray(square))]) == polyweave_xor([square])


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
def test_the_buffer_is_released_on_every_path(call):
    # An array whose memory is still exported cannot be resized.
    # Short and long polygons alike (the long ones hold a buffer request while read).
    for polygon in (STARS[1], star(1.0, -4.0, 700, 1.0, 3.0)):
        good = np.array(STARS[0])
        bad = np.array(polygon)
        bad[3, 1] = math.nan
        long_good = np.array(star(0.0, 0.0, 600, 1.0, 2.0))
        call([good, long_good, np.array(STARS[2])])
        with pytest.raises(ValueError):
            call([good, long_good, bad])
        for a in (good, bad, long_good):
            a.resize((2, 2), refcheck=False)


# The memory paths take a block of rows at a time and check it as a whole (clipper scales
# a block by a branch-free form of its rule, valid for products below 2^43 in magnitude;
# polyweave checks a block for finite values within 1e150), and go back to the value-by-
# value reading for a block that fails the check. A value is put at the block's edges
# (clipper reads blocks of 512 from row 0, polyweave from the last row down, so its
# blocks of a 600-row polygon are rows 88-599 and 0-87) and in the middle, and at a
# vertex of a small polygon; the outcome must be that of the same vertices as lists of
# tuples and through the array's items.
TWO_TO_43 = 2.0 ** 43
EDGE_VALUES = [
    math.nan, -math.inf, math.inf, 1e300, 1e150, math.nextafter(1e150, math.inf), -0.0, 5e-324,
    TWO_TO_43 - 0.5, math.nextafter(TWO_TO_43, 0.0), TWO_TO_43, TWO_TO_43 + 0.5, -TWO_TO_43 - 0.5,
    2.0 ** 51 + 0.5, 2.0 ** 52 + 1.0, 2.0 ** 62, 2.0 ** 63, -(2.0 ** 63),
    16.38, 16379.999999999998, 2.5, -2.5, 0.015, 1.0 / 3.0,
]


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("value", EDGE_VALUES)
def test_values_at_block_edges_read_like_lists_and_items(call, value):
    long_polygon = star(0.015, -5.5, 300, 2.3, 5.1)
    scalings = [None] if call is polyweave_xor else [1.0, 1000.0, 1.0 / 3.0, -100.0]
    for scaling in scalings:
        run = call if scaling is None else (lambda polygons: call(polygons, scaling))
        for polygon, row, axis in [(0, 0, 0), (0, 87, 1), (0, 88, 0), (0, 300, 1), (0, 511, 1), (0, 512, 0),
                                   (0, 599, 1), (1, 0, 0), (1, 9, 1)]:
            points = [list(long_polygon), list(STARS[1])]
            x, y = points[polygon][row]
            points[polygon][row] = (value, y) if axis == 0 else (x, value)
            fast, slow = both_reads(run, [np.array(p) for p in points])
            assert fast == slow == outcome(run, points), (scaling, polygon, row, axis)


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
def test_integer_arrays_with_values_beyond_double_precision_read_like_lists(call):
    # 2^53 + 1 has no double: the array's element and the list's int convert alike.
    points = [[(0, 0), (2 ** 53 + 1, 0), (2 ** 53 + 1, 2 ** 40 + 3), (5, 2 ** 40 + 3)], list(STARS[1])]
    arrays = [np.array(points[0], dtype=np.int64), np.array(points[1])]
    fast, slow = both_reads(call, arrays)
    assert fast == slow == outcome(call, points)


READERS = [lambda polygons: clipper.clip(polygons, [], "or", 100.0),
           lambda polygons: clipper.offset(polygons, 0.25, "round", 16, 100.0),
           lambda polygons: polyweave.clip(polygons, any, 1e-9)]


@pytest.mark.parametrize("read", READERS, ids=["clip", "offset", "polyweave"])
def test_sets_claiming_huge_sizes_fail_where_they_are_read(read):
    # The vertex storage is sized ahead from the lengths of lists, tuples and arrays only,
    # and at most to a bound: a broadcast view that claims more rows than it holds, and
    # (for polyweave, which has never sized anything by the number of polygons claimed)
    # a sequence that claims more polygons than memory could take, fail where they are
    # read, as before. (clipper makes an entry per polygon claimed before it reads any:
    # such a set raises MemoryError there, test_clipper.py.)
    class Claims(list):
        def __len__(self):
            return 2 ** 31 - 2

        def __getitem__(self, i):
            raise IndexError("no polygon %d" % i)

    if read is READERS[2]:
        with pytest.raises(IndexError, match="no polygon"):
            read(Claims())
    huge = np.broadcast_to(np.array([1.0, 2.0]), (2 ** 40, 2))
    with pytest.raises(TypeError, match="must be sequences"):
        read([np.array(STARS[0]), 5, huge] if read is not READERS[2] else [huge, 5, np.array(STARS[0])])


# A small array of packed doubles whose scaled coordinates all lie within +-(2^30 - 1)
# (clipper), or whose coordinates are all accepted (polyweave), is read by a shortcut;
# any other one is read again by the general path. Every row count from 0 to 9, in both
# orientations, beside a polygon that takes the shortcut.
@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("rows", range(10))
def test_small_arrays_of_every_row_count_read_like_lists(call, rows):
    ring = star(0.015, -5.5, 5, 2.3, 5.1)[:rows]
    for points in (ring, ring[::-1]):
        polygons = [points, STARS[1]]
        arrays = [np.array(points, dtype=float).reshape(-1, 2), np.array(STARS[1])]
        fast, slow = both_reads(call, arrays)
        assert fast == slow == outcome(call, polygons), points


# The shortcut's bound: products just inside and just outside 2^30 - 1, and up to 2^31
# (where 64-bit orientation terms would overflow), at two scalings, on squares in both
# orientations, and on a square wound twice, whose orientation sum exceeds 64 bits and
# is left to the 128-bit sum.
SMALL_BOUND = 2.0 ** 30 - 1.0


@pytest.mark.parametrize("call", [clipper_clip, clipper_offset], ids=lambda c: c.__name__)
@pytest.mark.parametrize("scaling", [1.0, 1000.0])
def test_small_arrays_at_the_bound_of_the_shortcut_read_like_lists(call, scaling):
    for product in (SMALL_BOUND - 1.0, math.nextafter(SMALL_BOUND, 0.0), SMALL_BOUND,
                    math.nextafter(SMALL_BOUND, math.inf), SMALL_BOUND + 0.5, 2.0 ** 30, 1.5 * 2.0 ** 30,
                    2.0 ** 31 - 1.0, 2.0 ** 31):
        v = product / scaling
        square = [(-v, -v), (v, -v), (v, v), (-v, v)]
        for points in (square, square[::-1], square * 2, square[::-1] * 2, [(0.0, 0.0), (v, 0.0), (v, 1.0)]):
            polygons = [points, STARS[1]]
            fast, slow = both_reads(lambda p: call(p, scaling), [np.array(points), np.array(STARS[1])])
            assert fast == slow == outcome(lambda p: call(p, scaling), polygons), (product, points)


def test_the_orientation_of_a_square_wound_twice_is_summed_beyond_64_bits():
    # Turned counter-clockwise, the square wound twice and two stars inside it fill the
    # stars with depth 4; left clockwise, the stars' depth would be -2 + 2 = 0, a hole.
    v = SMALL_BOUND - 1.0
    square = [(-v, -v), (v, -v), (v, v), (-v, v)]
    for wound in (square * 2, square[::-1] * 2):
        polygons = [wound, STARS[1], STARS[1]]
        expected = clipper.clip(polygons, [], "or", 1.0)
        assert len(expected) == 1 and len(expected[0]) == 4
        assert clipper.clip([np.array(p) for p in polygons], [], "or", 1.0) == expected
