#include "clipper/flatten.hpp"

#include "clipper/outline.hpp"

#include <algorithm>
#include <limits>

namespace clipper_module {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using ClipperLib::PolyNode;
using ClipperLib::PolyTree;

namespace {

// A hole waiting to be spliced: where its leftmost vertex is, and which hole it is.
struct HoleKey {
    cInt x;
    size_t leftmost;
    size_t index;
};

// Index of the first vertex with the smallest X; Y plays no part.
size_t leftmost_index(const Path& path)
{
    size_t best = 0;
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i].X < path[best].X)
            best = i;
    return best;
}

cInt leftmost_x(const Path& path)
{
    return path.empty() ? std::numeric_limits<cInt>::min() : path[leftmost_index(path)].X;
}

// Writes H[k], ..., H[last], H[0], ..., H[k] into `chain`: the hole walked once round
// from its leftmost vertex back to it.
void add_hole_round(const Path& hole, size_t k, Path& chain)
{
    chain.insert(chain.end(), hole.begin() + k, hole.end());
    chain.insert(chain.end(), hole.begin(), hole.begin() + k + 1);
}

// Splices `hole`, whose leftmost vertex is hole[k], into the outline. `chain` is scratch
// space kept across holes.
void splice_hole(Outline& outline, const Path& hole, size_t k, Path& chain)
{
    const IntPoint& h = hole[k];
    chain.clear();
    IntPoint bridge;
    Outline::Id at = 0;
    if (outline.empty()) {
        chain = hole;
        outline.append(chain);
    } else if (outline.find_bridge(h, bridge, at)) {
        // The edge prev -> cur becomes prev -> B -> H[k] ... H[last] -> H[0] ... H[k] ->
        // B -> cur, where cur serves as the second B when the bridge ends exactly at it.
        // The slit B - H[k] is thereby run through once in each direction.
        chain.push_back(bridge);
        add_hole_round(hole, k, chain);
        if (outline.point(at) != bridge)
            chain.push_back(bridge);
        outline.insert_before(at, chain);
    } else if (outline.find_edge_holding(h, at)) {
        // No edge crosses the ray left of h, which lies on the outline: the hole touches
        // a stretch of it from below, or one of its vertices. There is no slit to run
        // through; the outline is pinched at h and runs round the hole there,
        // ... -> h -> H[k+1] ... H[last] -> H[0] ... H[k] (= h) -> ..., which keeps it
        // weakly simple and adds the hole's area with its own (clockwise) sign.
        if (outline.point(at) == h) {
            chain.insert(chain.end(), hole.begin() + k + 1, hole.end());
            chain.insert(chain.end(), hole.begin(), hole.begin() + k + 1);
            outline.insert_after(at, chain);
        } else {
            add_hole_round(hole, k, chain);
            outline.insert_before(at, chain);
        }
    } else {
        // Last resort for a hole lying apart from its outline, which the library does
        // not produce: a slit to the nearest outline vertex v, v -> H[k] ... H[k] -> v.
        const Outline::Id v = outline.nearest_vertex(h);
        add_hole_round(hole, k, chain);
        chain.push_back(outline.point(v));
        outline.insert_after(v, chain);
    }
}

// Below this many holes, scanning the whole outline for each bridge costs less than
// building the strip index.
constexpr size_t holes_worth_an_index = 16;

}  // namespace

Path splice_holes(const Path& outer, std::vector<Path> holes, BridgeSearch search)
{
    // Sized once for the final length: outer vertices and each hole's vertices + 3.
    size_t length = outer.size();
    for (const Path& hole : holes)
        length += hole.size() + 3;
    const bool indexed = search == BridgeSearch::strips ||
                         (search == BridgeSearch::automatic && holes.size() >= holes_worth_an_index);
    std::vector<cInt> heights;
    if (indexed) {
        heights.reserve(length);
        for (const IntPoint& p : outer)
            heights.push_back(p.Y);
        for (const Path& hole : holes)
            for (const IntPoint& p : hole)
                heights.push_back(p.Y);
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

    Path chain;
    for (const HoleKey& key : order)
        if (!holes[key.index].empty())
            splice_hole(outline, holes[key.index], key.leftmost, chain);
    return outline.sequence();
}

void bridge_holes(const PolyNode& node, Paths& out)
{
    std::vector<Path> holes;
    holes.reserve(node.Childs.size());
    for (const PolyNode* child : node.Childs)
        holes.push_back(child->Contour);
    out.push_back(splice_holes(node.Contour, std::move(holes)));
}

void flatten_tree(const PolyTree& tree, Paths& out)
{
    out.reserve(out.size() + tree.ChildCount());
    // Pre-order: an outer contour, then the islands inside its holes, then its next
    // sibling. Holes are emitted inside their outer contour only.
    for (const PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext()) {
        if (node->IsHole())
            continue;
        if (node->ChildCount() == 0)
            out.push_back(node->Contour);
        else
            bridge_holes(*node, out);
    }
}

}  // namespace clipper_module
