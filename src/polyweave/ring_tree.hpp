// The ring tree: every traced ring, turned counter-clockwise, with its bounding box,
// placed below the rings that contain it. A ring at odd depth is a hole of its
// parent; orientation plays no part in the nesting.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "polyweave/graph.hpp"

namespace polyweave {

// The edges of one ring in horizontal strips, for the even-odd test of many
// points against it. An edge counts for a point only when the point's height lies
// above its lower end and not above its upper one, so the edges that can count
// are those listed in the strip holding that height; each is evaluated exactly as
// point_in_ring evaluates it, and the parity of a count does not depend on the
// order of counting. The answer is point_in_ring's, bit for bit.
class RingStrips {
public:
    // False (and no index) when some height is not finite.
    bool build(const Ring* ring);
    int contains(double px, double py) const;

private:
    struct Side {
        double ax, ay, bx, by;  // from a vertex to the one after it in ring order
    };
    size_t strip_of(double y) const;

    std::vector<double> bounds_;  // strip s starts at bounds_[s]; the last is open above
    std::vector<size_t> offsets_;  // strip s holds sides_[offsets_[s], offsets_[s + 1])
    std::vector<Side> sides_;
};

// The root of the tree; only its `children` list (the top-level list) is used.
struct RingTree {
    Ring root;
    Ring* top_level() const { return root.children; }
    std::deque<RingStrips> strips;  // of the rings tested often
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
