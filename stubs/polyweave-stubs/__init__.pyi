"""This module implements boolean operations between polygons (polygon clipping)."""

from typing import Callable, Optional, Sequence, SupportsFloat, SupportsIndex, Tuple, Union

# A vertex is anything whose items 0 and 1 convert to floats; further items are ignored.
_Vertex = Sequence[Union[SupportsFloat, SupportsIndex]]
_Polygon = Sequence[_Vertex]
_Point = Tuple[float, float]

def clip(
    polygons: Sequence[_Polygon],
    operation: Callable[..., object],
    eps: Union[SupportsFloat, SupportsIndex],
    /,
) -> Optional[Tuple[Tuple[_Point, ...], ...]]: ...

# The package version, from its metadata at build time.
__version__: str
