"""The contract of polyweave.clip seen from Python: arguments, reading, the operation
callback, failures and what they leave behind."""

import gc
import math
import os
import subprocess
import sys
import threading
import time

import pytest

import polyweave

SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]
BIG = [(0, 0), (10, 0), (10, 10), (0, 10)]
HOLE = [(4, 4), (6, 4), (6, 6), (4, 6)]
# Three overlapping squares: seven distinct depth tuples, enough for the memo to matter.
THREE = [
    [(0, 0), (4, 0), (4, 4), (0, 4)],
    [(2, 1), (6, 1), (6, 5), (2, 5)],
    [(1, 2), (5, 2), (5, 6), (1, 6)],
]


def inside(*depths):
    return depths[0] > 0


def union(*depths):
    return any(d > 0 for d in depths)


class Recorder:
    """An operation that logs every argument tuple it receives."""

    def __init__(self, answer=union):
        self.answer = answer
        self.calls = []

    def __call__(self, *depths):
        self.calls.append(depths)
        return self.answer(*depths)


CLIP_DOC = "\n".join(
    [
        "Perform a boolean operation (clipping) on a set of polygons.",
        "",
        "Parameters",
        "----------",
        "polygons : list of array-like[N][2]",
        "        List of polygons. Each polygon is an array-like[N][2] object",
        "        with the coordinates of the vertices of the polygon.",
        "operation : function",
        "        This function should accept N of variables as arguments and",
        "        output an integer or boolean representing the desired operation",
        "        to be performed on the polygons. Each input variable",
        "        corresponds to one polygon of ``polygons``.",
        "eps : positive number",
        "        Small number to be used as a tolerance for intersection and overlap",
        "        calculations.Returns",
        "-------",
        "out : list of array-like[N][2]",
        "        List of polygons resulting from the boolean operation.",
    ]
)


# --- the module -------------------------------------------------------------------


def test_module_exposes_only_clip():
    assert [n for n in dir(polyweave) if not n.startswith("__")] == ["clip"]
    assert polyweave.__name__ == "polyweave"


def test_docstrings():
    assert polyweave.clip.__doc__ == CLIP_DOC
    paragraphs = polyweave.__doc__.split("\n\n")
    assert len(paragraphs) == 2
    assert "polygon clipping" in paragraphs[0]
    assert "maskwright" in paragraphs[1] and "GDSII" in paragraphs[1]


# --- arguments ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, match",
    [
        ((THREE, union), {}, r"clip\(\) takes exactly 3 arguments \(2 given\)"),
        ((THREE, union, 0.1, 0), {}, r"clip\(\) takes exactly 3 arguments \(4 given\)"),
        ((THREE, union), {"eps": 0.1}, "keyword arguments"),
        ((THREE, union, 0.1), {"eps": 0.1}, "keyword arguments"),
        (([SQUARE], union, "x"), {}, "real number"),
        (([SQUARE], union, None), {}, "real number"),
    ],
)
def test_argument_parsing_errors(args, kwargs, match):
    calls = Recorder()
    args = tuple(calls if a is union else a for a in args)
    with pytest.raises(TypeError, match=match):
        polyweave.clip(*args, **kwargs)
    assert calls.calls == []


FIRST = "First argument must be a sequence."
SECOND = "Second argument must be callable."
THIRD = "Third argument must be a positive number."


@pytest.mark.parametrize(
    "polygons, operation, eps, message",
    [
        ({}, union, 0.1, FIRST),
        (5, union, 0.1, FIRST),
        ({}, 5, 0.1, FIRST),  # the sequence test comes first
        ({}, union, 0.0, FIRST),
        ([], 5, 0.1, SECOND),
        ([], None, 0.1, SECOND),
        ([], 5, -1.0, SECOND),  # callable before eps
        ([], union, 0, THIRD),  # eps before the empty-input exit
        ([SQUARE], union, 0.0, THIRD),
        ([SQUARE], union, -0.0, THIRD),
        ([SQUARE], union, -1e-9, THIRD),
        ([SQUARE], union, math.nan, THIRD),
        ([SQUARE], union, math.inf, THIRD),
        ([SQUARE], union, -math.inf, THIRD),
    ],
)
def test_argument_checks_and_their_order(polygons, operation, eps, message):
    with pytest.raises(TypeError) as excinfo:
        polyweave.clip(polygons, operation, eps)
    assert str(excinfo.value) == message


