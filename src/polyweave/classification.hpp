// Region classification: one more sweep over the planar graph that asks the region
// oracle, strip by strip, whether the region above each active edge is selected,
// marks every edge with the side on which the selected region lies, and deletes the
// edges that separate two regions classified alike.
#pragma once

#include <algorithm>

#include "polyweave/graph.hpp"
#include "polyweave/region_oracle.hpp"

namespace polyweave {

// Height of e above the sweep position xm. An edge that is vertical within eps (or
// exactly vertical, which matters when eps is 0) has no slope to follow: it stands
// at the middle of its two ends wherever it is asked. (Inline, as sweep_compare:
// the sweep's insertions ask them of every member they pass.)
inline double edge_height(const Edge* e, double xm, double eps) {
    const double dx = e->high->x - e->low->x;
    if (dx == 0.0 || (eps > dx && dx > -eps)) return e->low->y * 0.5 + e->high->y * 0.5;
    return ((e->high->y - e->low->y) * (xm - e->low->x)) / dx + e->low->y;
}

// -1, 0 or +1 as e lies below, level with or above s in the middle of the x-range
// the two edges share. A height that is not a number compares as level.
inline int sweep_compare(const Edge* e, const Edge* s, double eps) {
    const double xm = std::max(e->low->x, s->low->x) * 0.5 + std::min(e->high->x, s->high->x) * 0.5;
    const double he = edge_height(e, xm, eps);
    const double hs = edge_height(s, xm, eps);
    if (he < hs) return -1;
    if (he > hs) return 1;
    return 0;
}

// Writes `side` on every edge and deletes the edges whose side is 0. Returns false
// when the oracle failed; the graph is then left half classified and must not be
// traced. An edge met out of order is an open branch of ctx; the sweep stops at the
// vertex where ctx first has one (or right after the first vertex, when it came with
// one), with the graph half classified as well.
bool classify_regions(Context& ctx, RegionOracle& oracle);

}  // namespace polyweave
