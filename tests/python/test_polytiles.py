"""polytiles: tiled booleans and offsets against one `clipper` call on the same layer.

The pieces must cover what the single call covers, overlap nowhere, lie inside their
tiles, and differ from the single call only where a cut rounds a border crossing to the
grid: every vertex that is not one of the single call's lies within one grid unit of the
single call's outline (on a tile border, or at the end of a slit that the module puts
between grid points), and the area of the difference is at most what moving those
vertices by one unit can sweep. Shapely gives the layer's area independently."""

import math
import random

import numpy as np
import pytest
import shapely

import clipper
import polytiles

SCALING = 1000.0  # micrometres on a 1 nm grid
UNIT = 1.0 / SCALING
FINE = 1000.0 * SCALING


def nm(value):
    return round(value * 1000.0) / 1000.0


def shoelace(polygon):
    """Signed area; a slit run through both ways adds nothing."""
    a = np.asarray(polygon, dtype=np.float64)
    x, y = a[:, 0], a[:, 1]
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y))


def total_area(polygons):
    return sum(shoelace(p) for p in polygons)


def shapely_region(polygons):
    """The union of simple input polygons."""
    return shapely.union_all([shapely.Polygon(p) for p in polygons])


def layer(seed, nx=14, ny=12, pitch=2.5):
    """Rectangles, L-shapes, frames (whose unions have holes) and slanted triangles on
    a jittered grid, on the nm grid, as numpy arrays; neighbours overlap or touch."""
    rng = random.Random(seed)
    polygons = []
    for j in range(ny):
        for i in range(nx):
            x = nm(i * pitch + rng.uniform(-0.3, 0.3))
            y = nm(j * pitch + rng.uniform(-0.3, 0.3))
            w, h = nm(rng.uniform(1.0, 3.2)), nm(rng.uniform(1.0, 3.2))
            kind = rng.random()
            if kind < 0.4:
                ring = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
            elif kind < 0.7:
                t = nm(min(w, h) * 0.4)
                ring = [(x, y), (x + w, y), (x + w, y + t), (x + t, y + t), (x + t, y + h), (x, y + h)]
            elif kind < 0.85:
                t = nm(min(w, h) * 0.25)
                for r in ([(x, y), (x + w, y), (x + w, y + t), (x, y + t)],
                          [(x, y + h - t), (x + w, y + h - t), (x + w, y + h), (x, y + h)],
                          [(x, y), (x + t, y), (x + t, y + h), (x, y + h)],
                          [(x + w - t, y), (x + w, y), (x + w, y + h), (x + w - t, y + h)]):
                    polygons.append(np.array(r))
                continue
            else:
                ring = [(x, y), (nm(x + w), nm(y + rng.uniform(0, h))), (nm(x + rng.uniform(0, w)), y + h)]
            polygons.append(np.array([(nm(px), nm(py)) for px, py in ring]))
    return polygons


def rotations_equal(a, b):
    """The same polygons, whatever vertex each starts at."""
    def canonical(polygon):
        p = [tuple(v) for v in polygon]
        k = p.index(min(p))
        return tuple(p[k:] + p[:k])
    return sorted(map(canonical, a)) == sorted(map(canonical, b))


def slit_ends_off_grid():
    """Whether the clipper module puts a slit's end exactly on a slanted edge (between
    grid points), the one place apart from borders where a tile's vertex can move."""
    joined = clipper.clip([[(0, 0), (10, 0), (10, 10), (3, 10)]], [[(5, 5), (7, 5), (7, 7), (5, 7)]], "not", 1.0)
    return any(x != math.floor(x) for p in joined for x, _ in p)


def tile_of(polygon, edge):
    """The tile (i, j) a piece lies in, or None when it spans a border."""
    a = np.asarray(polygon) * SCALING
    tol = 1e-6
    cell = []
    for axis in (0, 1):
        lo, hi = a[:, axis].min(), a[:, axis].max()
        i = math.floor((lo + hi) / 2 / edge)
        if lo < i * edge - tol or hi > (i + 1) * edge + tol:
            return None
        cell.append(i)
    return tuple(cell)


