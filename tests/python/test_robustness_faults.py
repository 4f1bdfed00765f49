"""Fault injection from Python, in tables.

Every object the modules read from is one of ours: each polygon set, polygon, vertex and
coordinate counts its item accesses, length queries and float conversions, and one
chosen call of one kind raises. For every k over a small input, and for every function:

- the call raises exactly the exception that our object raised (the same object);
- nothing of ours is called after it (reading stops at once, `operation` is not asked
  again);
- every argument object has the reference count it had before;
- the same objects without the fault, and plain lists, then give the result that a fresh
  interpreter gives.

The same for an `operation` that raises, answers None or something incomparable, or
answers an object whose comparison or truth value fails, at its k-th call."""

import sys

import pytest

import clipper
import polyweave
from robustness_support import fresh_results

# Two overlapping polygons (5 + 4 vertices): three regions, holes in no result.
SMALL = [
    [(0.0, 0.0), (4.0, 0.0), (4.0, 3.0), (2.0, 4.5), (0.0, 3.0)],
    [(2.0, 1.0), (6.0, 1.0), (6.0, 5.0), (2.0, 5.0)],
]
OTHER = [[(1.0, -1.0), (5.0, -1.0), (5.0, 2.0), (1.0, 2.0)]]
# Three overlapping squares: eight distinct depth tuples, so eight operation calls.
THREE = [
    [(0.0, 0.0), (4.0, 0.0), (4.0, 4.0), (0.0, 4.0)],
    [(2.0, 1.0), (6.0, 1.0), (6.0, 5.0), (2.0, 5.0)],
    [(1.0, 2.0), (5.0, 2.0), (5.0, 6.0), (1.0, 6.0)],
]

# The calls, by name, as one literal each: run here and in a fresh interpreter.
CALLS = {
    "polyweave": "polyweave.clip({a}, lambda *d: any(x > 0 for x in d), 1e-9)",
    "polyweave-odd": "polyweave.clip({a}, lambda *d: sum(d) % 2, 1e-9)",
    "clipper-polyA": "clipper.clip({a}, {b}, 'xor', 1000.0)",
    "clipper-polyB": "clipper.clip({b}, {a}, 'not', 1000.0)",
    "offset": "clipper.offset({a}, 0.5, 'round', 12.0, 1000.0)",
}
INPUTS = {"polyweave": SMALL, "polyweave-odd": THREE, "clipper-polyA": SMALL,
          "clipper-polyB": SMALL, "offset": SMALL}


def plain_call(name, a):
    return eval(CALLS[name].format(a="a", b="b"), {"polyweave": polyweave, "clipper": clipper},
                {"a": a, "b": OTHER})


FRESH = fresh_results(
    "import polyweave, clipper\n"
    "print(repr({"
    + ", ".join(f"{name!r}: " + call.format(a=repr(INPUTS[name]), b=repr(OTHER))
                for name, call in CALLS.items())
    + "}))"
)


# ----- the faulty objects -----------------------------------------------------------------


class Fault:
    """Counts the calls of one kind ('getitem', 'len', 'float' or 'any') on the objects
    that share it, and raises `error` at call number `at`. Calls of any kind after the
    fault are counted in `after`."""

    def __init__(self, kind, at=None, error=None):
        self.kind, self.at, self.error = kind, at, error
        self.count = 0
        self.fired = False
        self.after = 0

    def tick(self, kind):
        if self.fired:
            self.after += 1
        if self.kind not in (kind, "any"):
            return
        self.count += 1
        if self.count == self.at:
            self.fired = True
            raise self.error


class Coordinate:
    def __init__(self, value, fault):
        self.value, self.fault = value, fault

    def __float__(self):
        self.fault.tick("float")
        return self.value


class Sequence:
    """A polygon set, polygon or vertex; its items are persistent objects, so their
    reference counts can be compared before and after."""

    def __init__(self, items, fault):
        self.items, self.fault = items, fault

    def __len__(self):
        self.fault.tick("len")
        return len(self.items)

    def __getitem__(self, i):
        self.fault.tick("getitem")
        return self.items[i]


def faulty(polygons, fault):
    return Sequence(
        [Sequence([Sequence([Coordinate(x, fault), Coordinate(y, fault)], fault) for x, y in p], fault)
         for p in polygons],
        fault,
    )


def every_object(root):
    """The set, every polygon, vertex and coordinate below it."""
    found, todo = [], [root]
    while todo:
        obj = todo.pop()
        found.append(obj)
        if isinstance(obj, Sequence):
            todo.extend(obj.items)
    return found


