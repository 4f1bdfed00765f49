#!/usr/bin/env python3
"""A small piece of mask layout through both modules.

Builds a few everyday layout operations -- cutting a keep-out out of a pad
array, drawing a guard ring around a device, merging a routing mesh, sizing
an outline up and down with each corner join, removing a narrow neck by
shrinking and growing back, and two polyweave calls with operations of their
own -- prints what each call did, and draws inputs and results into
out/demo.svg (and docs/demo.svg for the README).

Units are micrometres; with scaling 1000 the clipper module works on a 1 nm
grid.  Standard library only.
"""

import math
import os
import statistics
import sys
import time

import clipper
import polyweave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCALE = 1000.0
EPS = 1e-9


# ------------------------------------------------------------------ geometry helpers

def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def regular(cx, cy, radius, sides, phase=0.0):
    """Counter-clockwise regular polygon, vertices rounded to the 1 nm grid."""
    return [(round(cx + radius * math.cos(phase + 2 * math.pi * k / sides), 3),
             round(cy + radius * math.sin(phase + 2 * math.pi * k / sides), 3))
            for k in range(sides)]


def area(ring):
    """Shoelace sum: positive for counter-clockwise rings.  The slit of a joined
    hole is run through once in each direction and adds nothing, so the area of
    a joined polygon is its outline's area minus its holes'."""
    s = 0.0
    x0, y0 = ring[-1]
    for x1, y1 in ring:
        s += x0 * y1 - x1 * y0
        x0, y0 = x1, y1
    return 0.5 * s


def slits(ring):
    """Segments that the ring runs along in both directions: the zero-width
    cuts through which holes were joined into their outline."""
    edges = set()
    n = len(ring)
    for k in range(n):
        a, b = ring[k], ring[(k + 1) % n]
        if a != b:
            edges.add((a, b))
    return sorted({(a, b) if a < b else (b, a) for a, b in edges if (b, a) in edges})


