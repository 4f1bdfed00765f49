// Proper crossings between edges: one sweep that makes a new vertex at every point
// where two edges cross between their ends, and the merge of those vertices into
// the vertex list.
#pragma once

#include "polyweave/graph.hpp"

namespace polyweave {

// Where the removed edge e crosses the active edge f strictly inside both, if they
// do. The point is written only when the answer is true.
bool edges_cross(const Edge* e, const Edge* f, double eps, double& x, double& y);

struct SweepTrace;

// Sweeps the vertex list from `first` and returns the chain (linked through next,
// in creation order) of one new, unattached vertex per crossing pair. Changes no
// vertex or edge of the graph. `trace`, when given, tells how the sweep ran.
Vertex* find_crossings(Context& ctx, Vertex* first, SweepTrace* trace = nullptr);

// Merges the sorted `extra` chain into the sorted `main` chain; on a tie the main
// list's vertex goes first. Returns the first vertex of the merged chain.
Vertex* merge_vertex_lists(Vertex* main, Vertex* extra, double eps);

}  // namespace polyweave
