"""Every worked case of polyweave: the exact result and the exact sequence of
operation calls."""

import json
from pathlib import Path

import pytest

import polyweave

CASES_DIR = Path(__file__).resolve().parents[1] / "data"
CASES = json.loads((CASES_DIR / "polyweave.json").read_text())

OPERATIONS = {
    "any": lambda *d: any(x > 0 for x in d),
    "all": lambda *d: all(x > 0 for x in d),
    "odd": lambda *d: sum(d) % 2,
    "first_only": lambda *d: d[0] > 0 and not any(x > 0 for x in d[1:]),
    "majority": lambda *d: 2 * sum(1 for x in d if x > 0) > len(d),
    "depth2": lambda *d: sum(d) >= 2,
}


def as_lists(result):
    if result is None:
        return None
    return [[list(point) for point in polygon] for polygon in result]


def case_id(index):
    case = CASES[index]
    return f"{index}-{case['operation']}-{len(case['polygons'])}p"


def test_all_cases_are_present():
    assert len(CASES) >= 500
    assert {case["operation"] for case in CASES} <= set(OPERATIONS)


@pytest.mark.parametrize("index", range(len(CASES)), ids=case_id)
def test_case(index):
    case = CASES[index]
    operation = OPERATIONS[case["operation"]]
    calls = []

    def recorded(*depths):
        calls.append(list(depths))
        return operation(*depths)

    result = polyweave.clip(case["polygons"], recorded, case["eps"])
    assert calls == case["calls"]
    assert as_lists(result) == case["result"]
