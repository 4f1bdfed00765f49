"""The keyhole workload: a slab with N x N round holes joined by slits, merged again.

Layout layers read from GDSII hold every hole as a slit-joined polygon, and both modules
return holes that way, so feeding a result back in is the normal case.  The slab
(0, 0)-(0.4 N, 0.4 N) minus N x N 32-gons of radius 0.1 is cut once (fast), and the
joined result is merged with "or": end to end for clipper.clip, against pyclipper's
flat Execute (no tree) on the same integer paths.
"""

import math

SIZES = (20, 30, 40, 50)   # 400 / 900 / 1,600 / 2,500 holes


def keyhole_input(clipper, n, scale):
    slab = [[(0.0, 0.0), (0.4 * n, 0.0), (0.4 * n, 0.4 * n), (0.0, 0.4 * n)]]
    holes = []
    for i in range(n):
        for j in range(n):
            cx, cy = (i + 0.5) * 0.4, (j + 0.5) * 0.4
            holes.append([(cx + 0.1 * math.cos(2 * math.pi * k / 32), cy + 0.1 * math.sin(2 * math.pi * k / 32))
                          for k in range(32)])
    return clipper.clip(slab, holes, "not", scale)


def bench_keyhole(mods, peers, measure, summary_flat, format_time, scale, to_int_paths):
    clipper = mods.get("clipper")
    if not clipper:
        return
    print("keyhole: re-merge of a slab with N x N slit-joined round holes, clip(joined, [], 'or')")
    rows = []
    for n in SIZES:
        joined = keyhole_input(clipper, n, scale)
        seconds, runs, result = measure(lambda: clipper.clip(joined, [], "or", scale))
        polys, verts, area = summary_flat(result)
        line = "  %5s holes  clipper.clip %10s (n=%d)  %d polygon(s), %s vertices, area %.4f" % (
            "{:,}".format(n * n), format_time(seconds), runs, polys, "{:,}".format(verts), area)
        flat = None
        if peers:
            import pyclipper
            paths = to_int_paths(joined, scale)

            def pyclipper_flat():
                pc = pyclipper.Pyclipper()
                pc.AddPaths(paths, pyclipper.PT_SUBJECT, True)
                return pc.Execute(pyclipper.CT_UNION, pyclipper.PFT_NONZERO, pyclipper.PFT_NONZERO)
            flat, _, _ = measure(pyclipper_flat)
            line += "   pyclipper flat Execute %s (x module %.2f)" % (format_time(flat), seconds / flat)
        print(line)
        rows.append((n * n, seconds, flat))
    if len(rows) >= 2:
        (h0, t0, _), (h1, t1, _) = rows[0], rows[-1]
        print("  slope of clipper.clip over the series: time ~ holes^%.2f" % (math.log(t1 / t0) / math.log(h1 / h0)))
    print()


# ------------------------------------------------------------------ tree building split

def tree_split(root, workloads, scale, to_int_paths, format_time):
    """Library call into its flat contours vs the module's tree building on them, in C++
    (bench/tree_time.cpp), for the given (name, mode, clip type, delta, join, miter,
    arc tolerance, subject, clip, time the PolyTree call too) workloads."""
    import os
    import shutil
    import struct
    import subprocess
    import tempfile
    source = os.path.join(root, "bench", "tree_time.cpp")
    binary = os.path.join(root, "build", "bench-tools", "tree_time")
    if not shutil.which("g++"):
        return
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "polyclipping"], capture_output=True, text=True)
    os.makedirs(os.path.dirname(binary), exist_ok=True)
    built = subprocess.run(["g++", "-O2", "-std=c++17", "-I" + os.path.join(root, "src"), source,
                            os.path.join(root, "src", "clipper", "contour_tree.cpp"),
                            os.path.join(root, "src", "clipper", "library_calls.cpp"), "-o", binary]
                           + flags.stdout.split(), capture_output=True, text=True)
    if built.returncode != 0:
        print("tree_time could not be built: " + built.stderr[-300:])
        return
    print("Tree building vs the library call (C++, medians; target: building <= 10 % of the flat call)")
    for name, mode, ctype, delta, join, miter, arc, subject, clip, with_tree in workloads:
        with tempfile.NamedTemporaryFile(suffix=".paths", delete=False) as f:
            f.write(struct.pack("<qqdqdd", mode, ctype, delta, join, miter, arc))
            for paths in (to_int_paths(subject, scale), to_int_paths(clip, scale)):
                f.write(struct.pack("<q", len(paths)))
                for path in paths:
                    f.write(struct.pack("<q", len(path)))
                    f.write(struct.pack("<%dq" % (2 * len(path)), *[c for p in path for c in p]))
            file_name = f.name
        try:
            done = subprocess.run([binary, file_name, "5"] + ([] if with_tree else ["flat"]),
                                  capture_output=True, text=True, timeout=300)
        finally:
            os.unlink(file_name)
        if done.returncode != 0:
            print("  %-28s failed" % name)
            continue
        flat, tree, build = map(float, done.stdout.split())
        print("  %-28s flat call %10s   PolyTree call %10s   tree building %10s = %5.1f %% of the flat call"
              % (name, format_time(flat), format_time(tree) if tree >= 0 else "not run",
                 format_time(build), 100.0 * build / flat))
    print()