def crossing_bound(single, edge):
    """The area that rounding the border crossings of the single call's outline can
    change: each crossing of an edge (v, w) moves by at most one unit along the border
    in each of the two tiles, which sweeps at most one unit times |vw|."""
    bound = 0.0
    for p in single:
        a = np.asarray(p) * SCALING
        b = np.roll(a, -1, axis=0)
        crossings = sum(np.abs(np.floor(a[:, axis] / edge) - np.floor(b[:, axis] / edge)) for axis in (0, 1))
        bound += float(np.sum(crossings * np.hypot(*(b - a).T))) * UNIT / SCALING
        if slit_ends_off_grid():
            # A slit's end between grid points comes back to the grid when a tile's
            # result is read for the cut.
            off = np.any(np.abs(a - np.round(a)) > 1e-6, axis=1)
            edges = np.hypot(*(b - a).T) / SCALING
            bound += float(np.sum((edges + np.roll(edges, 1))[off])) * UNIT
    return bound


def check_against_single(pieces, single, edge):
    """The tiled pieces against the single call's result (`edge` in grid units)."""
    assert all(shoelace(p) > 0 for p in pieces), "every piece counter-clockwise"
    assert all(tile_of(p, edge) is not None for p in pieces), "a piece spans a border"

    # A vertex that is not one of the single call's lies on a tile border (a rounded
    # crossing, a tile's corner) or, where the library rounded a crossing of two edges
    # differently with fewer polygons around, within one unit of the single call's
    # outline. Slit ends, which come twice in their polygon, may differ: where a hole
    # is joined depends on the outline that is cut, and the region is the same.
    outline = shapely.MultiLineString([list(p) + [p[0]] for p in single]) if single else None
    single_vertices = {tuple(v) for p in single for v in p}
    bound = crossing_bound(single, edge)
    for p in pieces:
        a = np.asarray(p)
        units = a * SCALING
        on_border = np.any(np.abs(units - np.round(units / edge) * edge) < 1e-6, axis=1)
        vertices = [tuple(v) for v in p]
        moved = np.array([v not in single_vertices and vertices.count(v) == 1 for v in vertices])
        inside = moved & ~on_border
        if inside.any():
            distance = shapely.distance(outline, shapely.points(a[inside]))
            assert distance.max() <= UNIT * (1 + 1e-9), "a vertex moved by more than one unit: %r" % (p,)
            edges = np.hypot(*(np.roll(a, -1, axis=0) - a).T)
            bound += float(np.sum((edges + np.roll(edges, 1))[inside])) * UNIT

    # The regions are compared on a grid a thousand times finer than the layer's, so
    # that the comparison itself rounds nothing that matters (shapely calls the
    # slit-joined outlines invalid, and repairs some of them wrongly).
    difference = clipper.clip(pieces, single, "xor", FINE)
    # The difference lies within one grid unit of the single call's outline ...
    if difference:
        corners = shapely.points(np.concatenate([np.asarray(p) for p in difference]))
        assert shapely.distance(outline, corners).max() <= UNIT * (1 + 2e-3)
    # ... and is no larger than moving those vertices by one unit can make it.
    assert total_area(difference) <= bound + 1e-9
    assert abs(total_area(pieces) - total_area(single)) <= bound + 1e-9


def oracle_tolerance(region):
    """Reading the layer onto the grid moves each vertex by less than a unit per axis."""
    return 1.5 * region.length * UNIT


A = layer(1)
B = layer(2)
# The same layer moved by half a pitch, so the two sets cross in earnest.
B = [p + (1.25, 0.9) for p in B]
EDGE = 7.3  # tiles that cut the grid at every phase


BOOLEANS = [
    ("merge", A, [], "or"),
    ("or", A, B, "or"),
    ("and", A, B, "and"),
    ("xor", A, B, "xor"),
    ("not", A, B, "not"),
]

OFFSETS = [
    ("miter grow", 0.05, "miter", 2.0),
    ("miter limit 4", 0.3, "miter", 4.0),
    ("round grow", 0.4, "round", 16.0),
    ("bevel grow", 0.2, "bevel", 2.0),
    ("miter shrink", -0.1, "miter", 2.0),
    ("round shrink", -0.15, "round", 32.0),
]