@pytest.mark.parametrize("polygons", ["", (), b"", range(0)])
def test_empty_sequences_of_any_kind_give_none(polygons):
    assert polyweave.clip(polygons, union, 0.1) is None


def test_strings_pass_the_sequence_test():
    # "ab" is a sequence of strings, each a sequence of strings: reading gets as
    # far as the float conversion of the first coordinate.
    with pytest.raises(TypeError, match="real number"):
        polyweave.clip("ab", union, 0.1)


class FloatLike:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


@pytest.mark.parametrize("eps", [1, 1.0, FloatLike(1.0)])
def test_eps_converts_like_a_double(eps):
    assert polyweave.clip([BIG], inside, eps) == polyweave.clip([BIG], inside, 1.0)


# --- None results -------------------------------------------------------------------


@pytest.mark.parametrize(
    "polygons",
    [
        [],
        [[]],
        [[(0, 0)]],
        [[(0, 0), (1, 0)]],
        [[(0, 0), (1, 0), (2, 0)]],  # collinear
        [[(0, 0), (1, 0), (2, 1e-12)]],  # collinear within the area test
        [[], [(0, 0), (1, 1)], [(3, 3)] * 5],
    ],
)
def test_nothing_read_returns_none_without_calling(polygons):
    calls = Recorder(lambda *d: True)
    assert polyweave.clip(polygons, calls, 0.1) is None
    assert calls.calls == []


@pytest.mark.parametrize("answer", [False, 0, 0.0, -1])
def test_nothing_selected_returns_none(answer):
    calls = Recorder(lambda *d: answer)
    assert polyweave.clip(THREE, calls, 1e-9) is None
    assert calls.calls


# --- reading ------------------------------------------------------------------------


class Logged:
    """A sequence that logs every item access under its own name."""

    def __init__(self, log, name, items):
        self.log, self.name, self.items = log, name, items

    def __len__(self):
        self.log.append(("len", self.name))
        return len(self.items)

    def __getitem__(self, i):
        self.log.append((self.name, i))
        return self.items[i]


def logged_input(log, polygons):
    wrapped = []
    for i, polygon in enumerate(polygons):
        vertices = [
            Logged(log, f"v{i}.{j}", list(v)) for j, v in enumerate(polygon)
        ]
        wrapped.append(Logged(log, f"p{i}", vertices))
    return Logged(log, "polygons", wrapped)


def test_reading_order():
    log = []
    tri = [(0, 0), (2, 0), (0, 2)]
    sq = [(0, 0), (1, 0), (1, 1), (0, 1)]
    result = polyweave.clip(logged_input(log, [tri, sq]), union, 1e-9)
    assert result == polyweave.clip([tri, sq], union, 1e-9)

    expected = [("len", "polygons"), ("polygons", 1), ("len", "p1")]
    for j in (3, 2, 1, 0):
        expected += [("p1", j), (f"v1.{j}", 0), (f"v1.{j}", 1)]
    expected += [("polygons", 0), ("len", "p0")]
    for j in (2, 1, 0):
        expected += [("p0", j), (f"v0.{j}", 0), (f"v0.{j}", 1)]
    assert log == expected


class Boom(Exception):
    pass


class Failing(Logged):
    """Raises Boom at one index (or at len when fail_at is 'len')."""

    def __init__(self, items, fail_at):
        super().__init__([], "f", items)
        self.fail_at = fail_at

    def __len__(self):
        if self.fail_at == "len":
            raise Boom("len")
        return len(self.items)

    def __getitem__(self, i):
        if i == self.fail_at:
            raise Boom(i)
        return self.items[i]


class Tracked:
    """A coordinate that counts its live instances, to catch leaked references."""

    alive = 0

    def __init__(self, value):
        self.value = value
        Tracked.alive += 1

    def __del__(self):
        Tracked.alive -= 1

    def __float__(self):
        return float(self.value)


class TrackedVertex:
    """A vertex that makes fresh coordinate objects on every access."""

    alive = 0

    def __init__(self, x, y, bad=None):
        self.xy, self.bad = (x, y), bad
        TrackedVertex.alive += 1

    def __del__(self):
        TrackedVertex.alive -= 1

    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i == self.bad:
            raise Boom(i)
        if i > 1:
            raise IndexError(i)
        value = self.xy[i]
        return value if isinstance(value, str) else Tracked(value)


