"""Tiled booleans and offsets of whole layers, on the machine's cores or on a Dask cluster.

`clip` and `offset` take the same polygon sets and keywords as `clipper.clip` and
`clipper.offset`, cut the plane into square tiles of edge `tile`, run the `clipper`
operation once per tile on the polygons near that tile, and cut each tile's result to
the tile's rectangle. The answer has `clipper`'s form (a tuple of counter-clockwise
polygons with holes joined through slits), and every polygon of it lies inside one tile:
a polygon that crosses a tile border comes back as pieces, one per tile. That is the
price of tiling. Feed the pieces to one `clipper.clip(pieces, [], "or", scaling)` where
whole outlines are needed, or keep them: as a layer, the pieces cover exactly what the
outlines cover.

The grid
    Tile borders lie on the integer grid of `scaling`: the tile edge is rounded to a
    whole number T of grid units, and the borders are the lines x = i * T / scaling and
    y = j * T / scaling for all integers i, j (tile (i, j) spans [i, i + 1] * T by
    [j, j + 1] * T units). The border coordinates handed to `clipper` are chosen so that
    multiplying them by `scaling` gives the border's integer again.

Which polygons a tile sees
    A polygon goes to every tile that its bounding box, grown by the halo, meets. The
    halo is what the operation can move outline away from its polygon:
      - booleans ("or", "and", "xor", "not"): 0; the result at a point depends only on
        which input polygons cover that point;
      - "round" offsets: |distance|; every arc point lies on the circle of radius
        |distance| around its vertex (`tolerance` only sets how many there are);
      - "bevel" offsets: sqrt(2) * |distance|; the library squares a corner off with
        two points at most |distance| / cos(pi / 4) from the vertex (at a full turn);
      - "miter" offsets: max(tolerance, 2) * |distance|; a mitre point lies at most
        `tolerance` times |distance| from its vertex, and the library treats every
        mitre limit below 2 as 2 (a corner it does not mitre it squares off, within
        sqrt(2) * |distance|).
    Every halo is then grown by one grid unit for the rounding of the input
    coordinates to the grid, and an offset's by one more for the library's rounding of
    the points it makes.
    A larger halo only costs time; a smaller one would lose outline, so it errs large.

Why the pieces are the single call's result
    A boolean is decided point by point, so inside a tile the operation on the polygons
    that reach the tile is the operation on the whole layer, and cutting to the tile
    keeps exactly that part. An offset is the union of the offsets of the single
    polygons (each polygon is grown or shrunk on its own, then the grown outlines are
    merged), and a polygon whose offset cannot reach a tile adds nothing there. The
    tiles cover the plane and overlap only along their borders, so the pieces together
    are the single call's result.

Where they differ
    The library works on integer coordinates. Where an edge of a tile's result crosses a
    tile border, the cut makes a new vertex on the border and rounds it to the grid, so
    that vertex lies up to one grid unit (1 / scaling) along the border from the exact
    crossing (the neighbouring tile rounds its own end of the same edge). A tile's
    result is read back for the cut at exactly its grid values and polygons inside the
    tile are not cut at all, so nothing else moves, with two exceptions, each also less
    than one unit: the end of a joined hole's slit, where the `clipper` module puts it
    between grid points on a slanted edge, comes back to the grid when it is read for
    the cut; and where two grown outlines cross, the library, which sees fewer polygons
    in a tile, can round the crossing to the other neighbouring grid point (rare: 3 of
    13,000 vertices of the offsets in the tests, none in booleans). The outline
    therefore differs from the single call's by less than one grid unit, only at those
    vertices, and the area by at most one grid unit times the length of the edges at
    each of them. Slits may also run elsewhere: where a hole is joined depends on the
    outline around it, and a tile cuts that outline.

Execution
    `client=None` runs the tiles in a thread pool of `workers` threads (default: the
    cores this process may use). With a `dask.distributed.Client` the tiles are tasks of
    that client's cluster, sent as numpy arrays; at most a few tiles per worker thread
    are in flight at once, so a worker holds a few tiles' polygons, not the layer. Dask
    and tqdm come with the `distributed` extra (`pip install .[distributed]`);
    `progress=True` shows a tqdm bar of finished tiles. A tile whose operation raises
    makes the call raise the same exception type, with the tile named in front of the
    message; the tiles not yet run are cancelled.
"""

