// Overlap merging: folding coincident neighbours of the vertex list, and merging
// the edges that join the same two vertices into one edge with summed windings.
#pragma once

#include "polyweave/graph.hpp"

namespace polyweave {

// Compares the ends of s and e that are not a vertex the two share.
int edge_compare(const Edge* s, const Edge* e, double eps);

// One walk over the vertex list from `first` (which stays first).
void merge_overlaps(Context& ctx, Vertex* first);

}  // namespace polyweave