class TrackedPolygon(Failing):
    """A polygon that makes fresh vertex objects on every access."""

    alive = 0

    def __init__(self, points, fail_at=None, bad=None):
        super().__init__(points, fail_at)
        self.bad = bad
        TrackedPolygon.alive += 1

    def __del__(self):
        TrackedPolygon.alive -= 1

    def __getitem__(self, j):
        x, y = super().__getitem__(j)
        return TrackedVertex(x, y, self.bad if j == 1 else None)


class Polygons(Failing):
    """Polygons made fresh on every access; `make(i)` builds polygon i."""

    def __init__(self, count, make, fail_at=None):
        super().__init__([None] * count, fail_at)
        self.make = make

    def __getitem__(self, i):
        super().__getitem__(i)
        return self.make(i)


def alive_counts():
    return Tracked.alive, TrackedVertex.alive, TrackedPolygon.alive


def fine(i):
    return TrackedPolygon(THREE[i])


@pytest.mark.parametrize(
    "polygons, error",
    [
        # polygon 1 cannot be fetched (polygon 2 was read already)
        (lambda: Polygons(3, fine, fail_at=1), Boom),
        # the length of polygon 1 fails
        (lambda: Polygons(3, lambda i: TrackedPolygon(THREE[i], "len" if i == 1 else None)), Boom),
        # vertex 2 of polygon 0 cannot be fetched
        (lambda: Polygons(3, lambda i: TrackedPolygon(THREE[i], 2 if i == 0 else None)), Boom),
        # item 0 / item 1 of vertex 1 of polygon 1 cannot be fetched
        (lambda: Polygons(3, lambda i: TrackedPolygon(THREE[i], bad=0 if i == 1 else None)), Boom),
        (lambda: Polygons(3, lambda i: TrackedPolygon(THREE[i], bad=1 if i == 1 else None)), Boom),
        # a coordinate that does not convert
        (lambda: Polygons(3, lambda i: TrackedPolygon([(0, 0), ("12", 1), (1, 1)])), TypeError),
        (lambda: Polygons(3, lambda i: TrackedPolygon([(0, 0), (1, "1"), (1, 1)])), TypeError),
        # a vertex that has only one item
        (lambda: [THREE[0], [(0, 0), (1,), (1, 1)]], IndexError),
        # a vertex that is not indexable
        (lambda: [THREE[0], [(0, 0), 5, (1, 1)]], TypeError),
    ],
)
def test_reading_failures_pass_the_interpreters_exception_and_leak_nothing(polygons, error):
    before = alive_counts()
    calls = Recorder()
    with pytest.raises(error):
        polyweave.clip(polygons(), calls, 1e-9)
    gc.collect()  # tracebacks may hold frames; a leaked reference survives this
    assert alive_counts() == before
    assert calls.calls == []


@pytest.mark.parametrize("item", [5, {}, {0: (0, 0)}, None])
def test_polygon_that_is_not_a_sequence(item):
    with pytest.raises(TypeError) as excinfo:
        polyweave.clip([SQUARE, item], union, 0.1)
    assert str(excinfo.value) == "Elements of the first argument must be sequences."


def test_arguments_are_borrowed_and_temporaries_released():
    coords = [FloatLike(v) for v in (0.0, 0.0, 3.0, 0.0, 3.0, 3.0)]
    polygon = [[coords[0], coords[1]], [coords[2], coords[3]], [coords[4], coords[5]]]
    bad_polygon = [[coords[0], "x"]] + polygon  # read last, after three good vertices

    def counts():
        objs = [polygon, bad_polygon, *polygon, *coords, union]
        return [sys.getrefcount(o) for o in objs]

    before = counts()
    for _ in range(3):
        result = polyweave.clip([polygon], union, 1e-9)
        with pytest.raises(TypeError):
            polyweave.clip([polygon, bad_polygon], union, 1e-9)
    assert counts() == before
    assert sys.getrefcount(result) == 2  # the caller holds the only reference


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
@pytest.mark.parametrize("axis", [0, 1])
def test_non_finite_coordinate_raises_value_error(bad, axis):
    vertex = [1.0, 1.0]
    vertex[axis] = bad
    log = []
    polygons = logged_input(log, [[(0, 0), (2, 0), vertex, (0, 2)], SQUARE])
    with pytest.raises(ValueError) as excinfo:
        polyweave.clip(polygons, union, 1e-9)
    axis_name = "xy"[axis]
    assert str(excinfo.value) == (
        f"Coordinate {axis_name} of vertex 2 of polygon 0 is not a finite number."
    )
    # reading stops where the coordinate was read
    assert log[-1] == ("v0.2", axis)