from __future__ import annotations

import math
import os
import pickle
import queue
import sys
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from itertools import chain
from typing import Any, Callable, List, Literal, Optional, Sequence, Tuple

import numpy as np

import clipper

__all__ = ["clip", "offset", "tile_grid"]

Point = Tuple[float, float]
Result = Tuple[Tuple[Point, ...], ...]
Operation = Literal["or", "and", "xor", "not"]
Join = Literal["miter", "bevel", "round"]

# The library's coordinate range (2^62 - 1) in grid units.
_LIBRARY_RANGE = 4611686018427387903.0
# Polygon-to-tile pairs beyond this are a tile far too small for the layer.
_MAX_PAIRS = 200_000_000
# Tiles kept in flight per worker thread of a Dask cluster.
_IN_FLIGHT_PER_THREAD = 3


# ------------------------------------------------------------------ arguments

def _number(value: Any, name: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError("%s must be a number, not %s" % (name, type(value).__name__))
    return float(value)


def _scaling(value: Any) -> float:
    scaling = _number(value, "scaling")
    if not (math.isfinite(scaling) and scaling > 0):
        raise ValueError("scaling must be a positive finite number (got %r)" % scaling)
    return scaling


def _tile_units(value: Any, scaling: float) -> int:
    """The tile edge as a whole number of grid units."""
    tile = _number(value, "tile")
    if not math.isfinite(tile):
        raise ValueError("tile must be a finite number (got %r)" % tile)
    if tile <= 0:
        raise ValueError("tile must be positive (got %r)" % tile)
    units = tile * scaling
    if units < 1.0:
        raise ValueError(
            "tile %r is smaller than one unit of the grid (1 / scaling = %r)" % (tile, 1.0 / scaling))
    if units > _LIBRARY_RANGE:
        raise ValueError("tile %r times scaling lies outside the library's coordinate range" % tile)
    return int(math.floor(units + 0.5))


def _workers(value: Any, client: Any) -> int:
    if client is not None:
        if value is not None:
            raise ValueError("workers applies to the thread pool; with a client the cluster's "
                             "workers run the tiles")
        if not (callable(getattr(client, "submit", None)) and callable(getattr(client, "nthreads", None))):
            raise TypeError("client must be a dask.distributed.Client, not %s" % type(client).__name__)
        return 0
    if value is None:
        return _machine_cores()
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("workers must be a positive integer, not %s" % type(value).__name__)
    if value < 1:
        raise ValueError("workers must be a positive integer (got %d)" % value)
    return int(value)


def _machine_cores() -> int:
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def _progress(value: Any) -> bool:
    if not isinstance(value, bool):
        raise TypeError("progress must be True or False, not %s" % type(value).__name__)
    return value


# ------------------------------------------------------------------ the grid

def _grid_values(units: np.ndarray, scaling: float) -> np.ndarray:
    """Doubles that the `clipper` module reads back as exactly these integer grid units.

    k / scaling times scaling is not always k again (1048.574 * 1000 is
    1048574.0000000001, 1048.572 * 1000 is 1048571.9999999999, which truncates to
    1048571). Of the quotient and its two neighbouring doubles, take the one whose
    product is k, or else the one whose product lies just beyond k away from zero, which
    truncates to k."""
    k = np.asarray(units, dtype=np.float64)
    b = k / scaling
    p = b * scaling
    away = np.nextafter(b, np.copysign(np.inf, k))
    toward = np.nextafter(b, np.copysign(0.0, k))
    short = np.abs(p) < np.abs(k)
    over = np.abs(p) > np.abs(k)
    b = np.where(short, away, b)
    b = np.where(over & (toward * scaling == k), toward, b)
    return b


def tile_grid(tile: float, scaling: float) -> float:
    """The tile edge that `clip` and `offset` use for these arguments: `tile` rounded to
    a whole number of grid units (1 / `scaling`). Tile (i, j) spans
    [i, i + 1] * tile_grid(...) by [j, j + 1] * tile_grid(...)."""
    scaling = _scaling(scaling)
    return _tile_units(tile, scaling) / scaling


# ------------------------------------------------------------------ reading the layer

class _Layer:
    """One polygon set as one array of vertices (x, y) and the start of each polygon."""

    def __init__(self, points: np.ndarray, starts: np.ndarray) -> None:
        self.points = points
        self.starts = starts

    @property
    def count(self) -> int:
        return len(self.starts) - 1


def _read_polygon(polygon: Any, where: str) -> np.ndarray:
    if isinstance(polygon, np.ndarray) and polygon.ndim == 2 and polygon.shape[1] >= 2 \
            and polygon.dtype.kind in "fiu":
        return polygon[:, :2]
    try:
        array = np.asarray(polygon, dtype=np.float64)
    except (TypeError, ValueError) as exc:
        raise TypeError("%s is not a sequence of (x, y) vertices: %s" % (where, exc)) from None
    if array.size == 0:
        return np.empty((0, 2))
    if array.ndim != 2 or array.shape[1] < 2:
        raise TypeError("%s is not a sequence of (x, y) vertices (its shape is %s)"
                        % (where, array.shape))
    return array[:, :2]


def _concatenated(polygons: Any, name: str) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """All vertices (x, y) as one array, each polygon's vertex count, and the index of
    each polygon in the set; polygons of fewer than three vertices, which the library
    ignores, are left out."""
    if all(type(p) is np.ndarray for p in polygons):
        # The fast form: one concatenation checks that every array is (n, k), k >= 2.
        lengths = np.fromiter(map(len, polygons), dtype=np.int64, count=len(polygons))
        try:
            points = np.concatenate(polygons) if len(polygons) else np.empty((0, 2))
        except ValueError:
            points = None
        if points is not None and points.ndim == 2 and points.shape[1] >= 2 and points.dtype.kind in "fiu":
            keep = lengths >= 3
            if not keep.all():
                points = points[np.repeat(keep, lengths)]
            return points[:, :2].astype(np.float64, copy=False), lengths[keep], np.flatnonzero(keep)
    arrays = []
    indices = []
    for i in range(len(polygons)):
        array = _read_polygon(polygons[i], "%s[%d]" % (name, i))
        if len(array) >= 3:
            arrays.append(array)
            indices.append(i)
    if not arrays:
        return np.empty((0, 2)), np.empty(0, dtype=np.int64), np.empty(0, dtype=np.int64)
    lengths = np.fromiter(map(len, arrays), dtype=np.int64, count=len(arrays))
    points = np.concatenate(arrays).astype(np.float64, copy=False)
    return points, lengths, np.array(indices, dtype=np.int64)


def _read_layer(polygons: Any, name: str, scaling: float) -> _Layer:
    if isinstance(polygons, (str, bytes)) or not hasattr(polygons, "__len__") \
            or not hasattr(polygons, "__getitem__"):
        raise TypeError("%s must be a sequence of polygons, not %s" % (name, type(polygons).__name__))
    points, lengths, indices = _concatenated(polygons, name)
    bad = ~(np.abs(points) * scaling <= _LIBRARY_RANGE)
    if bad.any():
        vertex = int(np.nonzero(bad.any(axis=1))[0][0])
        index = indices[int(np.searchsorted(np.cumsum(lengths), vertex, side="right"))]
        raise ValueError("%s[%d]: a scaled coordinate is not finite or lies outside the "
                         "library's range (magnitude at most 4611686018427387903)" % (name, index))
    starts = np.zeros(len(lengths) + 1, dtype=np.int64)
    np.cumsum(lengths, out=starts[1:])
    return _Layer(points, starts)


# ------------------------------------------------------------------ partitioning

class _Tile:
    """A tile's index (i, j), its rectangle in grid units and the indices of the
    polygons of each set that reach it."""

    __slots__ = ("i", "j", "box", "members")

    def __init__(self, i: int, j: int, box: Tuple[int, int, int, int],
                 members: List[np.ndarray]) -> None:
        self.i = i
        self.j = j
        self.box = box
        self.members = members

    def name(self, scaling: float) -> str:
        x0, y0, x1, y1 = (v / scaling for v in self.box)
        return "tile (%d, %d) [x %.12g .. %.12g, y %.12g .. %.12g]" % (self.i, self.j, x0, x1, y0, y1)


def _bounding_boxes(layer: _Layer, scaling: float) -> np.ndarray:
    """Each polygon's bounding box in grid units, as (xmin, ymin, xmax, ymax) rows."""
    heads = layer.starts[:-1]
    boxes = np.empty((layer.count, 4))
    for axis in (0, 1):
        column = layer.points[:, axis]
        boxes[:, axis] = np.minimum.reduceat(column, heads)
        boxes[:, axis + 2] = np.maximum.reduceat(column, heads)
    return boxes * scaling


def _tile_pairs(boxes: np.ndarray, halo: int, units: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """(polygon, i, j) for every tile (i, j) that a polygon's grown box meets."""
    if len(boxes) == 0:
        empty = np.empty(0, dtype=np.int64)
        return empty, empty, empty
    lo = np.floor(boxes[:, :2]) - halo
    hi = np.ceil(boxes[:, 2:]) + halo
    first = np.floor(lo / units).astype(np.int64)
    last = np.floor(hi / units).astype(np.int64)
    span = last - first + 1
    counts = span[:, 0] * span[:, 1]
    total = float(np.sum(counts.astype(np.float64)))
    if total > _MAX_PAIRS:
        raise ValueError("tile too small for this layer: %.3g polygon-tile pairs (at most %d); "
                         "use a larger tile" % (total, _MAX_PAIRS))
    polygon = np.repeat(np.arange(len(boxes), dtype=np.int64), counts)
    k = np.arange(len(polygon), dtype=np.int64) - np.repeat(np.cumsum(counts) - counts, counts)
    width = span[polygon, 0]
    i = first[polygon, 0] + k % width
    j = first[polygon, 1] + k // width
    return polygon, i, j


def _partition(layers: Sequence[_Layer], halo: int, units: int, scaling: float,
               needed: Callable[[List[int]], bool]) -> List[_Tile]:
    """The tiles that some polygon reaches, in row order (j, then i), each with the
    polygons of every set that reach it in their input order. `needed` gets the number
    of polygons per set and says whether the tile can have a result."""
    pairs = [_tile_pairs(_bounding_boxes(layer, scaling), halo, units) for layer in layers]
    which = np.concatenate([np.full(len(p[0]), s, dtype=np.int64) for s, p in enumerate(pairs)])
    polygon = np.concatenate([p[0] for p in pairs])
    i = np.concatenate([p[1] for p in pairs])
    j = np.concatenate([p[2] for p in pairs])
    if len(polygon) == 0:
        return []
    # One sort by (j, i, set, polygon) groups the pairs by tile and keeps input order.
    order = np.lexsort((polygon, which, i, j))
    polygon, which, i, j = polygon[order], which[order], i[order], j[order]
    change = np.flatnonzero((np.diff(i) != 0) | (np.diff(j) != 0)) + 1
    bounds = np.concatenate([[0], change, [len(polygon)]])
    tiles = []
    for a, b in zip(bounds[:-1], bounds[1:]):
        members = [polygon[a:b][which[a:b] == s] for s in range(len(layers))]
        if not needed([len(m) for m in members]):
            continue
        ti, tj = int(i[a]), int(j[a])
        box = (ti * units, tj * units, (ti + 1) * units, (tj + 1) * units)
        tiles.append(_Tile(ti, tj, box, members))
    return tiles


def _gather(layer: _Layer, members: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """The vertices and polygon starts of the chosen polygons, as one array each."""
    heads = layer.starts[members]
    lengths = layer.starts[members + 1] - heads
    starts = np.zeros(len(members) + 1, dtype=np.int64)
    np.cumsum(lengths, out=starts[1:])
    vertex = np.repeat(heads - starts[:-1], lengths) + np.arange(starts[-1], dtype=np.int64)
    return layer.points[vertex], starts


# ------------------------------------------------------------------ one tile

def _split(points: np.ndarray, starts: np.ndarray) -> List[np.ndarray]:
    """The polygons as views into one array of vertices."""
    bounds = starts.tolist()
    return [points[a:b] for a, b in zip(bounds[:-1], bounds[1:])]


def _rectangle(box: Tuple[int, int, int, int], scaling: float) -> np.ndarray:
    x0, y0, x1, y1 = _grid_values(np.array(box, dtype=np.float64), scaling)
    return np.array([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def _exact(polygons: List[Tuple[Point, ...]], scaling: float) -> List[np.ndarray]:
    """The polygons with every coordinate that is a grid value (an integer divided by
    `scaling`) replaced by the double that reads back as that integer; other
    coordinates (a slit's end between grid points) stay as they are."""
    lengths = [len(p) for p in polygons]
    points = np.array(list(chain.from_iterable(polygons)), dtype=np.float64)
    scaled = points * scaling
    nearest = np.rint(scaled)
    on_grid = np.abs(scaled - nearest) <= np.abs(scaled) * 2.0 ** -44
    points = np.where(on_grid, _grid_values(nearest, scaling), points)
    starts = np.zeros(len(lengths) + 1, dtype=np.int64)
    np.cumsum(lengths, out=starts[1:])
    return _split(points, starts)


def _cut(result: Result, box: Tuple[int, int, int, int], scaling: float) -> Result:
    """The part of a tile's result inside the tile's rectangle. Polygons inside it are
    kept as they are, polygons outside it dropped; only those across a border are cut."""
    if not result:
        return result
    # A coordinate on a border comes back from the module as border / scaling, and the
    # division is monotonic: comparing quotients compares grid units.
    x0, y0, x1, y1 = (v / scaling for v in box)
    lengths = np.fromiter(map(len, result), dtype=np.int64, count=len(result))
    points = np.array(list(chain.from_iterable(result)), dtype=np.float64)
    heads = np.zeros(len(result), dtype=np.int64)
    np.cumsum(lengths[:-1], out=heads[1:])
    low = np.minimum.reduceat(points, heads, axis=0)
    high = np.maximum.reduceat(points, heads, axis=0)
    meets = (high[:, 0] > x0) & (low[:, 0] < x1) & (high[:, 1] > y0) & (low[:, 1] < y1)
    inside = (low[:, 0] >= x0) & (high[:, 0] <= x1) & (low[:, 1] >= y0) & (high[:, 1] <= y1)
    kept = [result[k] for k in np.flatnonzero(meets & inside).tolist()]
    across = [result[k] for k in np.flatnonzero(meets & ~inside).tolist()]
    if across:
        kept.extend(clipper.clip(_exact(across, scaling), [_rectangle(box, scaling)], "and", scaling))
    return tuple(kept)


def _clip_tile(a_points: np.ndarray, a_starts: np.ndarray, b_points: np.ndarray,
               b_starts: np.ndarray, operation: Operation, scaling: float,
               box: Tuple[int, int, int, int]) -> Result:
    result = clipper.clip(_split(a_points, a_starts), _split(b_points, b_starts), operation, scaling)
    return _cut(result, box, scaling)


def _offset_tile(points: np.ndarray, starts: np.ndarray, distance: float, join: Join,
                 tolerance: float, scaling: float, box: Tuple[int, int, int, int]) -> Result:
    result = clipper.offset(_split(points, starts), distance, join, tolerance, scaling)
    return _cut(result, box, scaling)


# ------------------------------------------------------------------ running the tiles

def _named(exc: BaseException, tile: _Tile, scaling: float) -> BaseException:
    """The same exception type, with the tile in front of its message."""
    text = "%s: %s" % (tile.name(scaling), exc)
    try:
        named = type(exc)(text)
    except Exception:
        named = None
    if named is not None and type(named) is type(exc):
        return named
    if hasattr(exc, "add_note"):
        exc.add_note("raised by " + tile.name(scaling))
    return exc


class _Bar:
    """A tqdm bar of finished tiles, or nothing."""

    def __init__(self, show: bool, total: int) -> None:
        self.bar = None
        if show:
            try:
                from tqdm import tqdm
            except ImportError:
                raise ImportError("progress=True needs tqdm: pip install tqdm "
                                  "(or the package's 'distributed' extra)") from None
            self.bar = tqdm(total=total, unit="tile", file=sys.stderr)

    def step(self) -> None:
        if self.bar is not None:
            self.bar.update(1)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


Task = Tuple[Callable[..., Result], Tuple[Any, ...]]


def _run_threads(tiles: List[_Tile], task: Callable[[_Tile], Task], workers: int,
                 bar: _Bar, scaling: float) -> List[Result]:
    results: List[Result] = [()] * len(tiles)

    def run(index: int) -> Result:
        function, args = task(tiles[index])
        return function(*args)

    with ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(run, index): index for index in range(len(tiles))}
        pending = set(futures)
        try:
            while pending:
                done, pending = wait(pending, return_when=FIRST_COMPLETED)
                for future in done:
                    index = futures[future]
                    exc = future.exception()
                    if exc is not None:
                        raise _named(exc, tiles[index], scaling) from exc
                    results[index] = future.result()
                    bar.step()
        finally:
            for future in pending:
                future.cancel()
    return results


def _pickled(function: Callable[..., Result], *args: Any) -> bytes:
    """A tile's answer as one pickle: Dask would otherwise walk the nested tuples one
    by one looking for arrays, which costs far more than the tile itself."""
    return pickle.dumps(function(*args), protocol=pickle.HIGHEST_PROTOCOL)


def _run_dask(tiles: List[_Tile], task: Callable[[_Tile], Task], client: Any,
              bar: _Bar, scaling: float) -> List[Result]:
    # Finished futures come back through their done callbacks, which the client calls
    # on its own thread as soon as the scheduler reports them.
    results: List[Result] = [()] * len(tiles)
    threads = max(1, sum(client.nthreads().values()))
    window = threads * _IN_FLIGHT_PER_THREAD
    finished: "queue.Queue[Tuple[int, Any]]" = queue.Queue()
    in_flight = {}

    def submit(index: int) -> None:
        function, args = task(tiles[index])
        future = client.submit(_pickled, function, *args, pure=False)
        in_flight[index] = future
        future.add_done_callback(lambda f, index=index: finished.put((index, f)))

    next_tile = min(window, len(tiles))
    for index in range(next_tile):
        submit(index)
    try:
        while in_flight:
            index, future = finished.get()
            del in_flight[index]
            if future.status == "error":
                exc = future.exception()
                raise _named(exc, tiles[index], scaling) from exc
            if future.status != "finished":
                raise RuntimeError("%s was %s by the cluster" % (tiles[index].name(scaling), future.status))
            results[index] = pickle.loads(future.result())
            future.release()
            bar.step()
            if next_tile < len(tiles):
                submit(next_tile)
                next_tile += 1
    finally:
        if in_flight:
            client.cancel(list(in_flight.values()))
    return results


def _execute(tiles: List[_Tile], task: Callable[[_Tile], Task], client: Any, workers: int,
             progress: bool, scaling: float) -> Result:
    bar = _Bar(progress, len(tiles))
    try:
        if client is None:
            results = _run_threads(tiles, task, workers, bar, scaling)
        else:
            results = _run_dask(tiles, task, client, bar, scaling)
    finally:
        bar.close()
    return tuple(chain.from_iterable(results))


# ------------------------------------------------------------------ the two functions

# Which tiles can have a result, from the number of polygons of each set there.
_NEEDED = {
    "or": lambda n: n[0] + n[1] > 0,
    "xor": lambda n: n[0] + n[1] > 0,
    "and": lambda n: n[0] > 0 and n[1] > 0,
    "not": lambda n: n[0] > 0,
}


def clip(polyA: Any, polyB: Any, operation: Operation, scaling: float, *, tile: float,
         client: Any = None, workers: Optional[int] = None, progress: bool = False) -> Result:
    """`clipper.clip(polyA, polyB, operation, scaling)`, tile by tile.

    `tile` is the tile edge in the units of the coordinates (rounded to a whole number
    of grid units, 1 / `scaling`). Every polygon of the answer lies inside one tile; a
    polygon that crosses a tile border comes back as one piece per tile. `client` is a
    `dask.distributed.Client` whose cluster runs the tiles; without one, `workers`
    threads run them (default: the machine's cores). `progress` shows a bar of finished
    tiles."""
    scaling = _scaling(scaling)
    clipper.clip([], [], operation, scaling)  # the module's own keyword check and message
    units = _tile_units(tile, scaling)
    workers_ = _workers(workers, client)
    show = _progress(progress)
    layers = [_read_layer(polyA, "polyA", scaling), _read_layer(polyB, "polyB", scaling)]
    tiles = _partition(layers, 1, units, scaling, _NEEDED[operation])

    def task(t: _Tile) -> Task:
        a_points, a_starts = _gather(layers[0], t.members[0])
        b_points, b_starts = _gather(layers[1], t.members[1])
        return _clip_tile, (a_points, a_starts, b_points, b_starts, operation, scaling, t.box)

    return _execute(tiles, task, client, workers_, show, scaling)


def _offset_halo(distance: float, join: str, tolerance: float) -> float:
    """How far from its polygon an offset can put outline, in coordinate units."""
    if join == "round":
        factor = 1.0
    elif join == "bevel":
        factor = math.sqrt(2.0)
    else:
        if not math.isfinite(tolerance):
            raise ValueError("tolerance (the mitre limit) must be finite for 'miter' joins "
                             "(got %r)" % tolerance)
        factor = max(tolerance, 2.0)
    return abs(distance) * factor


def offset(polygons: Any, distance: float, join: Join, tolerance: float, scaling: float, *,
           tile: float, client: Any = None, workers: Optional[int] = None,
           progress: bool = False) -> Result:
    """`clipper.offset(polygons, distance, join, tolerance, scaling)`, tile by tile.

    Each tile sees the polygons whose bounding box, grown by the halo (|distance| for
    "round", sqrt(2) |distance| for "bevel", max(tolerance, 2) |distance| for "miter"),
    meets it. The keywords `tile`, `client`, `workers` and `progress` are those of
    `clip`."""
    scaling = _scaling(scaling)
    distance = _number(distance, "distance")
    tolerance = _number(tolerance, "tolerance")
    clipper.offset([], distance, join, tolerance, scaling)  # the module's own checks
    units = _tile_units(tile, scaling)
    workers_ = _workers(workers, client)
    show = _progress(progress)
    reach = _offset_halo(distance, join, tolerance) * scaling
    if not reach < _LIBRARY_RANGE:
        raise ValueError("the offset's reach (%r) lies outside the library's range" % (reach / scaling))
    halo = int(math.ceil(reach)) + 2
    layers = [_read_layer(polygons, "polygons", scaling)]
    tiles = _partition(layers, halo, units, scaling, lambda n: n[0] > 0)

    def task(t: _Tile) -> Task:
        points, starts = _gather(layers[0], t.members[0])
        return _offset_tile, (points, starts, distance, join, tolerance, scaling, t.box)

    return _execute(tiles, task, client, workers_, show, scaling)