def reference_counts(objects):
    return [sys.getrefcount(o) for o in objects]


def failure_of(call):
    """The exception that `call` raises, with its traceback dropped: the frames in it
    would hold our objects and change their reference counts."""
    try:
        call()
    except BaseException as raised:  # noqa: B902 - BaseException faults are injected too
        caught = raised
    else:
        return None
    caught.__traceback__ = None
    return caught


class Boom(Exception):
    pass


class Halt(BaseException):
    """Not an Exception: code that only catches Exception would let it through."""


# IndexError is what an item access raises at the end of a sequence: a reader that took
# it for the end would swallow the fault.
ERRORS = {"Boom": Boom, "IndexError": IndexError, "Halt": Halt}


def hook_counts(name, polygons):
    """How many calls of each kind one clean run makes on the objects."""
    counts = {}
    for kind in ("getitem", "len", "float", "any"):
        fault = Fault(kind)
        result = plain_call(name, faulty(polygons, fault))
        assert result == FRESH[name]
        counts[kind] = fault.count
    return counts


READING = ["polyweave", "clipper-polyA", "clipper-polyB", "offset"]
COUNTS = {name: hook_counts(name, INPUTS[name]) for name in READING}
READING_CASES = [
    (name, kind, k, error)
    for name in READING
    for kind in ("getitem", "len", "float", "any")
    for k in range(1, COUNTS[name][kind] + 1)
    for error in ERRORS
]


def test_the_reading_table_covers_every_call():
    # polyweave and clipper both fetch the set's length, each polygon, its length, each
    # vertex and both of its items, and convert both items: 9 vertices, 2 polygons.
    for name in READING:
        assert COUNTS[name] == {"getitem": 2 + 9 * 3, "len": 1 + 2, "float": 18,
                                "any": 2 + 27 + 3 + 18}
    assert len(READING_CASES) == 4 * 2 * 50 * 3


@pytest.mark.parametrize("name, kind, k, error", READING_CASES)
def test_reading_fault(name, kind, k, error):
    raised = ERRORS[error](f"{kind} call {k}")
    fault = Fault(kind, k, raised)
    wrapped = faulty(INPUTS[name], fault)
    objects = every_object(wrapped) + [OTHER, *OTHER, *OTHER[0]]
    before = reference_counts(objects)

    caught = failure_of(lambda: plain_call(name, wrapped))

    assert caught is raised
    assert fault.after == 0  # nothing read after the fault
    del caught
    raised.__traceback__ = None
    assert reference_counts(objects) == before
    fault.at = None
    assert plain_call(name, wrapped) == FRESH[name]
    assert plain_call(name, INPUTS[name]) == FRESH[name]


def test_polyweave_reading_fault_never_asks_the_operation():
    asked = []
    for k in range(1, COUNTS["polyweave"]["any"] + 1):
        fault = Fault("any", k, Boom())
        with pytest.raises(Boom):
            polyweave.clip(faulty(SMALL, fault), lambda *d: asked.append(d), 1e-9)
    assert asked == []


# ----- numbers given as objects ---------------------------------------------------------------


class Number:
    def __init__(self, value, error=None):
        self.value, self.error = value, error

    def __float__(self):
        if self.error is not None:
            raise self.error
        return self.value


# (call with the number objects, index of the one that fails)
NUMBER_CALLS = {
    "polyweave eps": (lambda p, n: polyweave.clip(p, lambda *d: any(d), n[0]), [1e-9], "polyweave"),
    "clip scaling": (lambda p, n: clipper.clip(p, OTHER, "xor", n[0]), [1000.0], "clipper-polyA"),
    "offset distance": (lambda p, n: clipper.offset(p, n[0], "round", n[1], n[2]), [0.5, 12.0, 1000.0], "offset"),
}
NUMBER_CASES = [
    (name, index, error)
    for name, (_, values, _) in NUMBER_CALLS.items()
    for index in range(len(values))
    for error in ERRORS
]


@pytest.mark.parametrize("name, index, error", NUMBER_CASES)
def test_number_argument_fault(name, index, error):
    call, values, fresh = NUMBER_CALLS[name]
    raised = ERRORS[error]("number")
    numbers = [Number(v, raised if i == index else None) for i, v in enumerate(values)]
    fault = Fault("any")
    wrapped = faulty(SMALL, fault)
    objects = every_object(wrapped) + numbers
    before = reference_counts(objects)

    caught = failure_of(lambda: call(wrapped, numbers))

    assert caught is raised
    assert fault.count == 0  # argument parsing comes before any reading
    del caught
    raised.__traceback__ = None
    assert reference_counts(objects) == before
    numbers[index].error = None
    assert call(wrapped, numbers) == FRESH[fresh]