@pytest.mark.parametrize("name, a, b, operation", BOOLEANS, ids=[c[0] for c in BOOLEANS])
def test_clip_pieces_are_the_single_call(name, a, b, operation):
    single = clipper.clip(a, b, operation, SCALING)
    pieces = polytiles.clip(a, b, operation, SCALING, tile=EDGE, workers=3)
    assert len(pieces) > len(single)
    check_against_single(pieces, single, round(EDGE * SCALING))
    # The layer's area, independently of the library.
    ra, rb = shapely_region(a), shapely_region(b)
    expected = {"or": ra.union(rb), "and": ra.intersection(rb), "xor": ra.symmetric_difference(rb),
                "not": ra.difference(rb)}[operation]
    assert total_area(pieces) == pytest.approx(expected.area, abs=oracle_tolerance(expected))


@pytest.mark.parametrize("name, distance, join, tolerance", OFFSETS, ids=[c[0] for c in OFFSETS])
def test_offset_pieces_are_the_single_call(name, distance, join, tolerance):
    single = clipper.offset(A, distance, join, tolerance, SCALING)
    pieces = polytiles.offset(A, distance, join, tolerance, SCALING, tile=EDGE, workers=3)
    check_against_single(pieces, single, round(EDGE * SCALING))


def test_crossing_is_rounded_to_the_grid_on_the_border():
    # The edge (14, 0)-(0, 3) crosses the border x = 10 at y = 6/7, which the cut rounds
    # to 1 in both tiles: the pieces gain 1 - 6/7 and 1/7 of a unit squared, one unit.
    triangle = [[(0, 0), (14, 0), (0, 3)]]
    pieces = polytiles.clip(triangle, [], "or", 1.0, tile=10)
    assert rotations_equal(pieces, [[(0.0, 0.0), (10.0, 0.0), (10.0, 1.0), (0.0, 3.0)],
                                    [(10.0, 0.0), (14.0, 0.0), (10.0, 1.0)]])
    assert total_area(pieces) - 21.0 == pytest.approx(1.0)


def test_square_with_hole_across_four_tiles():
    square = [[(0, 0), (30, 0), (30, 30), (0, 30)]]
    hole = [[(12, 12), (18, 12), (18, 18), (12, 18)]]
    pieces = polytiles.clip(square, hole, "not", 1.0, tile=10)
    assert len(pieces) == 9
    assert total_area(pieces) == pytest.approx(900 - 36)
    centre = [p for p in pieces if tile_of(np.asarray(p) / 1000.0, 10) == (1, 1)]
    # The middle tile keeps the hole, joined into its outline by a slit.
    assert len(centre) == 1 and len(centre[0]) == 11
    assert shoelace(centre[0]) == pytest.approx(100 - 36)


def test_polygon_inside_a_tile_comes_back_unchanged():
    polygons = [p + 1.0 for p in layer(5, nx=3, ny=3)]
    single = clipper.clip(polygons, [], "or", SCALING)
    pieces = polytiles.clip(polygons, [], "or", SCALING, tile=1000.0)
    assert pieces == single


def test_grid_values_read_back_as_their_integers():
    k = np.concatenate([np.arange(-2_000_000, 2_000_000), 2 ** 40 + np.arange(100_000)]).astype(np.float64)
    for scaling in (1000.0, 100.0, 7.0, 1e6, 123.456):
        b = polytiles._grid_values(k, scaling)
        assert np.array_equal(np.trunc(b * scaling), k)
        assert np.all(np.abs(b * scaling - k) <= np.abs(k) * 2.0 ** -51)


def test_miter_reach_below_two_counts_as_two():
    # A spike whose mitred tip reaches more than one distance past its point with a
    # mitre limit of 1 (the library takes 2 for any limit below it): the tile beyond
    # x = 9.6 must see the spike.
    # The tip's angle is 70 degrees: mitred at 1 / sin(35 degrees) = 1.74 distances.
    needle = [[(0.0, -6.3), (9.0, 0.0), (0.0, 6.3)]]
    single = clipper.offset(needle, 0.5, "miter", 1.0, 1000.0)
    assert max(x for p in single for x, _ in p) > 9.0 + 1.7 * 0.5
    pieces = polytiles.offset(needle, 0.5, "miter", 1.0, 1000.0, tile=9.6)
    check_against_single(pieces, single, 9600)


