// Hole joining: every top-level ring absorbs the rings directly inside it (its
// holes), so that each output polygon is one closed vertex sequence. A hole that
// touches its outer ring is spliced in at the shared point, holes that touch each
// other are merged first, and every hole still separate is joined by a horizontal
// slit from its leftmost vertex to the outer ring. Rings inside holes (islands)
// become top-level rings of their own.
#pragma once

#include "polyweave/graph.hpp"
#include "polyweave/ring_tree.hpp"

#include <cstddef>

namespace polyweave {

// v is a copy, or has a copy (the newest copy stands right behind it in the vertex
// list): the point of v lies on more than one ring.
bool is_shared(const Vertex* v);

// a and b are records of one traced point that ended up in different rings.
bool are_twins(const Vertex* a, const Vertex* b);

// Stable bottom-up merge sort of a ring list by ascending min_x.
Ring* sort_rings(Ring* first);

// Leftmost, then lowest vertex of the ring, with the tolerance eps on both
// coordinates; on a tie the earlier vertex stays.
Vertex* leftmost_vertex(const Ring* ring, double eps);

// Joins the holes of every top-level ring into it; afterwards the top-level list
// holds one ring per output polygon and no ring has children. A hole with nowhere
// to bridge to is an open branch of ctx, and is left out.
void join_holes(Context& ctx, RingTree& tree);

// The same, with the outer-ring index (ring order labels, an index of its edges
// by height and of its copies) built for every top-level ring that has at least
// `index_from_holes` holes; below that the outer ring is scanned in full for each
// hole. Both ways give the same rings: the tests compare them.
void join_holes(Context& ctx, RingTree& tree, size_t index_from_holes);

}  // namespace polyweave
