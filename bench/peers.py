"""The implementations under comparison, each end to end: Python lists of
(x, y) floats in, Python polygons out, with every conversion counted.

- the module's own functions get the lists as they are;
- pyclipper gets integer paths that the caller scales in Python (its fastest
  path), returns a PyPolyNode tree, and the tree is walked and divided back
  into float rings (outer contour first, then its holes, kept separate);
- shapely builds its geometries with the vectorised constructors, unions each
  set, runs the operation, and its result is unpacked into float rings the
  same way.
"""

import math
from functools import reduce
from itertools import chain

import numpy as np
import pyclipper
import shapely

# ---------------------------------------------------------------- pyclipper

PC_OPERATION = {
    "or": pyclipper.CT_UNION,
    "and": pyclipper.CT_INTERSECTION,
    "xor": pyclipper.CT_XOR,
    "not": pyclipper.CT_DIFFERENCE,
}

PC_JOIN = {
    "miter": pyclipper.JT_MITER,
    "bevel": pyclipper.JT_SQUARE,   # the module's 'bevel' is the library's squared corner
    "round": pyclipper.JT_ROUND,
}


def scaled_coordinate(p):
    """The module's rule for a scaled coordinate p: the nearest integer (halves away
    from zero) when p lies within |p| * 2^-44 of it, else p truncated toward zero."""
    r = round(p)
    if abs(p - r) == 0.5:
        r = math.copysign(math.ceil(abs(p)), p)
    return int(r) if abs(p - r) <= abs(p) * 2.0 ** -44 else int(p)


def to_int_paths(polygons, scale):
    # The same integers the module stores.
    return [[(scaled_coordinate(x * scale), scaled_coordinate(y * scale)) for x, y in p] for p in polygons]


def polytree_to_rings(tree, scale):
    """Walk a PyPolyNode tree into [[outer, hole, ...], ...] float rings;
    islands inside holes become polygons of their own."""
    out = []
    pending = list(tree.Childs)
    while pending:
        node = pending.pop()
        rings = [[(x / scale, y / scale) for x, y in node.Contour]]
        for hole in node.Childs:
            rings.append([(x / scale, y / scale) for x, y in hole.Contour])
            pending.extend(hole.Childs)
        out.append(rings)
    return out


def pyclipper_tree(subject, clip, operation):
    """The library call alone, on ready integer paths."""
    pc = pyclipper.Pyclipper()
    if subject:
        pc.AddPaths(subject, pyclipper.PT_SUBJECT, True)
    if clip:
        pc.AddPaths(clip, pyclipper.PT_CLIP, True)
    return pc.Execute2(PC_OPERATION[operation], pyclipper.PFT_NONZERO, pyclipper.PFT_NONZERO)


def pyclipper_clip(poly_a, poly_b, operation, scale):
    tree = pyclipper_tree(to_int_paths(poly_a, scale), to_int_paths(poly_b, scale), operation)
    return polytree_to_rings(tree, scale)


def pyclipper_offset(polygons, distance, join, tolerance, scale):
    # Same library parameters as the module: miter limit 2 and arc tolerance
    # 0.25 by default, the miter limit or the arc tolerance of `tolerance`
    # points per full circle depending on the join.
    miter_limit, arc_tolerance = 2.0, 0.25
    if join == "miter":
        miter_limit = tolerance
    elif join == "round":
        arc_tolerance = (1.0 - math.cos(math.pi / tolerance)) * (distance * scale)
    pco = pyclipper.PyclipperOffset(miter_limit, arc_tolerance)
    pco.AddPaths(to_int_paths(polygons, scale), PC_JOIN[join], pyclipper.ET_CLOSEDPOLYGON)
    return polytree_to_rings(pco.Execute2(distance * scale), scale)


def pyclipper_rings_to_paths(rings, scale):
    """Feed a ring result back in (outer contours and holes as separate paths,
    which the non-zero rule reads correctly since holes run clockwise)."""
    return [[(scaled_coordinate(x * scale), scaled_coordinate(y * scale)) for x, y in r] for poly in rings for r in poly]


def pyclipper_reduce(polygons, operation, scale):
    """Fold a two-set operation over N polygons: ((p0 op p1) op p2) ...,
    feeding every contour of one step's tree (holes run clockwise, so the
    non-zero rule reads them as holes) into the next without converting back
    to floats in between -- the kindest path for pyclipper."""
    paths = to_int_paths(polygons, scale)
    acc = [paths[0]]
    tree = None
    for p in paths[1:]:
        tree = pyclipper_tree(acc, [p], operation)
        acc = []
        pending = list(tree.Childs)
        while pending:
            node = pending.pop()
            acc.append(node.Contour)
            pending.extend(node.Childs)
    return polytree_to_rings(tree, scale) if tree is not None else [[[(x / scale, y / scale) for x, y in paths[0]]]]


# ------------------------------------------------------------------ shapely

def to_shapely(polygons):
    coords = np.array(list(chain.from_iterable(polygons)), dtype=float)
    index = np.repeat(np.arange(len(polygons)), [len(p) for p in polygons])
    return shapely.polygons(shapely.linearrings(coords, indices=index))


def shapely_to_rings(geometry):
    """Unpack polygons into [[outer, hole, ...], ...] rings of float tuples
    (closing vertex dropped, like the other results)."""
    parts = shapely.get_parts(geometry)
    parts = parts[shapely.get_type_id(parts) == 3]
    if len(parts) == 0:
        return []
    rings, owner = shapely.get_rings(parts, return_index=True)
    counts = shapely.get_num_coordinates(rings).tolist()
    flat = shapely.get_coordinates(rings).tolist()
    out = [[] for _ in range(len(parts))]
    start = 0
    for k, n in zip(owner.tolist(), counts):
        out[k].append(list(map(tuple, flat[start:start + n - 1])))
        start += n
    return out


SHAPELY_BINARY = {
    "and": shapely.intersection,
    "xor": shapely.symmetric_difference,
    "not": shapely.difference,
}


def shapely_clip(poly_a, poly_b, operation):
    if operation == "or":
        return shapely_to_rings(shapely.union_all(to_shapely(poly_a + poly_b)))
    a = shapely.union_all(to_shapely(poly_a)) if len(poly_a) > 1 else to_shapely(poly_a)[0]
    b = shapely.union_all(to_shapely(poly_b)) if len(poly_b) > 1 else to_shapely(poly_b)[0]
    return shapely_to_rings(SHAPELY_BINARY[operation](a, b))


SHAPELY_JOIN = {"miter": "mitre", "bevel": "bevel", "round": "round"}


def shapely_offset(polygons, distance, join, tolerance):
    kwargs = {"join_style": SHAPELY_JOIN[join]}
    if join == "miter":
        kwargs["mitre_limit"] = tolerance
    if join == "round":
        kwargs["quad_segs"] = max(1, int(round(tolerance / 4)))   # points per quarter circle
    grown = shapely.buffer(to_shapely(polygons), distance, **kwargs)
    return shapely_to_rings(shapely.union_all(grown))


def shapely_reduce(polygons, operation):
    geoms = list(to_shapely(polygons))
    if operation == "or":
        result = shapely.union_all(geoms)
    elif operation == "and":
        result = shapely.intersection_all(geoms)
    else:
        result = reduce(shapely.symmetric_difference, geoms)
    return shapely_to_rings(result)
