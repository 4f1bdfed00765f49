#include "clipper/flatten.hpp"

#include "clipper/outline.hpp"

#include <algorithm>
#include <limits>

namespace clipper_module {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// The abscissa of p as floor + fraction, 0 <= fraction < 1: the fraction's numerator and
// its positive denominator.
struct FloorForm {
    int128 floor;
    uint128 numerator;
    uint128 denominator;
};

FloorForm floor_form(const FlatPoint& p) {
    if (p.remainder == 0) return FloorForm{p.point.X, 0, 1};
    int128 r = p.remainder;
    int128 d = p.divisor;
    if (d < 0) {
        r = -r;
        d = -d;
    }
    if (r < 0) return FloorForm{int128(p.point.X) - 1, uint128(d + r), uint128(d)};
    return FloorForm{p.point.X, uint128(r), uint128(d)};
}

// A hole waiting to be spliced: where its leftmost vertex is, and which hole it is.
struct HoleKey {
    cInt x;
    size_t leftmost;
    size_t index;
};

// Index of the first vertex with the smallest X; Y plays no part.
size_t leftmost_index(const Path& path) {
    size_t best = 0;
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i].X < path[best].X) best = i;
    return best;
}

cInt leftmost_x(const Path& path) {
    return path.empty() ? std::numeric_limits<cInt>::min() : path[leftmost_index(path)].X;
}

// Writes H[k], ..., H[last], H[0], ..., H[k] into `chain`: the hole walked once round
// from its leftmost vertex back to it.
void add_hole_round(const Path& hole, size_t k, FlatPath& chain) {
    chain.insert(chain.end(), hole.begin() + k, hole.end());
    chain.insert(chain.end(), hole.begin(), hole.begin() + k + 1);
}

// The library edge from the vertex before hole[i] to hole[i].
LibraryEdge hole_edge_into(const Path& hole, size_t i) {
    return LibraryEdge{hole[i == 0 ? hole.size() - 1 : i - 1], hole[i]};
}

// Splices `hole`, whose leftmost vertex is hole[k], into the outline. `chain` is scratch
// space kept across holes.
void splice_hole(Outline& outline, const Path& hole, size_t k, FlatPath& chain) {
    const IntPoint& h = hole[k];
    chain.clear();
    FlatPoint bridge;
    Outline::Id at = 0;
    if (outline.empty()) {
        chain.assign(hole.begin(), hole.end());
        outline.append(chain);
    } else if (outline.find_bridge(h, bridge, at)) {
        // The edge prev -> cur becomes prev -> B -> H[k] ... H[last] -> H[0] ... H[k] ->
        // B -> cur, where cur serves as the second B when the bridge ends exactly at it.
        // The slit B - H[k] is thereby run through once in each direction. Both parts of
        // the split edge keep the library edge they lie on.
        chain.push_back(bridge);
        add_hole_round(hole, k, chain);
        if (outline.point(at) != bridge) chain.push_back(bridge);
        const LibraryEdge split = outline.edge_into(at);
        outline.insert_before(at, chain, split);
    } else if (outline.find_edge_holding(h, at)) {
        // No edge crosses the ray left of h, which lies on the outline: the hole touches
        // a stretch of it from below, or one of its vertices. There is no slit to run
        // through; the outline is pinched at h and runs round the hole there,
        // ... -> h -> H[k+1] ... H[last] -> H[0] ... H[k] (= h) -> ..., which keeps it
        // weakly simple and adds the hole's area with its own (clockwise) sign.
        if (outline.point(at) == FlatPoint(h)) {
            chain.insert(chain.end(), hole.begin() + k + 1, hole.end());
            chain.insert(chain.end(), hole.begin(), hole.begin() + k + 1);
            outline.insert_after(at, chain, hole_edge_into(hole, (k + 1) % hole.size()));
        } else {
            add_hole_round(hole, k, chain);
            const LibraryEdge split = outline.edge_into(at);
            outline.insert_before(at, chain, split);
        }
    } else {
        // Last resort for a hole lying apart from its outline, which a tree built from
        // geometry never holds: a slit to the nearest outline vertex v,
        // v -> H[k] ... H[k] -> v.
        const Outline::Id v = outline.nearest_vertex(h);
        add_hole_round(hole, k, chain);
        chain.push_back(outline.point(v));
        outline.insert_after(v, chain, LibraryEdge{outline.point(v).point, h});
    }
}

