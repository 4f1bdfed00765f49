"""A typed caller of clipper, checked by mypy --strict against the stubs."""

from typing import List, Sequence, Tuple

import numpy as np
import numpy.typing as npt

import clipper

Outline = Tuple[Tuple[float, float], ...]


def area(outline: Outline) -> float:
    total = 0.0
    for (x0, y0), (x1, y1) in zip(outline, outline[1:] + outline[:1]):
        total += x0 * y1 - x1 * y0
    return total / 2


def keep_out(pads: Sequence[Sequence[Tuple[float, float]]], cut: List[List[int]]) -> float:
    result: Tuple[Outline, ...] = clipper.clip(pads, [cut], "not", 1000)
    return sum(area(outline) for outline in result)


square: List[List[int]] = [[0, 0], [4, 0], [4, 4], [0, 4]]
triangle = ((1.0, 1.0), (6.0, 1.0), (1.0, 6.0))
union = clipper.clip([square], [triangle], "or", 100.0)
grown = clipper.offset([square, triangle], 0.5, "round", 32, 1000)
shrunk = clipper.offset((triangle,), -0.1, "miter", 2.5, 1e3)
first_x: float = union[0][0][0] if union else 0.0
count: int = len(grown) + len(shrunk)
version: str = clipper.__version__

# numpy (n, 2) arrays, of any numeric type, are polygons too.
layer: List[npt.NDArray[np.float64]] = [np.array(square, dtype=np.float64), np.zeros((3, 2))]
cuts = [np.array(triangle, dtype=np.int64)]
from_arrays = clipper.clip(layer, cuts, "and", 1000)
grown_arrays = clipper.offset(layer + [np.asfortranarray(np.array(square))], 0.5, "round", 32, 1000)
