"""Suite-wide switches: the `slow` marker for the heavy scale cases, which run only when
PB_SLOW=1 is set (CI runs the rest)."""

import os

import pytest

# numpy's threaded BLAS keeps its threads spinning after a call; on a two-core machine
# they would take the CPU from the calls under test.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "slow: a heavy scale case (seconds to minutes); runs only with PB_SLOW=1"
    )


def pytest_collection_modifyitems(config, items):
    if os.environ.get("PB_SLOW") == "1":
        return
    skip = pytest.mark.skip(reason="heavy scale case: set PB_SLOW=1 to run it")
    for item in items:
        if "slow" in item.keywords:
            item.add_marker(skip)
