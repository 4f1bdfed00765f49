"""klayout's Region booleans as an optional peer (rows appear only when the
klayout package is installed).  Coordinates are scaled to integer database
units in Python and truncated like the module does; results are unpacked
into float rings (hull first, then holes, kept separate).  klayout's sizing
has no round join and its own corner modes, so it takes no part in offsets."""

from functools import reduce

import klayout.db as db


def to_region(polygons, scale):
    region = db.Region()
    for p in polygons:
        region.insert(db.Polygon([db.Point(int(x * scale), int(y * scale)) for x, y in p]))
    return region


def region_to_rings(region, scale):
    out = []
    for poly in region.each():
        rings = [[(p.x / scale, p.y / scale) for p in poly.each_point_hull()]]
        for k in range(poly.holes()):
            rings.append([(p.x / scale, p.y / scale) for p in poly.each_point_hole(k)])
        out.append(rings)
    return out


def klayout_clip(poly_a, poly_b, operation, scale):
    a = to_region(poly_a, scale)
    if operation == "or":
        if poly_b:
            a.insert(to_region(poly_b, scale))
        return region_to_rings(a.merged(), scale)
    b = to_region(poly_b, scale)
    result = {"and": a.__and__, "xor": a.__xor__, "not": a.__sub__}[operation](b)
    return region_to_rings(result, scale)


def klayout_reduce(polygons, operation, scale):
    """N-polygon operation by folding Region booleans (no conversion between steps)."""
    regions = [to_region([p], scale) for p in polygons]
    if operation == "or":
        merged = db.Region()
        for r in regions:
            merged.insert(r)
        return region_to_rings(merged.merged(), scale)
    step = {"and": lambda a, b: a & b, "xor": lambda a, b: a ^ b}[operation]
    return region_to_rings(reduce(step, regions), scale)