def count(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def timed(call, repeats=7):
    """Result of call() and its median time per call in microseconds."""
    times = []
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return result, statistics.median(times) * 1e6


# ------------------------------------------------------------------ the examples

class Example:
    """One panel of the picture: what was called, on what, with what result."""

    def __init__(self, title, call_text, inputs, result, micros, note="", extra=None):
        self.title = title
        self.call_text = call_text
        self.inputs = inputs            # list of polygons drawn dashed
        self.result = list(result or ())  # polyweave answers None when empty
        self.micros = micros
        self.note = note
        self.extra = extra or []        # intermediate outlines, drawn thin

    def report(self, number):
        res = self.result
        print("[%d] %s" % (number, self.title.replace("\u00b5", "u")))
        print("    %s" % self.call_text)
        print("    input : %s, %d vertices" % (count(len(self.inputs), "polygon"), sum(map(len, self.inputs))))
        print("    result: %s, %d vertices, area %.3f um^2, %s, %.1f us per call"
              % (count(len(res), "polygon"), sum(map(len, res)), sum(map(area, res)),
                 count(sum(len(slits(p)) for p in res), "slit"), self.micros))
        for k, poly in enumerate(res):
            print("      polygon %d: %3d vertices, area %12.3f um^2%s"
                  % (k + 1, len(poly), area(poly),
                     ", " + count(len(slits(poly)), "slit") if slits(poly) else ""))
        if self.note:
            print("    " + self.note.replace("\u00b5", "u"))
        print()


def pads_minus_keepout():
    # A 4 x 2 array of 60 um pads at 80 um pitch; a round keep-out (a 24-gon)
    # over the middle of the array bites into four pads, and a 16 um probe-mark
    # keep-out sits inside the last pad, which therefore gets a hole.
    pads = [rect(80 * i, 80 * j, 80 * i + 60, 80 * j + 60) for j in range(2) for i in range(4)]
    keepout = [regular(110.0, 70.0, 38.0, 24), rect(262, 102, 278, 118)]
    result, us = timed(lambda: clipper.clip(pads, keepout, "not", SCALE))
    return Example("Pad array minus keep-out", "clipper.clip(pads, keepout, 'not', 1000)",
                   pads + keepout, result, us,
                   "the hole cut into the last pad is joined to its outline by a horizontal slit")


def guard_ring():
    # A guard ring is the difference of two squares; adding the device it
    # guards puts an island into the ring's hole, which comes back as a
    # polygon of its own.
    outer, inner = rect(0, 0, 100, 100), rect(15, 15, 85, 85)
    device = rect(35, 30, 65, 70)
    ring = clipper.clip([outer], [inner], "not", SCALE)
    result, us = timed(lambda: clipper.clip(clipper.clip([outer], [inner], "not", SCALE),
                                            [device], "or", SCALE))
    return Example("Guard ring around a device",
                   "clipper.clip(clipper.clip([outer], [inner], 'not', 1000), [device], 'or', 1000)",
                   [outer, inner, device], result, us,
                   "ring alone: %d polygon of %d vertices; the device stays a separate island"
                   % (len(ring), len(ring[0])))


def routing_mesh():
    # Every side of a 3 x 3 cell grid is one bar, 1 um past each crossing.
    bars = []
    for j in range(4):
        for i in range(3):
            bars.append(rect(30 * i - 1, 30 * j - 3, 30 * i + 31, 30 * j + 3))
    for i in range(4):
        for j in range(3):
            bars.append(rect(30 * i - 3, 30 * j - 1, 30 * i + 3, 30 * j + 31))
    result, us = timed(lambda: clipper.clip(bars, [], "or", SCALE))
    return Example("Routing mesh: union of 24 bars", "clipper.clip(bars, [], 'or', 1000)",
                   bars, result, us,
                   "one outline with 9 holes; holes further right bridge onto holes already joined")


OUTLINE = [(0, 0), (70, 0), (70, 22), (34, 22), (34, 40), (14, 74), (0, 40)]


def grown(join, tolerance, words):
    result, us = timed(lambda: clipper.offset([OUTLINE], 6.0, join, tolerance, SCALE))
    return Example("Outline grown by 6 \u00b5m, '%s' join" % join,
                   "clipper.offset([outline], 6.0, '%s', %g, 1000)" % (join, tolerance),
                   [OUTLINE], result, us, words)


def opening():
    # Shrinking by 6 um and growing back by 6 um removes every feature narrower
    # than 12 um: the 10 um neck of this dumbbell disappears.
    dumbbell = [(0, 0), (40, 0), (40, 15), (70, 15), (70, 0), (110, 0),
                (110, 40), (70, 40), (70, 25), (40, 25), (40, 40), (0, 40)]

    def call():
        shrunk = clipper.offset([dumbbell], -6.0, "miter", 2.0, SCALE)
        return clipper.offset(shrunk, 6.0, "miter", 2.0, SCALE), shrunk

    (result, shrunk), us = timed(call)
    return Example("Opening: shrink 6 \u00b5m, grow back 6 \u00b5m",
                   "clipper.offset(clipper.offset([dumbbell], -6.0, 'miter', 2.0, 1000), 6.0, 'miter', 2.0, 1000)",
                   [dumbbell], result, us,
                   "the shrunk step (thin outline) already has %d polygons: the 10 \u00b5m neck is gone"
                   % len(shrunk), extra=list(shrunk))


def majority_vote():
    # Three layers; keep what at least two of them cover.  polyweave hands the
    # operation one depth per input polygon.
    layers = [rect(0, 0, 70, 50), regular(60, 45, 38, 8, math.pi / 8), rect(20, 30, 110, 70)]
    vote = lambda *depths: sum(d > 0 for d in depths) >= 2  # noqa: E731
    result, us = timed(lambda: polyweave.clip(layers, vote, EPS))
    return Example("Majority vote of three layers",
                   "polyweave.clip(layers, lambda *d: sum(x > 0 for x in d) >= 2, 1e-9)",
                   layers, result, us, "regions covered by two or three of the layers")


def plate_with_cuts():
    # A plate minus two cut-outs in one call: the operation reads the depth in
    # each polygon separately.  The octagon lies inside the plate (a hole); the
    # rectangle crosses its right edge (a notch).
    plate = rect(0, 0, 120, 70)
    octagon = regular(38, 35, 20, 8, math.pi / 8)
    notch = rect(90, 20, 135, 45)
    keep = lambda p, o, n: p > 0 and o == 0 and n == 0  # noqa: E731
    result, us = timed(lambda: polyweave.clip([plate, octagon, notch], keep, EPS))
    return Example("Plate minus an opening and a notch",
                   "polyweave.clip([plate, octagon, notch], lambda p, o, n: p > 0 and o == n == 0, 1e-9)",
                   [plate, octagon, notch], result, us,
                   "the opening comes back joined into the plate's outline")


def build_examples():
    return [
        pads_minus_keepout(),
        guard_ring(),
        routing_mesh(),
        grown("miter", 2.0, "mitre limit 2: the sharp tip is squared off at twice the distance"),
        grown("bevel", 2.0, "'bevel' squares every convex corner off at the offset distance"),
        grown("round", 32.0, "round: about 32 points per full circle at each convex corner"),
        opening(),
        majority_vote(),
        plate_with_cuts(),
    ]


# ------------------------------------------------------------------ picture

PANEL_W, PANEL_H = 400, 384
DRAW_H = 262
MARGIN = 16
HEAD = 92
COLUMNS = 3
CLIPPER_COLOUR = "#2463a8"
POLYWEAVE_COLOUR = "#2e8b57"
SLIT_COLOUR = "#d62728"
INPUT_COLOUR = "#6b6b6b"


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def fit(points, x, y, w, h, pad=14):
    """Map layout coordinates into the box (y up in the layout, down in SVG)."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    s = min((w - 2 * pad) / max(x1 - x0, 1e-9), (h - 2 * pad) / max(y1 - y0, 1e-9))
    ox = x + (w - s * (x1 - x0)) / 2
    oy = y + (h - s * (y1 - y0)) / 2
    return lambda p: (ox + s * (p[0] - x0), oy + s * (y1 - p[1]))


def path_data(rings, to_svg):
    parts = []
    for ring in rings:
        pts = [to_svg(p) for p in ring]
        parts.append("M" + " L".join("%.2f,%.2f" % q for q in pts) + " Z")
    return " ".join(parts)


def wrap(text, width):
    """Break text at spaces into lines of at most `width` characters."""
    lines = [""]
    for word in text.split(" "):
        if lines[-1] and len(lines[-1]) + 1 + len(word) > width:
            lines.append(word)
        else:
            lines[-1] = (lines[-1] + " " + word) if lines[-1] else word
    return lines


def panel(example, number, x, y):
    colour = POLYWEAVE_COLOUR if example.call_text.startswith("polyweave") else CLIPPER_COLOUR
    out = ['<g>',
           '<rect x="%d" y="%d" width="%d" height="%d" rx="6" fill="#ffffff" stroke="#d0d4da"/>'
           % (x, y, PANEL_W, PANEL_H),
           '<text x="%d" y="%d" class="title">%d. %s</text>' % (x + 12, y + 22, number, esc(example.title))]
    points = [p for poly in example.inputs + example.result + example.extra for p in poly]
    to_svg = fit(points, x + 8, y + 30, PANEL_W - 16, DRAW_H)
    for poly in example.inputs:
        out.append('<path d="%s" class="input"/>' % path_data([poly], to_svg))
    for poly in example.extra:
        out.append('<path d="%s" class="extra" stroke="%s"/>' % (path_data([poly], to_svg), colour))
    for poly in example.result:
        out.append('<path d="%s" class="result" fill="%s" stroke="%s"/>'
                   % (path_data([poly], to_svg), colour, colour))
    for poly in example.result:
        for a, b in slits(poly):
            (ax, ay), (bx, by) = to_svg(a), to_svg(b)
            out.append('<line x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f" class="slit"/>' % (ax, ay, bx, by))
    for poly in example.result:
        for p in poly:
            out.append('<circle cx="%.2f" cy="%.2f" r="1.9" fill="%s"/>' % (to_svg(p) + (colour,)))
    res = example.result
    stats = "%s, %d vertices, area %s \u00b5m\u00b2, %s" % (
        count(len(res), "polygon"), sum(map(len, res)), "{:,.1f}".format(sum(map(area, res))),
        count(sum(len(slits(p)) for p in res), "slit"))
    line_y = y + 30 + DRAW_H + 14
    for text in wrap(example.call_text, 64):
        out.append('<text x="%d" y="%d" class="code">%s</text>' % (x + 12, line_y, esc(text)))
        line_y += 13
    out.append('<text x="%d" y="%d" class="stats">%s</text>' % (x + 12, line_y + 5, esc(stats)))
    line_y += 22
    for text in wrap(example.note, 66):
        out.append('<text x="%d" y="%d" class="note">%s</text>' % (x + 12, line_y, esc(text)))
        line_y += 14
    out.append('</g>')
    return out


def legend(x, y):
    """One row of symbols with their labels; each symbol is drawn at its own x."""
    items = [
        (lambda at: '<path d="M%d,%d h26" class="input"/>' % (at, y), "input polygons"),
        (lambda at: '<rect x="%d" y="%d" width="26" height="12" class="result" fill="%s" stroke="%s"/>'
         % (at, y - 6, CLIPPER_COLOUR, CLIPPER_COLOUR), "clipper result"),
        (lambda at: '<rect x="%d" y="%d" width="26" height="12" class="result" fill="%s" stroke="%s"/>'
         % (at, y - 6, POLYWEAVE_COLOUR, POLYWEAVE_COLOUR), "polyweave result"),
        (lambda at: '<circle cx="%d" cy="%d" r="2.4" fill="#3e4c59"/>' % (at + 13, y), "vertex"),
        (lambda at: '<path d="M%d,%d h26" class="slit"/>' % (at, y), "slit joining a hole"),
        (lambda at: '<path d="M%d,%d h26" class="extra" stroke="%s"/>' % (at, y, CLIPPER_COLOUR),
         "intermediate step"),
    ]
    out = []
    for symbol, label in items:
        out.append(symbol(x))
        out.append('<text x="%d" y="%d" class="legend">%s</text>' % (x + 32, y + 4, esc(label)))
        x += 44 + 7 * len(label)
    return out


def svg(examples):
    rows = (len(examples) + COLUMNS - 1) // COLUMNS
    width = MARGIN + COLUMNS * (PANEL_W + MARGIN)
    height = HEAD + rows * (PANEL_H + MARGIN)
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (width, height, width, height),
           '<style>',
           'text { font-family: "DejaVu Sans", Helvetica, Arial, sans-serif; fill: #1f2933; }',
           '.heading { font-size: 20px; font-weight: bold; }',
           '.sub { font-size: 12.5px; fill: #52606d; }',
           '.title { font-size: 14px; font-weight: bold; }',
           '.code { font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: 10px; fill: #3e4c59; }',
           '.stats { font-size: 11px; fill: #1f2933; }',
           '.note { font-size: 11px; fill: #616e7c; font-style: italic; }',
           '.legend { font-size: 12px; fill: #3e4c59; }',
           '.input { fill: none; stroke: %s; stroke-width: 1; stroke-dasharray: 4 3; }' % INPUT_COLOUR,
           '.result { fill-opacity: 0.28; fill-rule: evenodd; stroke-width: 1.4; stroke-linejoin: round; }',
           '.extra { fill: none; stroke-width: 0.9; stroke-opacity: 0.7; }',
           '.slit { stroke: %s; stroke-width: 2.2; stroke-linecap: round; }' % SLIT_COLOUR,
           '</style>',
           '<rect width="100%" height="100%" fill="#f5f7fa"/>',
           '<text x="%d" y="30" class="heading">Mask layout through clipper and polyweave</text>' % MARGIN,
           '<text x="%d" y="50" class="sub">Results are hole-free polygons: every hole is joined into its '
           'outline through a zero-width slit (red), drawn with an even-odd fill. Units: \u00b5m.</text>' % MARGIN]
    out += legend(MARGIN + 4, 74)
    for k, example in enumerate(examples):
        col, row = k % COLUMNS, k // COLUMNS
        out += panel(example, k + 1, MARGIN + col * (PANEL_W + MARGIN), HEAD + row * (PANEL_H + MARGIN))
    out.append('</svg>')
    return "\n".join(out) + "\n"


def main():
    examples = build_examples()
    for k, example in enumerate(examples):
        example.report(k + 1)
    picture = svg(examples)
    written = []
    for folder in ("out", "docs"):
        os.makedirs(os.path.join(ROOT, folder), exist_ok=True)
        name = os.path.join(ROOT, folder, "demo.svg")
        with open(name, "w", encoding="utf-8") as f:
            f.write(picture)
        written.append(os.path.relpath(name, ROOT))
    print("picture written to " + " and ".join(written))
    return 0


if __name__ == "__main__":
    sys.exit(main())