def test_answer_does_not_depend_on_threads_or_input_form():
    lists = [[tuple(v) for v in p.tolist()] for p in A]
    one = polytiles.clip(A, B, "xor", SCALING, tile=EDGE, workers=1)
    assert polytiles.clip(A, B, "xor", SCALING, tile=EDGE, workers=8) == one
    assert polytiles.clip(lists, B, "xor", SCALING, tile=EDGE) == one


def test_numpy_forms_read_like_lists():
    # Integer arrays, a third column (ignored, as by the module), a two-vertex array
    # (no area) and a 3-D array of equal polygons all read as their (x, y) lists.
    squares = np.array([[(0, 0), (4, 0), (4, 4), (0, 4)], [(3, 3), (9, 3), (9, 9), (3, 9)]])
    forms = [list(squares), squares, [np.hstack([q, np.ones((4, 1))]) for q in squares],
             list(squares) + [np.array([(0.0, 0.0), (1.0, 1.0)])], [q.tolist() for q in squares]]
    answers = [polytiles.clip(f, [], "or", 1.0, tile=5) for f in forms]
    assert all(a == answers[0] for a in answers)
    assert total_area(answers[0]) == pytest.approx(16 + 36 - 1)


def test_empty_layers():
    assert polytiles.clip([], [], "or", SCALING, tile=5) == ()
    assert polytiles.clip(A, [], "and", SCALING, tile=5) == ()
    assert polytiles.offset([], 1.0, "round", 8, SCALING, tile=5) == ()
    # Polygons of fewer than three vertices have no area, as in the module.
    assert polytiles.clip([[(0, 0), (1, 1)], []], [], "or", SCALING, tile=5) == ()


def test_progress_bar_counts_tiles(capsys):
    polytiles.clip(A, [], "or", SCALING, tile=10.0, progress=True)
    err = capsys.readouterr().err
    assert "tile" in err and "/" in err


class Boom(MemoryError):
    pass


def test_failing_tile_raises_its_exception_naming_the_tile(monkeypatch):
    real = clipper.clip

    def failing(a, b, operation, scaling):
        # Only the tile that holds the square at (21, 21) fails.
        if any(np.min(np.asarray(p), axis=0).tolist() == [21.0, 21.0] for p in a):
            raise MemoryError("out of memory")
        return real(a, b, operation, scaling)

    monkeypatch.setattr(polytiles.clipper, "clip", failing)
    grid = [[(x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1)] for x in range(1, 40, 4) for y in range(1, 40, 4)]
    with pytest.raises(MemoryError, match=r"tile \(2, 2\) \[x 20 \.\. 30, y 20 \.\. 30\]: out of memory"):
        polytiles.clip(grid, [], "or", 1.0, tile=10)


def test_library_range_error_in_a_tile_names_the_tile():
    far = 4.6e18  # 1.2e16 below the library's limit
    square = [[(far - 1e6, 0), (far, 0), (far, 1e6), (far - 1e6, 1e6)]]
    with pytest.raises(ValueError, match=r"^tile \(.*range"):
        polytiles.offset(square, 2e16, "round", 8.0, 1.0, tile=1e17)


BAD_ARGUMENTS = [
    (dict(tile=0), ValueError, "tile must be positive"),
    (dict(tile=-5.0), ValueError, "tile must be positive"),
    (dict(tile=float("nan")), ValueError, "tile must be a finite number"),
    (dict(tile=float("inf")), ValueError, "tile must be a finite number"),
    (dict(tile=0.0004), ValueError, r"smaller than one unit of the grid \(1 / scaling = 0.001\)"),
    (dict(tile="10"), TypeError, "tile must be a number, not str"),
    (dict(tile=True), TypeError, "tile must be a number, not bool"),
    (dict(tile=5, workers=0), ValueError, "workers must be a positive integer"),
    (dict(tile=5, workers=2.5), TypeError, "workers must be a positive integer, not float"),
    (dict(tile=5, progress="yes"), TypeError, "progress must be True or False"),
    (dict(tile=5, client=object()), TypeError, "client must be a dask.distributed.Client"),
]


@pytest.mark.parametrize("keywords, error, message", BAD_ARGUMENTS,
                         ids=[str(k) for k, _, _ in BAD_ARGUMENTS])
def test_bad_keywords(keywords, error, message):
    with pytest.raises(error, match=message):
        polytiles.clip(A, [], "or", SCALING, **keywords)
    with pytest.raises(error, match=message):
        polytiles.offset(A, 0.1, "round", 16, SCALING, **keywords)


