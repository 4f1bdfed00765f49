// The ring tree: every traced ring, turned counter-clockwise, with its bounding box,
// placed below the rings that contain it. A ring at odd depth is a hole of its
// parent; orientation plays no part in the nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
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

// The rings of one long children list in a grid of cells over their boxes, so that
// an insertion meets only the children whose box is in a nesting relation with its
// own (the others it passes over without a test). A child is entered in every cell
// its box covers, with the stamp it got when it was put into the list; an entry
// whose child has moved on since is stale and skipped. A box covering many cells,
// or one that is not finite, is kept apart and met by every query.
class ChildGrid {
public:
    struct Entry {
        Ring* ring;
        uint64_t stamp;
    };

    // Over the boxes of the given children, in cells about the size of their mean box.
    explicit ChildGrid(const std::vector<Entry>& children);
    void add(const Entry& child);
    // Does the box lie within the grid (or is it one kept apart)?
    bool covers(const Ring* ring) const;
    // Appends every entry whose box overlaps that of `ring` (with repeats and stale
    // entries, in no particular order).
    void collect(const Ring* ring, std::vector<Entry>& out) const;
    size_t added() const { return added_; }

private:
    bool cells_of(const Ring* ring, size_t& x0, size_t& x1, size_t& y0, size_t& y1) const;

    double x_lo_ = 0, y_lo_ = 0, x_hi_ = 0, y_hi_ = 0, x_scale_ = 0, y_scale_ = 0;
    size_t nx_ = 1, ny_ = 1;
    std::vector<std::vector<Entry>> cells_;
    std::vector<Entry> wide_;
    size_t added_ = 0;
};

// The root of the tree; only its `children` list (the top-level list) is used.
struct RingTree {
    Ring root;
    Ring* top_level() const { return root.children; }
    std::deque<RingStrips> strips;  // of the rings tested often

    // Where each ring stands in its list, for unlinking it without a walk and for
    // telling the list order of the children a grid reports: a ring put at the
    // front of a list gets a stamp above every stamp before it.
    struct Place {
        Ring* prev = nullptr;
        Ring* parent = nullptr;
        uint64_t stamp = 0;
        size_t children = 0;
        std::unique_ptr<ChildGrid> grid;  // of its children, once they are many
    };
    std::unordered_map<const Ring*, Place> places;
    uint64_t stamps = 0;
    std::vector<Ring*> candidates;  // scratch of ring_insert
    std::vector<ChildGrid::Entry> found;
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
