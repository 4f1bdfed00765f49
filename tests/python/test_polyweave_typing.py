"""The polyweave stubs under mypy: a typed caller checks clean, and misuse is caught."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "stubs" / "polyweave-stubs" / "__init__.pyi"
CALLER = Path(__file__).resolve().parent / "typed" / "use_polyweave.py"


def run_mypy(tmp_path, source):
    # The stub is checked as the source tree has it, whether or not the package is
    # installed: a directory on MYPYPATH comes before site-packages.
    stubs = tmp_path / "stubs"
    stubs.mkdir(exist_ok=True)
    shutil.copy(STUB, stubs / "polyweave.pyi")
    (tmp_path / "mypy.ini").write_text(f"[mypy]\nmypy_path = {stubs}\n")
    return subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--strict",
            "--no-incremental",
            "--config-file",
            str(tmp_path / "mypy.ini"),
            "--cache-dir",
            str(tmp_path / "cache"),
            str(source),
        ],
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )


def test_typed_caller_checks_clean(tmp_path):
    done = run_mypy(tmp_path, CALLER)
    assert done.returncode == 0, done.stdout + done.stderr


MISUSE = {
    "keyword": "polyweave.clip(polygons=[], operation=f, eps=1.0)",
    "two_arguments": "polyweave.clip([], f)",
    "eps_string": 'polyweave.clip([], f, "x")',
    "operation_not_callable": "polyweave.clip([], 5, 1.0)",
    "flat_coordinates": "polyweave.clip([1.0, 2.0], f, 1.0)",
    "optional_result": "polyweave.clip([], f, 1.0)[0]",
    "points_are_float_pairs": "x: str = polyweave.clip([], f, 1.0)[0][0][0]  # type: ignore[index]",
}


@pytest.mark.parametrize("name", MISUSE)
def test_misuse_is_reported(tmp_path, name):
    source = tmp_path / f"misuse_{name}.py"
    source.write_text(
        "import polyweave\n\n\ndef f(*d: int) -> bool:\n    return True\n\n\n"
        + MISUSE[name]
        + "\n"
    )
    done = run_mypy(tmp_path, source)
    assert done.returncode == 1, done.stdout + done.stderr
    assert "error:" in done.stdout