def test_vertex_forms():
    np = pytest.importorskip("numpy")
    expected = polyweave.clip([BIG, HOLE], inside, 1e-9)
    assert expected is not None
    forms = [
        [tuple(map(float, v)) for v in BIG],
        [[v[0], v[1], 99] for v in BIG],  # further items are ignored
        np.array(BIG, dtype=float),
        np.array(BIG, dtype=np.int64),
    ]
    for form in forms:
        assert polyweave.clip((form, HOLE), inside, 1e-9) == expected


def test_result_types_and_ownership():
    result = polyweave.clip([BIG, HOLE], lambda a, b: a > 0 and b == 0, 1e-9)
    assert type(result) is tuple and len(result) == 1
    polygon = result[0]
    assert type(polygon) is tuple and len(polygon) == 11
    points = [p for p in polygon if type(p) is tuple and len(p) == 2]
    coordinates = [c for p in points for c in p if type(c) is float]
    assert len(points) == 11 and len(coordinates) == 22
    # every level is held by its container alone: the counts below are that
    # reference, the local name or list entry, and getrefcount's argument
    del points[:], coordinates[:]
    counts = [sys.getrefcount(result) - 1, sys.getrefcount(polygon) - 2]
    for k in range(11):
        point = polygon[k]
        counts.append(sys.getrefcount(point) - 2)
        x, y = point
        counts += [sys.getrefcount(x) - 2, sys.getrefcount(y) - 2]
        del point, x, y
    assert counts == [1] * len(counts)
    # tuples of floats can hold no cycle: the collector is spared the result's
    # hundreds of thousands of tuples on large layers
    assert not any(gc.is_tracked(t) for t in (result, polygon) + polygon)


def test_repeated_calls_leave_nothing_behind():
    def calls():
        polyweave.clip(THREE, union, 1e-9)
        with pytest.raises(TypeError):
            polyweave.clip(THREE, lambda *d: None, 1e-9)
        with pytest.raises(TypeError):
            polyweave.clip([SQUARE, [(0, 0), (1, "x")]], union, 1e-9)
        with pytest.raises(Boom):
            polyweave.clip(Polygons(3, fine, fail_at=0), union, 1e-9)

    for _ in range(20):
        calls()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(200):
        calls()
    gc.collect()
    # one leaked object per call would add hundreds of blocks
    assert sys.getallocatedblocks() - before < 100


