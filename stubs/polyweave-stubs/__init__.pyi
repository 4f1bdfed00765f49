"""This module implements boolean operations between polygons (polygon clipping)."""

from typing import Callable, Optional, Protocol, Sequence, SupportsFloat, SupportsIndex, Tuple, Union

_Number = Union[SupportsFloat, SupportsIndex]

# A vertex is anything whose items 0 and 1 convert to floats (tuples, lists, array rows);
# further items are ignored.
class _Vertex(Protocol):
    def __getitem__(self, index: int, /) -> _Number: ...

# A polygon is a sequence of vertices with a length (numpy (n, 2) arrays included); it
# is closed implicitly.
class _Polygon(Protocol):
    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> _Vertex: ...

_Point = Tuple[float, float]

def clip(
    polygons: Sequence[_Polygon],
    operation: Callable[..., object],
    eps: _Number,
    /,
) -> Optional[Tuple[Tuple[_Point, ...], ...]]: ...

# The package version, from its metadata at build time.
__version__: str
