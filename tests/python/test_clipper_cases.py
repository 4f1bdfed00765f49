"""Every worked case of clipper.json, compared exactly: the same polygons in the same
order, the same vertex sequences and the same floats."""

import json
from pathlib import Path

import pytest

import clipper

CASES_FILE = Path(__file__).resolve().parents[1] / "data" / "clipper.json"
CASES = json.loads(CASES_FILE.read_text())


def run(case):
    if case["function"] == "clip":
        return clipper.clip(case["polyA"], case["polyB"], case["operation"], case["scaling"])
    return clipper.offset(case["polygons"], case["distance"], case["join"], case["tolerance"],
                          case["scaling"])


def case_id(index):
    case = CASES[index]
    keyword = case.get("operation") or case.get("join")
    return f"{index}-{case['function']}-{keyword}"


def test_all_cases_present():
    assert len(CASES) >= 300
    assert {c["function"] for c in CASES} == {"clip", "offset"}


@pytest.mark.parametrize("index", range(len(CASES)), ids=case_id)
def test_case(index):
    case = CASES[index]
    result = run(case)
    assert type(result) is tuple
    assert [[list(vertex) for vertex in polygon] for polygon in result] == case["result"]
    for polygon in result:
        assert type(polygon) is tuple
        for vertex in polygon:
            assert type(vertex) is tuple and len(vertex) == 2
            assert all(type(c) is float for c in vertex)