@pytest.mark.parametrize("call, error, message", [
    (lambda: polytiles.clip(A, [], "or", SCALING), TypeError, "tile"),
    (lambda: polytiles.clip(A, [], "nand", SCALING, tile=5), TypeError,
     r"^Operation must be one of 'or', 'and', 'xor', 'not'\.$"),
    (lambda: polytiles.offset(A, 1, "square", 2, SCALING, tile=5), TypeError,
     r"^Join must be one of 'miter', 'bevel', 'round'\.$"),
    (lambda: polytiles.offset(A, 1, "round", 0, SCALING, tile=5), ValueError, "tolerance"),
    (lambda: polytiles.offset(A, 1, "miter", float("inf"), SCALING, tile=5), ValueError, "mitre limit|range"),
    (lambda: polytiles.offset(A, float("nan"), "miter", 2, SCALING, tile=5), ValueError, "not a finite"),
    (lambda: polytiles.clip(A, [], "or", 0.0, tile=5), ValueError, "scaling must be a positive"),
    (lambda: polytiles.clip(A, [], "or", float("nan"), tile=5), ValueError, "scaling must be a positive"),
    (lambda: polytiles.clip(5, [], "or", SCALING, tile=5), TypeError, "polyA must be a sequence"),
    (lambda: polytiles.clip(A, [5], "or", SCALING, tile=5), TypeError, r"polyB\[0\] is not a sequence"),
    (lambda: polytiles.clip(A, [[(0, 0), (1,), (0, 1)]], "or", SCALING, tile=5), TypeError, r"polyB\[0\]"),
    (lambda: polytiles.clip([[(0, 0), (1, float("nan")), (0, 1)]], [], "or", SCALING, tile=5),
     ValueError, r"polyA\[0\]: a scaled coordinate is not finite"),
    (lambda: polytiles.offset([[(0, 0), (1, 0), (0, 1e30)]], 1, "round", 8, SCALING, tile=5),
     ValueError, r"polygons\[0\]: .* outside the library's range"),
], ids=["no tile", "operation", "join", "round tolerance 0", "infinite mitre", "nan distance",
        "zero scaling", "nan scaling", "set not a sequence", "polygon not a sequence",
        "short vertex", "nan coordinate", "out of range"])
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_tile_too_small_for_the_layer():
    with pytest.raises(ValueError, match="tile too small for this layer"):
        polytiles.clip([[(0, 0), (1e6, 0), (1e6, 1e6)]], [], "or", SCALING, tile=0.01)


# ------------------------------------------------------------------ on a Dask cluster

@pytest.fixture(scope="module")
def dask_client():
    # Two worker processes on loopback; they import the installed package (and, under
    # the sanitizer run, inherit its preload and module path).
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=":0")
    client = distributed.Client(cluster)
    try:
        yield client
    finally:
        client.close()
        cluster.close()


def test_dask_gives_the_threads_answer(dask_client):
    assert polytiles.clip(A, B, "not", SCALING, tile=EDGE, client=dask_client) == \
        polytiles.clip(A, B, "not", SCALING, tile=EDGE)
    single = clipper.offset(A, 0.05, "miter", 2.0, SCALING)
    pieces = polytiles.offset(A, 0.05, "miter", 2.0, SCALING, tile=EDGE, client=dask_client, progress=True)
    check_against_single(pieces, single, round(EDGE * SCALING))


def test_dask_tile_error_names_the_tile(dask_client):
    far = 4.6e18  # 1.2e16 below the library's limit
    square = [[(far - 1e6, 0), (far, 0), (far, 1e6), (far - 1e6, 1e6)]]
    with pytest.raises(ValueError, match=r"^tile \(.*range"):
        polytiles.offset(square, 2e16, "round", 8.0, 1.0, tile=1e17, client=dask_client)
    # The cluster still works after the failure.
    assert len(polytiles.clip([[(0, 0), (3, 0), (3, 3)]], [], "or", 1.0, tile=2, client=dask_client)) == 3


def test_workers_with_client_is_an_error(dask_client):
    with pytest.raises(ValueError, match="workers applies to the thread pool"):
        polytiles.clip(A, [], "or", SCALING, tile=5, client=dask_client, workers=2)
