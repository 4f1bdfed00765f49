"""The "layer" workload: a whole layer of rectangles and L-shapes, merged and grown,
in one clipper call and tiled through polytiles on threads and on a local Dask cluster.

Each layer is a jittered grid with one shape per 1 um cell (so 10^5 shapes cover
316 x 316 um, 10^6 shapes 1 x 1 mm); shapes reach into their neighbours' cells, so
merging joins many of them. Every implementation gets the layer as a list of numpy
(n, 2) arrays. The tiles are 40 um square for both sizes: a worker's memory should
follow the tile, not the layer, and the peak resident memory of each Dask worker
process is reported for that.

The clipper rows truncate the scaled coordinates (0.4-2 % of nm values such as
16.38 * 1000 = 16379.999... land one nm lower), klayout's Region is built with
rounding, hence the small area differences. klayout's time is its tiling processor
on a prebuilt Region; building that Region from the arrays in Python is reported
beside it.

Run on its own with `python bench/layer.py [sizes...]`; bench/run.py calls `main()`.
"""

import os
import resource
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from measure import measure  # noqa: E402

S = 1000.0        # 1 nm grid, micrometre coordinates
TILE = 40.0       # tile edge, um
GROW = 0.05       # um
SIZES = (100_000, 1_000_000)
THREADS = (1, 2, 4, 8)
DASK_WORKERS = 4


