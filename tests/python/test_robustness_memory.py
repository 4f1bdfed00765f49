"""Memory exhaustion: a large call under a lowered address-space limit raises
MemoryError, and the interpreter goes on (a small call afterwards gives its usual result).

Each case runs in a child interpreter, which lowers its limit from inside the call, at
the start of the stage the case is about, to the address space it has then, fills what
is still free inside that space (freed heap blocks would otherwise serve the stage), and
gives back a small margin:

- at reading: from the length query of the polygon set (or of the big polygon);
- in the polyweave phases: from the float conversion of the last coordinate read, after
  which only the core runs until `operation` is asked;
- in the clipper library call: from the last coordinate read, when all that is left is
  the library's work on a small input with a huge output;
- at result building: from the first garbage collection after the core has finished.
  Collections start only when enough new container objects have been made; the child
  raises that threshold, and restarts the count each time Python code of ours runs, so
  the first collection comes from the tuples of the result. (This needs collections that
  start inside allocations, as they do up to Python 3.11.)

Each child has thrown and caught one C++ exception before (a coordinate out of the
library's range); one case has not, and shows that the modules set up the thread's
exception state before memory can run out.
It reports the stages its hooks saw, the outcome and its peak resident size."""

import json
import sys

import pytest

from robustness_support import SANITIZED, run_python

pytestmark = [
    pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime cannot start under a lowered limit"),
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="uses /proc and RLIMIT_AS"),
]

PRELUDE = r"""
import gc, json, math, resource, sys
import clipper, polyweave
{prime}
MARGIN = {margin} * 2**20
FILL = {fill}
stages = []
ballast = []

def lower(stage):
    # No new address space, nothing free inside the old one, then MARGIN given back.
    # (Without FILL: MARGIN more address space, and what is free inside stays free.)
    stages.append(stage)
    with open("/proc/self/statm") as statm:
        size = int(statm.read().split()[0]) * resource.getpagesize()
    if not FILL:
        resource.setrlimit(resource.RLIMIT_AS, (size + MARGIN, resource.RLIM_INFINITY))
        return
    resource.setrlimit(resource.RLIMIT_AS, (size, resource.RLIM_INFINITY))
    for block in (2**16, 2**12, 2**9, 2**6, 2**3, 1):
        try:
            while True:
                ballast.append(bytes(block))
        except MemoryError:
            pass
    freed = 0
    while freed < MARGIN and ballast:
        freed += len(ballast.pop(0))

def restore():
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    ballast.clear()

# The first collection after arm() comes from 50000 new containers: only a result
# being built makes that many without running Python code of ours in between.
armed = []
gc.set_threshold(50000)
def on_collection(phase, info):
    if phase == "start" and armed:
        armed.clear()
        lower("result")
gc.callbacks.append(on_collection)
def arm():
    gc.collect(0)
    armed.append(True)

class Hook:
    # A coordinate whose float conversion runs `action` first.
    def __init__(self, value, action):
        self.value, self.action = value, action
    def __float__(self):
        self.action()
        return self.value

class Sized:
    # A sequence whose length query runs `action` first; counts its item accesses.
    def __init__(self, items, action):
        self.items, self.action, self.fetched = items, action, 0
    def __len__(self):
        self.action()
        return len(self.items)
    def __getitem__(self, i):
        self.fetched += 1
        return self.items[i]

def circle(n, r=1e6):
    return [(math.cos(2 * math.pi * k / n) * r, math.sin(2 * math.pi * k / n) * r) for k in range(n)]

def lazy_circle(n):
    class Lazy:
        fetched = 0
        def __len__(self):
            return n
        def __getitem__(self, k):
            Lazy.fetched += 1
            a = 2 * math.pi * k / n
            return (math.cos(a) * 1e6, math.sin(a) * 1e6)
    return Lazy()

SMALL = [[(0, 0), (4, 0), (4, 4), (0, 4)], [(2, 2), (6, 2), (6, 6), (2, 6)]]
small_calls = lambda: (polyweave.clip(SMALL, lambda *d: sum(d) % 2, 1e-9),
                       clipper.clip(SMALL[:1], SMALL[1:], "xor", 10.0),
                       clipper.offset(SMALL, 0.5, "round", 16.0, 10.0))
expected = small_calls()
asked = []
"""

EPILOGUE = r"""
try:
    outcome = "returned %d polygons" % len(call())
except MemoryError:
    outcome = "MemoryError"
restore()
armed.clear()
assert small_calls() == expected
print(json.dumps({"outcome": outcome, "stages": stages, "asked": len(asked), "fetched": fetched(),
                  "maxrss_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024}))
"""

BARS = r"""
a = [[(3 * k, 0), (3 * k + 1, 0), (3 * k + 1, 900), (3 * k, 900)] for k in range(300)]
b = [[(0, 3 * k), (900, 3 * k), (900, 3 * k + 1), (0, 3 * k + 1)] for k in range(300)]
def last_read():
    arm()
    lower("library")
b[-1][-1] = (0, Hook(3 * 299 + 1.0, last_read))
call = lambda: clipper.clip(a, b, "xor", 1000.0)
fetched = lambda: None
"""
THROWN_BEFORE = r"""
try:
    clipper.clip([[(0, 0), (2.0**62, 0), (0, 1)]], [], "or", 1.0)
except ValueError:
    pass
"""

