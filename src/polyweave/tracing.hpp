// Boundary tracing: strings the boundary edges left by the classification into
// closed rings, keeping the selected region on one side of the direction of travel,
// and hands each finished ring to the ring tree.
#pragma once

#include "polyweave/graph.hpp"
#include "polyweave/ring_tree.hpp"

namespace polyweave {

// The edge to leave u by on a ring whose first edge had side m: one that starts at
// u with the same side, or ends at u with the other side. Null when none qualifies.
Edge* leaving_edge(const Vertex* u, int16_t m);

// Consumes every edge of the edge list. A point where several rings meet keeps one
// vertex record per ring: every ring finished while the point still has edges left
// gets a copy of its vertex. Marks that do not close are an open branch of ctx
// (see Context::multi_wound for the exception); tracing goes on past them.
void trace_boundaries(Context& ctx, RingTree& tree);

}  // namespace polyweave