MEMORY_SCRIPT = """
import math, resource, polyweave
n = 300_000
polygon = [(math.cos(2 * math.pi * k / n) * 1e3, math.sin(2 * math.pi * k / n) * 1e3)
           for k in range(n)]
small = [[(0, 0), (1, 0), (1, 1), (0, 1)]]
expected = polyweave.clip(small, lambda d: d > 0, 1e-9)
with open("/proc/self/statm") as f:
    size = int(f.read().split()[0]) * resource.getpagesize()
# room for the interpreter to go on, not for the graph of 300000 vertices
resource.setrlimit(resource.RLIMIT_AS, (size + 32 * 2**20, resource.RLIM_INFINITY))
try:
    polyweave.clip([polygon], lambda d: d > 0, 1e-9)
except MemoryError:
    print("MemoryError")
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
assert polyweave.clip(small, lambda d: d > 0, 1e-9) == expected
print("recovered")
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="uses /proc and RLIMIT_AS")
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="ASan needs its address space")
def test_heap_exhaustion_raises_memory_error():
    done = subprocess.run(
        [sys.executable, "-c", MEMORY_SCRIPT], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["MemoryError", "recovered"]


def test_a_call_after_a_reading_failure_gives_the_same_result():
    expected = polyweave.clip(THREE, union, 1e-9)
    with pytest.raises(Boom):
        polyweave.clip(Polygons(3, fine, fail_at=0), union, 1e-9)
    with pytest.raises(ValueError):
        polyweave.clip([THREE[0], [(0, 0), (math.nan, 1), (1, 1)]], union, 1e-9)
    assert polyweave.clip(THREE, union, 1e-9) == expected


# --- the operation ------------------------------------------------------------------


def test_operation_sees_each_distinct_tuple_once_as_ints():
    calls = Recorder()
    polyweave.clip(THREE, calls, 1e-9)
    assert len(calls.calls) == len(set(calls.calls))
    assert all(len(c) == 3 and all(type(d) is int and d >= 0 for d in c) for c in calls.calls)
    # every region of the overlay, including (1, 1, 1), is asked about
    assert (1, 1, 1) in calls.calls and (0, 1, 0) in calls.calls


# A row of overlapping squares, a reversed copy, a duplicate and a pentagram (depth 2 at
# its centre): consecutive questions differ in a few depths, in both directions.
SQUARE_ROW = [[(i, j % 3), (i + 3.5, j % 3), (i + 3.5, j % 3 + 2.5), (i, j % 3 + 2.5)]
              for j, i in enumerate(range(0, 24, 2))]
SQUARE_ROW += [SQUARE_ROW[3][::-1], SQUARE_ROW[5], [(4, 0), (5.2, 3.6), (2.1, 1.4), (5.9, 1.4), (2.8, 3.6)]]


@pytest.mark.parametrize("keep_every", [1, 2, 3])
def test_argument_tuples_kept_by_operation_stay_as_they_were(keep_every):
    # An exception class as `operation`: calling it stores the argument tuple itself in
    # `args`. The tuples kept must keep their depths and be distinct objects, while the
    # ones let go may be taken again; either way `operation` sees the same questions.
    kept = []

    class Held(Exception):
        calls = 0

        def __gt__(self, other):
            Held.calls += 1
            if Held.calls % keep_every == 0:
                kept.append((self, tuple(self.args)))
            return sum(self.args) % 2 > other

    plain = Recorder(lambda *d: sum(d) % 2)
    expected = polyweave.clip(SQUARE_ROW, plain, 1e-9)
    assert max(max(c) for c in plain.calls) == 2
    assert polyweave.clip(SQUARE_ROW, Held, 1e-9) == expected
    assert Held.calls == len(plain.calls)
    assert [copy for _, copy in kept] == plain.calls[keep_every - 1::keep_every]
    assert all(held.args == copy for held, copy in kept)
    assert len({id(held.args) for held, _ in kept}) == len(kept)


def test_discarded_polygon_keeps_its_slot():
    calls = Recorder()
    polyweave.clip([[(0, 0), (1, 0)], SQUARE, []], calls, 1e-9)
    assert calls.calls and all(c[0] == 0 and c[2] == 0 for c in calls.calls)
    assert (0, 1, 0) in calls.calls


def test_depth_counts_crossings_not_windings():
    twice = SQUARE + SQUARE
    cw = SQUARE[::-1]
    for polygon in (SQUARE, cw, twice):
        calls = Recorder(inside)
        result = polyweave.clip([polygon], calls, 1e-9)
        assert calls.calls == [(1,)]
        assert len(result) == 1


@pytest.mark.parametrize(
    "answer, selected",
    [
        (True, True),
        (False, False),
        (1, True),
        (7, True),
        (0, False),
        (-2, False),
        (0.5, True),
        (-0.5, False),
        (1e-300, True),
        (10**40, True),
    ],
)
def test_numbers_and_booleans_as_answers(answer, selected):
    result = polyweave.clip([SQUARE], lambda d: answer if d else 0, 1e-9)
    assert (result is not None) == selected


def test_answers_with_their_own_comparison():
    from decimal import Decimal
    from fractions import Fraction

    assert polyweave.clip([SQUARE], lambda d: Fraction(d, 3), 1e-9) is not None
    assert polyweave.clip([SQUARE], lambda d: Decimal(-d), 1e-9) is None

    class Verdict:
        """Compares with 0 by answering something that is not a bool."""

        def __init__(self, value):
            self.value = value

        def __gt__(self, other):
            assert other == 0 and type(other) is int
            return [1] if self.value else []

    assert polyweave.clip([SQUARE], lambda d: Verdict(d), 1e-9) is not None
    assert polyweave.clip([SQUARE], lambda d: Verdict(0), 1e-9) is None


def test_truth_of_a_comparison_is_taken_once_per_tuple():
    truths = []

    class Truth:
        def __init__(self, value):
            self.value = value

        def __bool__(self):
            truths.append(self.value)
            return self.value

    class Answer:
        def __init__(self, depths):
            self.depths = depths

        def __gt__(self, other):
            return Truth(any(self.depths))

    calls = Recorder(lambda *d: Answer(d))
    result = polyweave.clip(THREE, calls, 1e-9)
    assert result == polyweave.clip(THREE, union, 1e-9)
    assert len(truths) == len(calls.calls)


def test_answers_are_released():
    class Answer:
        alive = 0

        def __init__(self, value):
            self.value = value
            Answer.alive += 1

        def __del__(self):
            Answer.alive -= 1

        def __gt__(self, other):
            return self.value > other

    result = polyweave.clip(THREE, lambda *d: Answer(sum(d)), 1e-9)
    assert result is not None and Answer.alive == 0


def test_memo_is_not_kept_across_calls():
    first, second = Recorder(), Recorder()
    polyweave.clip(THREE, first, 1e-9)
    polyweave.clip(THREE, second, 1e-9)
    assert first.calls and first.calls == second.calls


class Incomparable:
    def __gt__(self, other):
        return NotImplemented


@pytest.mark.parametrize(
    "answer, error, match",
    [
        (lambda *d: None, TypeError, "'>' not supported"),
        (lambda *d: "yes", TypeError, "'>' not supported"),
        (lambda *d: Incomparable(), TypeError, "'>' not supported"),
        (lambda a, b: True, TypeError, "positional argument"),  # wrong arity
    ],
)
def test_answers_that_fail_propagate(answer, error, match):
    with pytest.raises(error, match=match):
        polyweave.clip(THREE, answer, 1e-9)


@pytest.mark.parametrize("fail_on_call", [1, 2, 5])
def test_operation_exception_propagates_unchanged(fail_on_call):
    expected = polyweave.clip(THREE, union, 1e-9)
    raised = Boom("stop")
    calls = []

    def operation(*d):
        calls.append(d)
        if len(calls) == fail_on_call:
            raise raised
        return union(*d)

    with pytest.raises(Boom) as excinfo:
        polyweave.clip(THREE, operation, 1e-9)
    assert excinfo.value is raised
    assert len(calls) == fail_on_call  # the pipeline stopped at once
    assert polyweave.clip(THREE, union, 1e-9) == expected


def test_truth_value_failure_propagates():
    class Bad:
        def __bool__(self):
            raise Boom("truth")

    class Answer:
        def __gt__(self, other):
            return Bad()

    with pytest.raises(Boom, match="truth"):
        polyweave.clip(THREE, lambda *d: Answer(), 1e-9)


def test_nested_clip_keeps_the_outer_calls_own_values():
    plain = Recorder()
    expected = polyweave.clip(THREE, plain, 1e-9)
    inner_results = []

    def operation(*depths):
        # a different polygon count and a huge tolerance inside the outer call
        inner_results.append(polyweave.clip([BIG], inside, 3.0))
        with pytest.raises(TypeError):
            polyweave.clip([BIG], inside, 0)
        return union(*depths)

    nested = Recorder(operation)
    assert polyweave.clip(THREE, nested, 1e-9) == expected
    assert nested.calls == plain.calls
    assert inner_results and all(r == inner_results[0] for r in inner_results)


def test_operation_failure_in_a_nested_clip_stays_inside():
    expected = polyweave.clip(THREE, union, 1e-9)

    def refuse(*depths):
        raise Boom()

    def operation(*depths):
        with pytest.raises(Boom):
            polyweave.clip([BIG], refuse, 1e-9)
        return union(*depths)

    assert polyweave.clip(THREE, operation, 1e-9) == expected


def test_clip_in_another_thread_while_operation_runs():
    expected = polyweave.clip(THREE, union, 1e-9)
    inner_expected = polyweave.clip([BIG, HOLE], inside, 3.0)
    stop = threading.Event()
    inner_results = []

    def other_thread():
        while not stop.is_set() and len(inner_results) < 10000:
            inner_results.append(polyweave.clip([BIG, HOLE], inside, 3.0))

    def operation(*depths):
        time.sleep(0.002)  # hands the interpreter to the other thread
        return union(*depths)

    worker = threading.Thread(target=other_thread)
    worker.start()
    try:
        result = polyweave.clip(THREE, operation, 1e-9)
    finally:
        stop.set()
        worker.join()
    assert result == expected
    assert inner_results and all(r == inner_expected for r in inner_results)
