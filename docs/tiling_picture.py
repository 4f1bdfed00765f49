#!/usr/bin/env python3
"""Draws docs/tiling.svg: one clipper call against the same layer tiled by polytiles.

Left, `clipper.clip(layer, [], "or", 1000)`: whole outlines. Right,
`polytiles.clip(layer, [], "or", 1000, tile=10)`: every outline that crosses a tile
border (dashed) comes back as one piece per tile, each piece drawn in its own colour.
Run with the package installed: `python docs/tiling_picture.py [output.svg]`.
"""

import os
import sys

import clipper
import polytiles

TILE = 10.0
SCALE = 1000.0
PX = 14.0          # pixels per unit
MARGIN = 24.0
PANEL = 34.0       # units per panel, with room around the layer
COLOURS = ["#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2", "#edc948", "#b07aa1", "#ff9da7",
           "#9c755f", "#bab0ac"]


def layer():
    """A bar, an L, a frame whose union has a hole, and a slanted triangle."""
    bar = [(1, 3), (28, 3), (28, 6), (1, 6)]
    ell = [(3, 8), (8, 8), (8, 12), (5, 12), (5, 26), (3, 26)]
    # The frame's hole lies inside one tile; the frame itself crosses two borders.
    frame = [[(12, 11), (26, 11), (26, 13), (12, 13)], [(12, 18), (26, 18), (26, 23), (12, 23)],
             [(12, 11), (14, 11), (14, 23), (12, 23)], [(18, 11), (26, 11), (26, 23), (18, 23)]]
    triangle = [(7, 16), (11, 29), (2.5, 28)]
    return [bar, ell, triangle] + frame


def path(polygon, dx):
    points = " ".join("%.2f,%.2f" % (MARGIN + dx + (x + 2) * PX, MARGIN + (PANEL - 2 - y) * PX)
                      for x, y in polygon)
    return points


def draw(target):
    polygons = layer()
    single = clipper.clip(polygons, [], "or", SCALE)
    pieces = polytiles.clip(polygons, [], "or", SCALE, tile=TILE)
    width = 2 * PANEL * PX + 3 * MARGIN
    height = PANEL * PX + 2 * MARGIN + 20
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif" font-size="14">' % (width, height, width, height),
           '<rect width="100%" height="100%" fill="white"/>']
    panels = [(0.0, "clipper.clip: %d outlines" % len(single), single, False),
              (PANEL * PX + MARGIN, "polytiles.clip, tile=10: %d pieces" % len(pieces), pieces, True)]
    for dx, title, shapes, tiled in panels:
        out.append('<text x="%.1f" y="%.1f">%s</text>' % (MARGIN + dx, MARGIN - 6, title))
        for k, polygon in enumerate(shapes):
            colour = COLOURS[k % len(COLOURS)] if tiled else COLOURS[0]
            out.append('<polygon points="%s" fill="%s" fill-opacity="0.55" stroke="%s" stroke-width="1.2"/>'
                       % (path(polygon, dx), colour, colour))
        # The tile borders, x and y at multiples of the tile edge.
        for k in range(0, 4):
            v = k * TILE
            for line in (((v, -1), (v, 31)), ((-1, v), (31, v))):
                (x0, y0), (x1, y1) = [(MARGIN + dx + (x + 2) * PX, MARGIN + (PANEL - 2 - y) * PX) for x, y in line]
                out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#333" stroke-width="1" '
                           'stroke-dasharray="5,4" opacity="%.2f"/>' % (x0, y0, x1, y1, 0.9 if tiled else 0.25))
    out.append('<text x="%.1f" y="%.1f" fill="#555">dashed: tile borders (every 10 units); '
               'each piece lies inside one tile; a hole inside a tile stays joined by its slit</text>'
               % (MARGIN, height - 10))
    out.append("</svg>")
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    draw(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "tiling.svg"))
