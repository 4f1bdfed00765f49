"""The clipper stubs under mypy: a typed caller checks clean, misuse is caught, and an
installed package is found by mypy on its own."""

import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

pytest.importorskip("mypy")

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "stubs" / "clipper-stubs" / "__init__.pyi"
CALLER = Path(__file__).resolve().parent / "typed" / "use_clipper.py"


def run_mypy(tmp_path, source, with_source_stub=True):
    # The stub of the source tree goes on mypy's path (ahead of site-packages) unless
    # the installed stub package is the one under test.
    config = "[mypy]\n"
    if with_source_stub:
        stubs = tmp_path / "stubs"
        stubs.mkdir(exist_ok=True)
        shutil.copy(STUB, stubs / "clipper.pyi")
        config += f"mypy_path = {stubs}\n"
    (tmp_path / "mypy.ini").write_text(config)
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--config-file", str(tmp_path / "mypy.ini"),
         "--cache-dir", str(tmp_path / "cache"), str(source)],
        capture_output=True, text=True, cwd=tmp_path,
    )


def test_typed_caller_checks_clean(tmp_path):
    done = run_mypy(tmp_path, CALLER)
    assert done.returncode == 0, done.stdout + done.stderr


def installed_stub():
    for key in ("purelib", "platlib"):
        candidate = Path(sysconfig.get_paths()[key]) / "clipper-stubs" / "__init__.pyi"
        if candidate.exists():
            return candidate
    return None


@pytest.mark.skipif(installed_stub() is None, reason="package not installed")
def test_installed_stub_package_is_found(tmp_path):
    assert installed_stub().read_text() == STUB.read_text()
    done = run_mypy(tmp_path, CALLER, with_source_stub=False)
    assert done.returncode == 0, done.stdout + done.stderr
    bad = tmp_path / "bad.py"
    bad.write_text('import clipper\n\nclipper.clip([], [], "nand", 1.0)\n')
    done = run_mypy(tmp_path, bad, with_source_stub=False)
    assert done.returncode == 1 and 'Argument 3 to "clip"' in done.stdout, done.stdout


MISUSE = {
    "keyword": 'clipper.clip([], [], operation="or", scaling=1.0)',
    "unknown_operation": 'clipper.clip([], [], "nand", 1.0)',
    "unknown_join": 'clipper.offset([], 1.0, "square", 2.0, 1.0)',
    "missing_scaling": 'clipper.offset([], 1.0, "miter", 2.0)',
    "scaling_string": 'clipper.clip([], [], "or", "1")',
    "flat_coordinates": 'clipper.clip([1.0, 2.0], [], "or", 1.0)',
    "string_vertices": 'clipper.clip([["ab", "cd", "ef"]], [], "or", 1.0)',
    "points_are_float_pairs": 'x: str = clipper.clip([], [], "or", 1.0)[0][0][0]',
}


@pytest.mark.parametrize("name", MISUSE)
def test_misuse_is_reported(tmp_path, name):
    source = tmp_path / f"misuse_{name}.py"
    source.write_text("import clipper\n\n" + MISUSE[name] + "\n")
    done = run_mypy(tmp_path, source)
    assert done.returncode == 1, done.stdout + done.stderr
    assert "error:" in done.stdout
