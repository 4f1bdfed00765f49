// Region classification: one more sweep over the planar graph that asks the region
// oracle, strip by strip, whether the region above each active edge is selected,
// marks every edge with the side on which the selected region lies, and deletes the
// edges that separate two regions classified alike.
#pragma once

#include "polyweave/graph.hpp"
#include "polyweave/region_oracle.hpp"

namespace polyweave {

// Height of e above the sweep position xm. An edge that is vertical within eps (or
// exactly vertical, which matters when eps is 0) has no slope to follow: it stands
// at the middle of its two ends wherever it is asked.
double edge_height(const Edge* e, double xm, double eps);

// -1, 0 or +1 as e lies below, level with or above s in the middle of the x-range
// the two edges share. A height that is not a number compares as level.
int sweep_compare(const Edge* e, const Edge* s, double eps);

// Writes `side` on every edge and deletes the edges whose side is 0. Returns false
// when the oracle failed; the graph is then left half classified and must not be
// traced. An edge met out of order is an open branch of ctx; the sweep stops at the
// vertex where ctx first has one (or right after the first vertex, when it came with
// one), with the graph half classified as well.
bool classify_regions(Context& ctx, RegionOracle& oracle);

}  // namespace polyweave
