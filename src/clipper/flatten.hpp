// Flattening of the library's polygon tree into simple polygons.
//
// The tree nests outer contours (counter-clockwise) and holes (clockwise) by depth
// parity. Every outer contour becomes one polygon: each of its holes is spliced in
// through a zero-width horizontal slit (a bridge) running left from the hole's leftmost
// vertex to the nearest boundary of the outline built so far. Islands inside holes
// become polygons of their own.
#pragma once

#include "clipper/contour_tree.hpp"
#include "clipper/exact.hpp"

#include <polyclipping/clipper.hpp>

#include <vector>

namespace clipper_module {

// A vertex of a flattened polygon, in library units. Its abscissa is point.X +
// remainder / divisor exactly: the vertices of the library's contours are integers
// (remainder 0), and a bridge point on a slanted edge has the crossing's fraction.
struct FlatPoint {
    ClipperLib::IntPoint point;
    ClipperLib::cInt remainder = 0;
    ClipperLib::cInt divisor = 1;

    FlatPoint() = default;
    FlatPoint(const ClipperLib::IntPoint& p) : point(p) {}  // NOLINT: an integer vertex
    FlatPoint(ClipperLib::cInt whole, ClipperLib::cInt y, ClipperLib::cInt r, ClipperLib::cInt d)
        : point(whole, y), remainder(r), divisor(r == 0 ? 1 : d) {}

    bool is_integer() const { return remainder == 0; }
    // The abscissa as the output takes it, double(whole) + double(remainder) /
    // double(divisor), before the division by scaling; exact for an integer vertex up to
    // 2^53.
    double x() const {
        return remainder == 0 ? double(point.X) : double(point.X) + double(remainder) / double(divisor);
    }
    double y() const { return double(point.Y); }
};

// The exact order of two abscissae: -1, 0 or +1.
int compare_x(const FlatPoint& a, const FlatPoint& b);
// The same point, exactly.
inline bool operator==(const FlatPoint& a, const FlatPoint& b) {
    return a.point.Y == b.point.Y && compare_x(a, b) == 0;
}
inline bool operator!=(const FlatPoint& a, const FlatPoint& b) { return !(a == b); }

using FlatPath = std::vector<FlatPoint>;
using FlatPaths = std::vector<FlatPath>;

// An edge of one of the library's contours, between integer vertices, in the direction
// the contour runs.
struct LibraryEdge {
    ClipperLib::IntPoint from;
    ClipperLib::IntPoint to;
};

// The crossing of the edge `edge` with the horizontal line at height y (which lies
// between the heights of its ends, the ends differing in height): with p = edge.from,
// c = edge.to, d = p.Y - c.Y and (y - c.Y) * (p.X - c.X) = q * d + r, q truncated
// toward zero, the point (c.X + q + r / d, y), exactly.
FlatPoint edge_crossing(const LibraryEdge& edge, ClipperLib::cInt y);

// Appends one polygon per outer contour of `tree` to `out`, in the pre-order of the tree:
// an outer contour with its holes joined, then the outer contours inside those holes,
// then its next sibling. Outer contours are the contours at even depth.
void flatten_tree(const ContourTree& tree, FlatPaths& out);

// Appends the contour `node` (at even depth) with all of its children spliced in.
void bridge_holes(const ContourTree& tree, size_t node, FlatPaths& out);

// How a bridge is searched for: by scanning the whole outline, or through an index of
// horizontal strips. Both choose the same edge; automatic takes the index for many holes.
enum class BridgeSearch { automatic, scan, strips };

// The joining step of bridge_holes on plain paths: `outer` with every path of `holes`
// spliced in, holes taken in ascending order of their leftmost X.
FlatPath splice_holes(const ClipperLib::Path& outer, std::vector<ClipperLib::Path> holes,
                      BridgeSearch search = BridgeSearch::automatic);

// The heap sort that orders the holes, written out so that the order of holes with
// equal leftmost X is always the same: `before(a, b)` tells whether a comes first.
template <typename T, typename Before>
void heap_sort(std::vector<T>& items, Before before);

// ---------------------------------------------------------------------------------------

namespace detail {

// Drops `held` into the heap formed by the first `length` items, starting from the
// vacancy at `top`: the vacancy first sinks along the larger children to the bottom,
// then `held` rises from there to its place.
template <typename T, typename Before>
void sift_down(std::vector<T>& items, size_t top, size_t length, T held, Before before) {
    size_t vacancy = top;
    while (2 * vacancy + 2 < length) {
        size_t child = 2 * vacancy + 2;
        if (before(items[child], items[child - 1])) --child;
        items[vacancy] = std::move(items[child]);
        vacancy = child;
    }
    if (2 * vacancy + 2 == length) {
        items[vacancy] = std::move(items[length - 1]);
        vacancy = length - 1;
    }
    while (vacancy > top) {
        const size_t parent = (vacancy - 1) / 2;
        if (!before(items[parent], held)) break;
        items[vacancy] = std::move(items[parent]);
        vacancy = parent;
    }
    items[vacancy] = std::move(held);
}

}  // namespace detail

template <typename T, typename Before>
void heap_sort(std::vector<T>& items, Before before) {
    const size_t n = items.size();
    if (n < 2) return;
    for (size_t p = n / 2; p-- > 0;) detail::sift_down(items, p, n, std::move(items[p]), before);
    for (size_t end = n - 1; end >= 1; --end) {
        T held = std::move(items[end]);
        items[end] = std::move(items[0]);
        detail::sift_down(items, 0, end, std::move(held), before);
    }
}

}  // namespace clipper_module
