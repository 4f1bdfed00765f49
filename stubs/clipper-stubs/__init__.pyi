"""Python extension based on the clipper polygon library: boolean operations and offsetting."""

from typing import Literal, Protocol, SupportsFloat, SupportsIndex, Tuple, Union

_Number = Union[SupportsFloat, SupportsIndex]

# A vertex is anything whose items 0 and 1 convert to floats (tuples, lists, array rows);
# further items are ignored.
class _Vertex(Protocol):
    def __getitem__(self, index: int, /) -> _Number: ...

# A polygon is a sequence of vertices with a length; it is closed implicitly.
class _Polygon(Protocol):
    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> _Vertex: ...

class _PolygonSet(Protocol):
    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> _Polygon: ...

_Point = Tuple[float, float]
_Result = Tuple[Tuple[_Point, ...], ...]

def clip(
    polyA: _PolygonSet,
    polyB: _PolygonSet,
    operation: Literal["or", "and", "xor", "not"],
    scaling: _Number,
    /,
) -> _Result: ...
def offset(
    polygons: _PolygonSet,
    distance: _Number,
    join: Literal["miter", "bevel", "round"],
    tolerance: _Number,
    scaling: _Number,
    /,
) -> _Result: ...

# The package version, from its metadata at build time.
__version__: str
