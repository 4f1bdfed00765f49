"""A typed caller of polyweave, checked by mypy --strict against the stubs."""

from typing import List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

import polyweave

Outline = Tuple[Tuple[float, float], ...]


def union(*depths: int) -> bool:
    return any(d > 0 for d in depths)


def area(outline: Outline) -> float:
    total = 0.0
    for (x0, y0), (x1, y1) in zip(outline, outline[1:] + outline[:1]):
        total += x0 * y1 - x1 * y0
    return total / 2


def merged_area(polygons: Sequence[Sequence[Tuple[float, float]]]) -> float:
    result: Optional[Tuple[Outline, ...]] = polyweave.clip(polygons, union, 1e-9)
    if result is None:
        return 0.0
    return sum(area(outline) for outline in result)


square: List[List[int]] = [[0, 0], [4, 0], [4, 4], [0, 4]]
triangle = ((1.0, 1.0), (6.0, 1.0), (1.0, 6.0))
xor = polyweave.clip([square, triangle], lambda a, b: (a + b) % 2, 1)
holes = polyweave.clip([square], lambda d: d > 0, 0.5)
first: float = xor[0][0][0] if xor else 0.0
version: str = polyweave.__version__

# numpy (n, 2) arrays, of any numeric type, are polygons too.
layer: List[npt.NDArray[np.float64]] = [np.array(square, dtype=np.float64), np.zeros((3, 2))]
pads = [np.array(triangle, dtype=np.int32), np.asfortranarray(np.array(square))]
from_arrays = polyweave.clip(layer, union, 1e-9)
mixed = polyweave.clip([*pads, square], union, 1e-9)