# ----- the operation -------------------------------------------------------------------------


class Live:
    """Counts the live instances of its subclasses."""

    alive = 0

    def __init__(self):
        Live.alive += 1

    def __del__(self):
        Live.alive -= 1


class Truth(Live):
    def __init__(self, value, error=None):
        super().__init__()
        self.value, self.error = value, error

    def __bool__(self):
        if self.error is not None:
            if isinstance(self.error, BaseException):
                raise self.error
            return self.error  # not a bool: the interpreter refuses it
        return self.value


class Answer(Live):
    """An answer whose comparison with 0 is ours: it may raise, refuse, or hand back a
    truth value that fails."""

    def __init__(self, value, compare_error=None, truth_error=None, incomparable=False):
        super().__init__()
        self.value = value
        self.compare_error, self.truth_error, self.incomparable = compare_error, truth_error, incomparable

    def __gt__(self, other):
        assert type(other) is int and other == 0
        if self.compare_error is not None:
            raise self.compare_error
        if self.incomparable:
            return NotImplemented
        return Truth(self.value > other, self.truth_error)


def odd(*depths):
    return sum(depths) % 2


class Operation:
    """Answers `odd` through Answer objects; at call number `at` it misbehaves as `how`."""

    def __init__(self, how, at, error):
        self.how, self.at, self.error = how, at, error
        self.calls = 0

    def __call__(self, *depths):
        self.calls += 1
        value = odd(*depths)
        if self.calls != self.at:
            return Answer(value)
        if self.how == "raises":
            raise self.error
        if self.how == "returns None":
            return None
        if self.how == "comparison raises":
            return Answer(value, compare_error=self.error)
        if self.how == "incomparable":
            return Answer(value, incomparable=True)
        if self.how == "truth raises":
            return Answer(value, truth_error=self.error)
        if self.how == "truth not a bool":
            return Answer(value, truth_error=2)
        raise AssertionError(self.how)


# For the failures that the interpreter makes itself: its exception type and message.
INTERPRETER_ERRORS = {
    "returns None": (TypeError, "'>' not supported between instances of 'NoneType' and 'int'"),
    "incomparable": (TypeError, "'>' not supported between instances of 'Answer' and 'int'"),
    "truth not a bool": (TypeError, "__bool__ should return bool, returned int"),
}
OWN_ERRORS = ["raises", "comparison raises", "truth raises"]


def operation_calls():
    counting = Operation("none", None, None)
    assert polyweave.clip(faulty(THREE, Fault("any")), counting, 1e-9) == FRESH["polyweave-odd"]
    return counting.calls


OPERATION_CALLS = operation_calls()
OPERATION_CASES = [
    (how, k, error)
    for k in range(1, OPERATION_CALLS + 1)
    for how, errors in [(h, list(ERRORS)) for h in OWN_ERRORS] + [(h, [None]) for h in INTERPRETER_ERRORS]
    for error in errors
]


def test_the_operation_table_covers_every_call():
    # the seven regions of three overlapping squares, and (0, 0, 0) in a bay of their union
    assert OPERATION_CALLS == 8
    assert len(OPERATION_CASES) == 8 * (3 * 3 + 3)


@pytest.mark.parametrize("how, k, error", OPERATION_CASES)
def test_operation_fault(how, k, error):
    raised = ERRORS[error](f"{how} {k}") if error else None
    operation = Operation(how, k, raised)
    fault = Fault("any")
    wrapped = faulty(THREE, fault)
    objects = every_object(wrapped) + [operation]
    before = reference_counts(objects)

    caught = failure_of(lambda: polyweave.clip(wrapped, operation, 1e-9))

    if raised is not None:
        assert caught is raised
    else:
        kind, message = INTERPRETER_ERRORS[how]
        assert type(caught) is kind and str(caught) == message
    assert operation.calls == k  # not asked again after the failure
    # everything was read once, and nothing again after the failure
    assert fault.count == 1 + 3 + 3 + 12 * 5
    del caught
    if raised is not None:
        raised.__traceback__ = None
    assert Live.alive == 0  # every answer and truth value released
    assert reference_counts(objects) == before
    operation.at = None
    assert polyweave.clip(wrapped, operation, 1e-9) == FRESH["polyweave-odd"]
    assert polyweave.clip(THREE, odd, 1e-9) == FRESH["polyweave-odd"]