// Below this many holes, scanning the whole outline for each bridge costs less than
// building the strip index.
constexpr size_t holes_worth_an_index = 16;

}  // namespace

int compare_x(const FlatPoint& a, const FlatPoint& b) {
    if (a.remainder == 0 && b.remainder == 0) return (a.point.X > b.point.X) - (a.point.X < b.point.X);
    const FloorForm fa = floor_form(a);
    const FloorForm fb = floor_form(b);
    if (fa.floor != fb.floor) return fa.floor < fb.floor ? -1 : 1;
    // Both fractions lie in [0, 1) with denominators below 2^63: the products stay below
    // 2^126.
    const uint128 left = fa.numerator * fb.denominator;
    const uint128 right = fb.numerator * fa.denominator;
    return (left > right) - (left < right);
}

FlatPoint edge_crossing(const LibraryEdge& edge, cInt y) {
    const IntPoint& p = edge.from;
    const IntPoint& c = edge.to;
    // Within the library's range the differences fit 64 bits and their product 127; the
    // quotient lies between 0 and p.X - c.X, so c.X + q lies on the edge's span.
    const int128 d = int128(p.Y) - c.Y;
    const int128 product = (int128(y) - c.Y) * (int128(p.X) - c.X);
    const int128 q = product / d;
    const int128 r = product % d;
    return FlatPoint(cInt(int128(c.X) + q), y, cInt(r), cInt(d));
}

FlatPath splice_holes(const Path& outer, std::vector<Path> holes, BridgeSearch search) {
    // Sized once for the final length: outer vertices and each hole's vertices + 3.
    size_t length = outer.size();
    for (const Path& hole : holes) length += hole.size() + 3;
    const bool indexed = search == BridgeSearch::strips ||
                         (search == BridgeSearch::automatic && holes.size() >= holes_worth_an_index);
    std::vector<cInt> heights;
    if (indexed) {
        heights.reserve(length);
        for (const IntPoint& p : outer) heights.push_back(p.Y);
        for (const Path& hole : holes)
            for (const IntPoint& p : hole) heights.push_back(p.Y);
    }
    Outline outline(outer, length, indexed, heights);

    // Holes go in from left to right. A hole's slit then crosses none of the holes still
    // waiting (their leftmost X is at or right of its own), and may end on the boundary
    // of a hole spliced before it. The keys compare the leftmost X of the holes.
    std::vector<HoleKey> order;
    order.reserve(holes.size());
    for (size_t i = 0; i < holes.size(); ++i)
        order.push_back(HoleKey{leftmost_x(holes[i]), leftmost_index(holes[i]), i});
    heap_sort(order, [](const HoleKey& a, const HoleKey& b) { return a.x < b.x; });

    FlatPath chain;
    for (const HoleKey& key : order)
        if (!holes[key.index].empty()) splice_hole(outline, holes[key.index], key.leftmost, chain);
    return outline.sequence();
}

void bridge_holes(const ContourTree& tree, size_t node, FlatPaths& out) {
    std::vector<Path> holes;
    holes.reserve(tree.child_count(node));
    for (const size_t* child = tree.children_begin(node); child != tree.children_end(node); ++child)
        holes.push_back(tree.contour(*child));
    out.push_back(splice_holes(tree.contour(node), std::move(holes)));
}

void flatten_tree(const ContourTree& tree, FlatPaths& out) {
    out.reserve(out.size() + tree.child_count(ContourTree::root));
    // Pre-order over the outer contours: an outer contour, then the islands inside its
    // holes, then its next sibling. Holes are emitted inside their outer contour only.
    // The stack holds outer contours still to visit, the next one on top.
    std::vector<size_t> pending(tree.children_begin(ContourTree::root), tree.children_end(ContourTree::root));
    std::reverse(pending.begin(), pending.end());
    std::vector<size_t> islands;
    while (!pending.empty()) {
        const size_t node = pending.back();
        pending.pop_back();
        if (tree.child_count(node) == 0)
            out.emplace_back(tree.contour(node).begin(), tree.contour(node).end());
        else
            bridge_holes(tree, node, out);
        islands.clear();
        for (const size_t* hole = tree.children_begin(node); hole != tree.children_end(node); ++hole)
            islands.insert(islands.end(), tree.children_begin(*hole), tree.children_end(*hole));
        pending.insert(pending.end(), islands.rbegin(), islands.rend());
    }
}

}  // namespace clipper_module
