"""Concurrency and re-entrancy: calls that run at the same time in several threads, or
inside one another (from `operation`, or from the float conversion of a coordinate while
a call is reading), each give exactly the result of the same call run alone.

The modules release the interpreter lock only where no Python object is touched (the
library call of clipper, the native phases of polyweave); other threads also get to run
inside our own code: an `operation` or a coordinate that sleeps for no time hands the
lock over, in the middle of the classification or of the reading. The tolerance and
the polygon count differ between the calls, so a call that saw another call's values
would come back different."""

import random
import sys
import threading
import time

import pytest

import clipper
import polyweave


def rectangle(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def random_rectangles(seed, count):
    rng = random.Random(seed)
    polygons = []
    for _ in range(count):
        x0, x1 = sorted(rng.sample(range(21), 2))
        y0, y1 = sorted(rng.sample(range(21), 2))
        polygon = rectangle(x0, y0, x1, y1)
        polygons.append(polygon[::-1] if rng.random() < 0.5 else polygon)
    return polygons


# Near-touching outlines: a tolerance of 0.3 folds the 0.2 gaps, 1e-9 keeps them.
NEAR = [rectangle(0, 0, 4, 4), rectangle(4.2, 0, 8, 4), [(2, 4.2), (6, 4.2), (4, 7)]]


def union(*d):
    return any(x > 0 for x in d)


def odd(*d):
    return sum(d) % 2


def majority(*d):
    return 2 * sum(1 for x in d if x > 0) > len(d)


class Log:
    """Which call was running each time one of our objects was entered."""

    def __init__(self):
        self.entries = []

    def interleaved(self):
        """Whether some call was entered again after another call had been entered in
        between: the calls really ran at the same time."""
        seen_done = set()
        last = None
        for call in self.entries:
            if call != last:
                if call in seen_done:
                    return True
                if last is not None:
                    seen_done.add(last)
                last = call
        return False


def yielding(answer, log, name):
    """An operation that lets other threads run before it answers."""

    def operation(*depths):
        log.entries.append(name)
        time.sleep(0)
        return answer(*depths)

    return operation


class YieldingCoordinate:
    """A coordinate whose float conversion lets other threads run."""

    def __init__(self, value, log, name):
        self.value, self.log, self.name = value, log, name

    def __float__(self):
        self.log.entries.append(self.name)
        time.sleep(0)
        return float(self.value)


def yielding_polygons(polygons, log, name):
    return [[(YieldingCoordinate(x, log, name), y) for x, y in p] for p in polygons]


def nested_operation(log, name):
    """An operation that runs another clip, with its own count and tolerance, before it
    answers (the answer does not depend on it)."""

    def operation(*depths):
        log.entries.append(name)
        polyweave.clip(NEAR, union, 0.3)
        time.sleep(0)
        return odd(*depths)

    return operation


def thread_calls(log):
    """Zero-argument calls, each with a name; every call is deterministic."""
    calls = {}
    for seed, count, answer, eps in [(1, 2, union, 1e-9), (2, 5, odd, 1e-9), (3, 9, majority, 0.5),
                                     (4, 3, odd, 2.0), (5, 12, union, 1e-9)]:
        polygons = random_rectangles(seed, count)
        name = f"polyweave-{seed}"
        calls[name] = (lambda p, a, e, n: lambda: polyweave.clip(p, yielding(a, log, n), e))(
            polygons, answer, eps, name)
    calls["polyweave-near-fine"] = lambda: polyweave.clip(NEAR, yielding(union, log, "near-fine"), 1e-9)
    calls["polyweave-near-coarse"] = lambda: polyweave.clip(NEAR, yielding(union, log, "near-coarse"), 0.3)
    calls["polyweave-nested"] = lambda: polyweave.clip(
        random_rectangles(6, 4), nested_operation(log, "nested"), 1e-9)
    a, b = random_rectangles(7, 4), random_rectangles(8, 3)
    for op in ("or", "and", "xor", "not"):
        for scaling in (1.0, 0.37):
            name = f"clip-{op}-{scaling}"
            calls[name] = (lambda o, s, n: lambda: clipper.clip(
                yielding_polygons(a, log, n), b, o, s))(op, scaling, name)
    for join, tolerance in (("miter", 3.0), ("bevel", 0.0), ("round", 9.0)):
        for distance in (0.7, -0.4):
            name = f"offset-{join}-{distance}"
            calls[name] = (lambda j, t, d, n: lambda: clipper.offset(
                yielding_polygons(a, log, n), d, j, t, 10.0))(join, tolerance, distance, name)
    return calls


THREADS = 6
ROUNDS = 3


@pytest.fixture
def frequent_switching():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    yield
    sys.setswitchinterval(interval)


def test_threads_give_the_results_of_the_same_calls_run_alone(frequent_switching):
    log = Log()
    calls = thread_calls(log)
    expected = {name: call() for name, call in calls.items()}
    # the calls differ, also those that differ only in tolerance or scaling
    assert len({repr(v) for v in expected.values()}) > len(calls) * 3 // 4
    assert expected["polyweave-near-fine"] != expected["polyweave-near-coarse"]
    assert expected["clip-xor-1.0"] != expected["clip-xor-0.37"]
    log.entries.clear()

    barrier = threading.Barrier(THREADS)
    results = {}
    failures = []

    def worker(t):
        order = list(calls) * ROUNDS
        random.Random(t).shuffle(order)
        try:
            barrier.wait()
            results[t] = [(name, calls[name]()) for name in order]
        except BaseException as error:  # reported below, with the thread that met it
            failures.append((t, error))

    threads = [threading.Thread(target=worker, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    assert failures == []
    assert log.interleaved()
    for t in range(THREADS):
        assert len(results[t]) == len(calls) * ROUNDS
        for name, result in results[t]:
            assert result == expected[name], (t, name)


# ----- re-entrancy ---------------------------------------------------------------------------

INNER_CALLS = {
    "polyweave-near": lambda: polyweave.clip(NEAR, union, 0.3),
    "polyweave-five": lambda: polyweave.clip(random_rectangles(2, 5), odd, 1e-9),
    "clip": lambda: clipper.clip(random_rectangles(7, 4), random_rectangles(8, 3), "xor", 0.37),
    "offset": lambda: clipper.offset(random_rectangles(7, 4), -0.4, "round", 9.0, 10.0),
}


def inner_failure():
    with pytest.raises(TypeError, match="Second argument must be callable."):
        polyweave.clip(NEAR, None, 0.3)
    with pytest.raises(ZeroDivisionError):
        polyweave.clip(NEAR, lambda *d: 1 / 0, 0.3)
    with pytest.raises(TypeError, match="Elements of the first argument must be sequences."):
        clipper.clip([NEAR[0], 5], [], "or", 1.0)


def test_calls_inside_operation_and_inside_reading():
    inner_expected = {name: call() for name, call in INNER_CALLS.items()}
    inner_results = []

    def run_inner():
        for name, call in INNER_CALLS.items():
            inner_results.append((name, call()))
        inner_failure()  # a failed inner call leaves no error behind for the outer one

    def operation(*depths):
        run_inner()
        return majority(*depths)

    class Coordinate:
        def __init__(self, value):
            self.value = value

        def __float__(self):
            run_inner()
            return float(self.value)

    outer = random_rectangles(3, 9)
    reading = [[(Coordinate(x), Coordinate(y)) for x, y in p] for p in outer[:2]] + outer[2:]
    a, b = random_rectangles(7, 4), random_rectangles(8, 3)
    reading_a = [[(Coordinate(x), y) for x, y in p] for p in a]
    outer_calls = [
        (lambda: polyweave.clip(outer, operation, 0.5), lambda: polyweave.clip(outer, majority, 0.5)),
        (lambda: polyweave.clip(reading, majority, 0.5), lambda: polyweave.clip(outer, majority, 0.5)),
        (lambda: clipper.clip(reading_a, b, "not", 1.0), lambda: clipper.clip(a, b, "not", 1.0)),
        (lambda: clipper.offset(reading_a, 0.7, "miter", 3.0, 10.0),
         lambda: clipper.offset(a, 0.7, "miter", 3.0, 10.0)),
    ]
    for nested, alone in outer_calls:
        inner_results.clear()
        assert nested() == alone()
        assert inner_results
        assert all(result == inner_expected[name] for name, result in inner_results)


def test_clip_nested_six_deep():
    # Level k has k + 1 polygons and tolerance 10^-k; its operation runs level k + 1
    # first. Each level's result is the one it has alone.
    levels = [random_rectangles(20 + k, k + 1) for k in range(6)]
    answers = [union, odd, majority, union, odd, majority]
    alone = [polyweave.clip(levels[k], answers[k], 10.0**-k) for k in range(6)]
    nested = [[] for _ in range(6)]

    def operation_of(k):
        def operation(*depths):
            assert len(depths) == k + 1
            if k + 1 < 6:
                nested[k + 1].append(polyweave.clip(levels[k + 1], operation_of(k + 1), 10.0 ** -(k + 1)))
            return answers[k](*depths)

        return operation

    assert polyweave.clip(levels[0], operation_of(0), 1.0) == alone[0]
    for k in range(1, 6):
        assert nested[k] and all(r == alone[k] for r in nested[k])


def comb(n):
    """n vertical teeth on a spine; with its mirror image, n * n small overlaps."""
    pts = [(-1.0, -1.0), (n + 1.0, -1.0), (n + 1.0, 0.0)]
    for k in reversed(range(n)):
        pts += [(k + 0.75, 0.0), (k + 0.75, float(n)), (k + 0.25, float(n)), (k + 0.25, 0.0)]
    return pts + [(-1.0, 0.0)]


@pytest.mark.parametrize("call", [
    # builtin operations and plain lists: no Python code runs inside these calls
    lambda a, b: polyweave.clip([a, b], max, 1e-9),
    lambda a, b: clipper.clip([a], [b], "xor", 1000),
    lambda a, b: clipper.offset([a, b], 0.1, "round", 64, 1000),
], ids=["polyweave", "clipper.clip", "clipper.offset"])
def test_other_threads_run_while_a_call_works_without_the_lock(call):
    a = comb(60)
    b = [(y, x) for x, y in a]
    expected = call(a, b)
    current = [0]  # the number of the call in progress in the worker, 0 between calls
    results = []

    def work():
        for k in range(1, 6):
            current[0] = k
            results.append(call(a, b))
            current[0] = 0

    # With no forced switches, this thread gets the lock back from the worker only
    # when the worker lets go of it by itself: while one of its calls runs natively.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        seen = set()
        while worker.is_alive():
            time.sleep(0.0005)
            if current[0]:
                seen.add(current[0])
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert results == [expected] * 5
    assert len(seen) >= 3