CASES = {
    # polyweave reads polygon 1 (the circle) first, then polygon 0; the limit falls at
    # the length query of the set, so the circle's vertex records cannot all be made.
    "polyweave reading": (16, r"""
big = circle(300_000)
triangle = Sized([(0, 0), (3e6, 0), (0, 3e6)], lambda: None)
polygons = Sized([triangle, big], lambda: lower("reading"))
call = lambda: polyweave.clip(polygons, lambda *d: asked.append(d) or any(d), 1e-9)
fetched = lambda: triangle.fetched
""", ["reading"], {"fetched": 0, "asked": 0}),
    # The last coordinate read is y of vertex 0 of polygon 0: from there on only the
    # sorting, splitting and crossing phases run before the first question.
    "polyweave phases": (2, r"""
big = circle(1_000_000)
triangle = [(0.0, Hook(0.0, lambda: lower("phases"))), (3e6, 0), (0, 3e6)]
call = lambda: polyweave.clip([triangle, big], lambda *d: asked.append(d) or d[1] > 0, 1e-9)
fetched = lambda: None
""", ["phases"], {"asked": 0}),
    # Every question arms the collection hook: the limit falls once the result tuples
    # are being made, after classification, tracing and hole joining.
    "polyweave result building": (8, r"""
big = circle(300_000)
def operation(*d):
    asked.append(d)
    arm()
    return d[0] > 0
call = lambda: polyweave.clip([big], operation, 1e-9)
fetched = lambda: None
""", ["result"], {"asked": 1}),
    # clipper sizes each path to its polygon's length before reading a vertex.
    "clipper.clip reading": (4, r"""
big = Sized(circle(1_000_000), lambda: lower("reading"))
call = lambda: clipper.clip([[(0, 0), (1, 0), (0, 1)]], [big], "or", 1.0)
fetched = lambda: big.fetched
""", ["reading"], {"fetched": 0}),
    "clipper.offset reading": (16, r"""
lazy = lazy_circle(2_000_000)
polygons = Sized([lazy, [(0, 0), (1, 0), (0, 1)]], lambda: lower("reading"))
call = lambda: clipper.offset(polygons, 1.0, "miter", 2.0, 1.0)
fetched = lambda: lazy.fetched
""", ["reading"], {"fetched": 0}),
    # 300 thin bars across 300 others, all read: the library's sweep has 90000
    # crossings to make polygons of, far beyond the margin.
    "clipper.clip library call": (16, BARS, ["library"], {}),
    # The same in a child that has thrown no C++ exception, with 16 MiB of address space
    # more: the library uses it up in small blocks.
    "clipper.clip library call, first C++ exception of the thread": (16, BARS, ["library"], {}),
    # A square with round corners of four million points per full circle.
    "clipper.offset library call": (16, r"""
def last_read():
    lower("library")
    arm()
square = [(0, 0), (10, 0), (10, 10), (0, Hook(10.0, last_read))]
call = lambda: clipper.offset([square], 5.0, "round", 4e6, 1e5)
fetched = lambda: None
""", ["library"], {}),
    "clipper.clip result building": (8, r"""
big = circle(300_000)
b = [[(0, 0), (1, 0), (0, Hook(1.0, arm))]]
call = lambda: clipper.clip([big], b, "or", 1.0)
fetched = lambda: None
""", ["result"], {}),
    "clipper.offset result building": (8, r"""
square = [(0, 0), (10, 0), (10, 10), (0, Hook(10.0, arm))]
call = lambda: clipper.offset([square], 5.0, "round", 1.2e6, 1e5)
fetched = lambda: None
""", ["result"], {}),
}


# The first C++ exception that a thread throws makes the C++ runtime allocate that
# thread's exception state (thread-local data of a library loaded at run time, set up
# on first use). When memory has run out, that allocation fails and the loader ends the
# process ("cannot allocate memory for thread-local data: ABORT", exit status 127)
# instead of letting std::bad_alloc become MemoryError.
# The entry points touch that state before any work, so the case that has never thrown
# before must raise MemoryError like the others.


class ThreadLocalDataAbort(AssertionError):
    """The child was ended by the loader, failing to allocate thread-local data."""


FIRST_THROW_CASE = "clipper.clip library call, first C++ exception of the thread"
PARAMS = list(CASES)


@pytest.mark.skipif(sys.version_info >= (3, 12), reason="collections no longer start inside allocations")
@pytest.mark.parametrize("name", PARAMS)
def test_memory_error_and_the_interpreter_goes_on(name):
    margin, body, stages, expected = CASES[name]
    first_throw = name == FIRST_THROW_CASE
    prelude = PRELUDE.format(margin=margin, prime="" if first_throw else THROWN_BEFORE, fill=not first_throw)
    done = run_python(prelude + body + EPILOGUE, timeout=120)
    if "cannot allocate memory for thread-local data" in done.stderr:
        raise ThreadLocalDataAbort(done.stderr)
    assert done.returncode == 0, done.stderr[-3000:]
    report = json.loads(done.stdout.strip().splitlines()[-1])
    print(name, report)
    assert report["outcome"] == "MemoryError", report
    assert report["stages"] == stages, report
    assert {key: report[key] for key in expected} == expected, report
