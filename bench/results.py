"""Every measurement of the benchmark as data, for the picture (bench/plot.py).

A workload calls `record` once per timed call; the run writes the list to
out/bench.json at the end.  `workload` names the panel and stays the same at every
size of that workload, `system` names the line (the implementation: "clipper",
"polyweave", "pyclipper", ...), `size` is the input's vertex count."""

import json
import os

MEASUREMENTS = []


def record(workload, system, size, seconds):
    """Adds one measurement; a failed one (seconds None) has no point to draw."""
    if seconds is None:
        return
    MEASUREMENTS.append({"workload": workload, "system": system,
                         "size": int(size), "seconds": float(seconds)})


def save(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(MEASUREMENTS, f, indent=1)
        f.write("\n")
