// The ring tree: every traced ring, turned counter-clockwise, with its bounding box,
// placed below the rings that contain it. A ring at odd depth is a hole of its
// parent; orientation plays no part in the nesting.
#pragma once

#include "polyweave/graph.hpp"

namespace polyweave {

// The root of the tree; only its `children` list (the top-level list) is used.
struct RingTree {
    Ring root;
    Ring* top_level() const { return root.children; }
};

// Turns the ring_next chain that starts at `first` (null-terminated, at least two
// vertices) counter-clockwise in place and records it with its box.
Ring* ring_new(Context& ctx, Vertex* first);

// 1 when (px, py) lies inside the ring by the even-odd rule, else 0.
int point_in_ring(const Ring* ring, double px, double py);

// Places a ring without children in the tree, below the innermost ring that
// contains it, and moves under it the rings it contains.
void ring_insert(RingTree& tree, Ring* ring);

}  // namespace polyweave