def layer(count, seed=7):
    """`count` rectangles and L-shapes on a jittered 1 um grid, on the nm grid."""
    rng = np.random.default_rng(seed)
    side = int(np.ceil(np.sqrt(count)))
    k = np.arange(count)
    x0 = (k % side) + rng.uniform(-0.1, 0.1, count)
    y0 = (k // side) + rng.uniform(-0.1, 0.1, count)
    w = rng.uniform(0.3, 1.15, count)
    h = rng.uniform(0.3, 1.15, count)
    t = np.minimum(w, h) * rng.uniform(0.3, 0.6, count)
    snap = lambda v: np.round(v * S) / S  # noqa: E731
    x0, y0, x1, y1, t = snap(x0), snap(y0), snap(x0 + w), snap(y0 + h), snap(t)
    shapes = []
    is_l = rng.random(count) < 0.5
    for i in range(count):
        a, b, c, d = x0[i], y0[i], x1[i], y1[i]
        if is_l[i]:
            e = t[i]
            shapes.append(np.array([(a, b), (c, b), (c, b + e), (a + e, b + e), (a + e, d), (a, d)]))
        else:
            shapes.append(np.array([(a, b), (c, b), (c, d), (a, d)]))
    return shapes


def area(result):
    total = 0.0
    for p in result:
        a = np.asarray(p)
        total += 0.5 * float(np.dot(a[:, 0], np.roll(a[:, 1], -1)) - np.dot(np.roll(a[:, 0], -1), a[:, 1]))
    return total


def klayout_region(shapes):
    """The layer as a klayout Region in integer database units of 1 nm (rounded to
    nearest, where the clipper module truncates: klayout sees the exact nm grid)."""
    import klayout.db as db

    region = db.Region()
    for p in shapes:
        region.insert(db.Polygon([db.Point(int(round(x * S)), int(round(y * S))) for x, y in p]))
    return region


def klayout_tiled(region, grow, threads):
    """The layer through klayout's tiling processor (tiles of TILE, a border of twice
    the growth), output clipped to each tile."""
    import klayout.db as db

    out = db.Region()
    tp = db.TilingProcessor()
    tp.input("a", region)
    tp.output("o", out)
    tp.dbu = 1.0 / S
    tp.tile_size(TILE, TILE)
    tp.tile_border(2 * grow + 0.01, 2 * grow + 0.01)
    tp.threads = threads
    if grow:
        tp.queue("_output(o, a.merged.sized(%d) & _tile, false)" % round(grow * S))
    else:
        tp.queue("_output(o, a.merged & _tile, false)")
    tp.execute("layer")
    return out


def klayout_area(region):
    return region.area() / (S * S)


def worker_peaks(client):
    """Peak resident memory of each Dask worker process, in MB."""
    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    return sorted(client.run(peak).values())


def row(name, seconds, reference, result_area, note=""):
    ratio = "%.2f" % (reference / seconds) if reference and seconds else ""
    print("  %-44s %9.2f s %7s x %16.3f  %s" % (name, seconds, ratio, result_area, note))
    sys.stdout.flush()


def run_size(count, polytiles, clipper):
    shapes = layer(count)
    for label, grow in (("merge ('or' with an empty set)", 0.0), ("grow by %g (miter 2)" % GROW, GROW)):
        print("layer %s shapes, %s; tiles %g um" % ("{:,}".format(count), label, TILE))
        if grow:
            single_fn = lambda: clipper.offset(shapes, grow, "miter", 2.0, S)  # noqa: E731
            tiled_fn = lambda **kw: polytiles.offset(shapes, grow, "miter", 2.0, S, tile=TILE, **kw)  # noqa: E731
        else:
            single_fn = lambda: clipper.clip(shapes, [], "or", S)  # noqa: E731
            tiled_fn = lambda **kw: polytiles.clip(shapes, [], "or", S, tile=TILE, **kw)  # noqa: E731
        budget = 1.0 if count <= 100_000 else 0.0
        seconds, runs, result = measure(single_fn, budget)
        reference = seconds
        row("clipper (one call)", seconds, None, area(result), "%d polygons" % len(result))
        for threads in THREADS:
            seconds, runs, result = measure(lambda: tiled_fn(workers=threads), budget)
            row("polytiles, %d thread%s" % (threads, "s" if threads > 1 else ""), seconds, reference,
                area(result), "%d pieces" % len(result))
        yield label, shapes, grow, tiled_fn, reference
        try:
            started = time.perf_counter()
            region = klayout_region(shapes)
            converted = time.perf_counter() - started
        except ImportError:
            print("  klayout not installed: its rows are left out")
            region = None
        for threads in (1, 4) if region is not None else ():
            seconds, runs, out = measure(lambda: klayout_tiled(region, grow, threads), budget)
            row("klayout TilingProcessor, %d thread%s" % (threads, "s" if threads > 1 else ""),
                seconds, reference, klayout_area(out),
                "%d pieces; + %.2f s to build its Region in Python" % (out.count(), converted))
        print()


def main(sizes=SIZES):
    import clipper
    import polytiles

    print("Layer workload: %d cores, load average %s" % (
        os.cpu_count(), " ".join("%.2f" % v for v in os.getloadavg())))
    print("  ratio column: single clipper call time / this time (above 1: faster than one call)")
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        LocalCluster = None
        print("  distributed not installed: the Dask rows are left out")
    for count in sizes:
        cluster = client = None
        if LocalCluster is not None:
            started = time.perf_counter()
            cluster = LocalCluster(n_workers=DASK_WORKERS, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=":0")
            client = Client(cluster)
            print("  (Dask cluster of %d worker processes started in %.1f s)" % (
                DASK_WORKERS, time.perf_counter() - started))
        try:
            for label, shapes, grow, tiled_fn, reference in run_size(count, polytiles, clipper):
                if client is None:
                    continue
                seconds, runs, result = measure(lambda: tiled_fn(client=client), 0.0)
                row("polytiles, Dask %d processes" % DASK_WORKERS, seconds, reference, area(result),
                    "%d pieces; worker peak RSS %s MB" % (
                        len(result), " / ".join("%.0f" % m for m in worker_peaks(client))))
        finally:
            if client is not None:
                client.close()
                cluster.close()
    print("Load average after the layer workload: %s" % " ".join("%.2f" % v for v in os.getloadavg()))


if __name__ == "__main__":
    main(tuple(int(a) for a in sys.argv[1:]) or SIZES)
