"""The package as a user gets it: both modules carry the metadata's version, and the
portable wheel of `make wheel` installs into a new venv, brings its own Clipper library
and its licence.

The wheel is the one named by PB_WHEEL, which `make test` sets after building it; run
alone, pytest skips the wheel tests and says so."""

import importlib.metadata
import json
import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import clipper
import polyweave

DISTRIBUTION = "polygon-booleans"


@pytest.mark.parametrize("module", [clipper, polyweave], ids=lambda m: m.__name__)
def test_version_is_the_package_metadata(module):
    assert module.__version__ == importlib.metadata.version(DISTRIBUTION)


@pytest.fixture(scope="module")
def wheel():
    name = os.environ.get("PB_WHEEL")
    if not name:
        pytest.skip("no wheel given: make test builds one and names it in PB_WHEEL")
    path = Path(name)
    assert path.is_file(), f"PB_WHEEL names no file: {name!r}"
    return path


def test_wheel_is_tagged_portable_and_carries_the_licence(wheel):
    assert re.search(r"-manylinux_\d+_\d+_\w+\.whl$", wheel.name), wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
        metadata = archive.read(f"{info}/METADATA").decode()
        licence = archive.read(f"{info}/licenses/LICENSE").decode()
    assert "License: MIT" in metadata.splitlines()
    assert licence.startswith("MIT License") and "polygon-booleans contributors" in licence
    assert any(re.match(r"polygon_booleans\.libs/libpolyclipping[^/]*\.so", n) for n in names), names


# Run inside the new venv: where the modules are, what they compute, and which version
# the venv's own metadata gives.
PROBE = """
import importlib.metadata, json, clipper, polyweave
square = [(0, 0), (10, 0), (10, 10), (0, 10)]
print(json.dumps({
    "clipper": clipper.__file__,
    "polyweave": polyweave.__file__,
    "version": [clipper.__version__, polyweave.__version__,
                importlib.metadata.version("polygon-booleans")],
    "clip": clipper.clip([square], [[(5, 5), (15, 5), (15, 15), (5, 15)]], "and", 1000),
    "weave": polyweave.clip([square], lambda d: d > 0, 1e-9),
}))
"""


def inside(path, root):
    return root in Path(path).resolve().parents


def test_wheel_installs_into_a_new_venv_with_its_own_library(wheel, tmp_path):
    venv = tmp_path / "venv"
    # No pip in the new venv: this interpreter's pip installs into it, which saves
    # seeding a pip of its own.
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    python = venv / "bin" / "python"
    subprocess.run(
        [sys.executable, "-m", "pip", "--python", str(python), "install", "-q",
         "--no-deps", "--no-index", "--disable-pip-version-check", str(wheel)],
        check=True,
    )
    # Away from the tree and from any PYTHONPATH, so only the installed modules can load.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run([str(python), "-c", PROBE], capture_output=True, text=True,
                          cwd=tmp_path, env=env)
    assert done.returncode == 0, done.stderr
    probe = json.loads(done.stdout)

    site = venv.resolve()
    for name in ("clipper", "polyweave"):
        assert inside(probe[name], site), probe[name]
    assert probe["version"] == [importlib.metadata.version(DISTRIBUTION)] * 3
    assert probe["clip"] == [[[10.0, 10.0], [5.0, 10.0], [5.0, 5.0], [10.0, 5.0]]]
    assert probe["weave"] == [[[0.0, 0.0], [10.0, 0.0], [10.0, 10.0], [0.0, 10.0]]]

    ldd = subprocess.run(["ldd", probe["clipper"]], capture_output=True, text=True, env=env)
    assert ldd.returncode == 0, ldd.stderr
    assert "not found" not in ldd.stdout, ldd.stdout
    resolved = re.findall(r"^\s*(libpolyclipping\S*) => (\S+)", ldd.stdout, re.MULTILINE)
    assert len(resolved) == 1, ldd.stdout
    assert inside(resolved[0][1], site), ldd.stdout
