"""The C++ timers of the bench: each is one file of bench/ compiled with some of the
modules' native sources into build/bench-tools, again only when one of those files
(or a header beside them) is newer than the binary."""

import glob
import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def polyweave_core_sources():
    """polyweave's sources without its Python binding."""
    return [c for c in glob.glob(os.path.join(ROOT, "src", "polyweave", "*.cpp")) if not c.endswith("module.cpp")]


def built_tool(name, sources, headers, libraries=False):
    """build/bench-tools/<name> from bench/<name>.cpp and `sources`, rebuilt when any
    of them or of `headers` is newer; with `libraries`, linked against the Clipper
    library found by pkg-config. None without a compiler (or the library)."""
    sources = [os.path.join(HERE, name + ".cpp")] + list(sources)
    headers = list(headers) + glob.glob(os.path.join(HERE, "*.hpp"))
    binary = os.path.join(ROOT, "build", "bench-tools", name)
    if os.path.exists(binary) and os.path.getmtime(binary) >= max(map(os.path.getmtime, sources + headers)):
        return binary
    if not shutil.which("g++"):
        return None
    flags = []
    if libraries:
        if not shutil.which("pkg-config"):
            return None
        found = subprocess.run(["pkg-config", "--cflags", "--libs", "polyclipping"], capture_output=True, text=True)
        if found.returncode != 0:
            return None
        flags = found.stdout.split()
    os.makedirs(os.path.dirname(binary), exist_ok=True)
    built = subprocess.run(["g++", "-O2", "-std=c++17", "-ffp-contract=off", "-I" + os.path.join(ROOT, "src")]
                           + sources + ["-o", binary] + flags, capture_output=True, text=True)
    return binary if built.returncode == 0 else None
