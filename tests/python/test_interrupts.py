"""Ctrl-C during a call: the native phases look for pending signals every few
milliseconds (taking the interpreter lock for that moment where they run without it),
stop, free what the call holds and raise what the handler raises. clipper's library call
cannot be interrupted: the signal is seen right after it.

Every case runs in a child process of its own, so that signals, timers and memory
measurements stay out of the test runner."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# The sanitizers make freeing the partial graph many times slower.
REACTION_LIMIT = 1.5 if os.environ.get("PB_SANITIZED") else 0.3

SETUP = textwrap.dedent("""
    import ctypes, os, signal, sys, time, tracemalloc
    import clipper, polyweave

    # A child stands for an interactive session, where Ctrl-C raises KeyboardInterrupt,
    # even when the tests run as a background job of a script, which starts with
    # SIGINT ignored (and Python then leaves it ignored).
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def comb(n):
        # n vertical teeth on a spine below y = 0; a comb and its mirror image overlap
        # in n * n small squares, which makes a long call.
        pts = [(-1.0, -1.0), (n + 1.0, -1.0), (n + 1.0, 0.0)]
        for k in reversed(range(n)):
            pts += [(k + 0.75, 0.0), (k + 0.75, float(n)), (k + 0.25, float(n)), (k + 0.25, 0.0)]
        return pts + [(-1.0, 0.0)]

    def combs(n):
        a = comb(n)
        return [a, [(y, x) for x, y in a]]

    def both(a, b):
        return a > 0 and b > 0

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
            "fordblks", "keepcost")]

    def heap_in_use():
        # Bytes the C allocator has handed out and not had back (the process's size
        # would also count freed memory that the allocator keeps).
        info = libc.mallinfo2()
        return info.uordblks + info.hblkhd

    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2

    def fingerprint():
        # A call after the interruptions must give what a fresh process gives.
        small = polyweave.clip(combs(12), both, 1e-9)
        rings = clipper.clip(combs(12)[:1], combs(12)[1:], "and", 1000)
        return hash((small, rings))
""")


def child(body, timeout=120):
    return subprocess.Popen([sys.executable, "-c", SETUP + textwrap.dedent(body)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def test_sigint_stops_a_long_polyweave_call_within_milliseconds():
    # The signal must come while the call runs: a quarter of a second into a call of
    # about a second (at 200 teeth the call had become short enough to end first).
    proc = child("""
        polygons = combs(300)
        print("start", flush=True)
        try:
            polyweave.clip(polygons, both, 1e-9)
            print("finished", time.time(), flush=True)
        except KeyboardInterrupt:
            print("interrupted", time.time(), flush=True)
        print("after", fingerprint(), flush=True)
    """)
    assert proc.stdout.readline().strip() == "start"
    time.sleep(0.25)
    sent = time.time()
    proc.send_signal(signal.SIGINT)
    outcome, when = proc.stdout.readline().split()
    after = proc.stdout.readline().split()
    assert proc.wait(timeout=60) == 0, proc.stderr.read()
    assert outcome == "interrupted"
    assert float(when) - sent < REACTION_LIMIT
    fresh = child('print("after", fingerprint())')
    assert fresh.communicate(timeout=60)[0].split() == after


@pytest.mark.parametrize("call", [
    "polyweave.clip(combs(300), both, 1e-9)",
    "clipper.clip(combs(100)[:1], combs(100)[1:], 'xor', 1000)",
])
def test_sigint_in_the_first_milliseconds_of_a_process_first_call_is_not_lost(call):
    # Each child makes its first call of the module when the signal comes, a few
    # milliseconds after the call started: while the input is read and the call gets
    # ready to let go of the interpreter lock.
    lost = []
    for delay_ms in range(10):
        proc = child("""
            print("start", flush=True)
            try:
                %s
                print("finished", flush=True)
            except KeyboardInterrupt:
                print("interrupted", flush=True)
        """ % call)
        assert proc.stdout.readline().strip() == "start"
        time.sleep(delay_ms / 1000)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        assert proc.returncode == 0, err
        if out.strip() != "interrupted":
            lost.append(delay_ms)
    assert lost == []


def test_interrupted_calls_leave_nothing_behind():
    # The timer's handler raises its own exception; each call is stopped at another
    # point of its phases. A complete call first takes the heap to its peak, and a
    # first round of interruptions sets up whatever stays for the process; the next
    # rounds must then leave the memory as they found it (up to what the interpreter's
    # free lists of tuples and floats keep).
    proc = child("""
        class Stop(Exception):
            pass

        def stop(signum, frame):
            raise Stop

        signal.signal(signal.SIGALRM, stop)
        polygons = combs(120)
        started = time.perf_counter()
        polyweave.clip(polygons, both, 1e-9)
        alone = time.perf_counter() - started

        def interrupted(fraction):
            signal.setitimer(signal.ITIMER_REAL, alone * fraction)
            try:
                try:
                    polyweave.clip(polygons, both, 1e-9)
                    return False
                except Stop:
                    return True
                finally:
                    signal.setitimer(signal.ITIMER_REAL, 0)
            except Stop:  # the timer went off just after the call had returned
                return False

        def round_of_interruptions():
            return sum(interrupted(0.05 + 0.1 * k) for k in range(8))

        round_of_interruptions()
        before = heap_in_use()
        stopped = round_of_interruptions()
        heap_growth = heap_in_use() - before
        # Python's objects apart (tracing needs memory of its own, so after the heap)
        tracemalloc.start()
        before = tracemalloc.get_traced_memory()[0]
        stopped += round_of_interruptions()
        print(stopped, heap_growth, tracemalloc.get_traced_memory()[0] - before)
        print(fingerprint())
    """)
    out, err = proc.communicate(timeout=300)
    assert proc.returncode == 0, err
    lines = out.split("\n")
    stopped, heap_growth, python_growth = lines[0].split()
    assert int(stopped) >= 10
    if not os.environ.get("PB_SANITIZED"):  # the sanitizers keep their own heap
        assert int(heap_growth) < 256 * 1024
    assert int(python_growth) < 1024 * 1024
    fresh = child("print(fingerprint())")
    assert fresh.communicate(timeout=60)[0].strip() == lines[1].strip()


def test_sigint_during_clipper_is_seen_right_after_the_library_call():
    proc = child("""
        import random
        rng = random.Random(3)

        def rects(n):
            out = []
            for _ in range(n):
                x, y = rng.uniform(0, 300), rng.uniform(0, 300)
                w, h = rng.uniform(0.5, 8), rng.uniform(0.5, 8)
                out.append([(x, y), (x + w, y), (x + w, y + h), (x, y + h)])
            return out

        a, b = rects(10000), rects(10000)
        started = time.perf_counter()
        clipper.clip(a, b, "xor", 1000)
        alone = time.perf_counter() - started
        signal.setitimer(signal.ITIMER_REAL, alone / 4)
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        try:
            clipper.clip(a, b, "xor", 1000)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        print(fingerprint())
    """)
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 0, err
    outcome, after = out.split()
    assert outcome == "interrupted"
    fresh = child("print(fingerprint())")
    assert fresh.communicate(timeout=60)[0].strip() == after
