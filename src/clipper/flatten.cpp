#include "clipper/flatten.hpp"

#include "clipper/exact.hpp"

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

// Where the slit of a hole meets the outline: the bridge point B, and the outline
// index of the vertex `cur` ending the edge it lies on; the hole goes in before cur.
struct Bridge {
    IntPoint point;
    size_t position;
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

// Does the edge prev -> cur reach height y? Its end cur counts and prev does not, so a
// vertex at height y is met once, through the edge that arrives at it; horizontal edges
// never count.
bool edge_spans(const IntPoint& prev, const IntPoint& cur, cInt y)
{
    return (cur.Y <= y && y < prev.Y) || (prev.Y < y && y <= cur.Y);
}

// The nearest crossing of the outline with the ray running left from h (h itself
// included). Among crossings at the same x the edge met first wins; the scan begins
// with the closing edge, from the last vertex to the first.
bool find_bridge(const Path& outline, const IntPoint& h, Bridge& bridge)
{
    bool found = false;
    size_t prev = outline.size() - 1;
    for (size_t cur = 0; cur < outline.size(); prev = cur++) {
        if (!edge_spans(outline[prev], outline[cur], h.Y))
            continue;
        const cInt x = crossing_x(outline[prev], outline[cur], h.Y);
        if (x <= h.X && (!found || x > bridge.point.X)) {
            found = true;
            bridge.point = IntPoint(x, h.Y);
            bridge.position = cur;
        }
    }
    return found;
}

// Does p lie on the edge a -> c, its end c included and its start a excluded?
bool on_edge(const IntPoint& a, const IntPoint& c, const IntPoint& p)
{
    if (p == a)
        return false;
    if (p.X < std::min(a.X, c.X) || p.X > std::max(a.X, c.X) || p.Y < std::min(a.Y, c.Y) ||
        p.Y > std::max(a.Y, c.Y))
        return false;
    // Each product stays below 2^126 in magnitude, so comparing them is exact.
    return (int128(c.X) - a.X) * (int128(p.Y) - a.Y) == (int128(c.Y) - a.Y) * (int128(p.X) - a.X);
}

// Writes H[k], ..., H[last], H[0], ..., H[k] from `at` on: the hole walked once round
// from its leftmost vertex back to it.
Path::iterator copy_hole_round(const Path& hole, size_t k, Path::iterator at)
{
    at = std::copy(hole.begin() + k, hole.end(), at);
    return std::copy(hole.begin(), hole.begin() + k + 1, at);
}

// Replaces the edge prev -> cur by prev -> B -> H[k] ... H[last] -> H[0] ... H[k] -> B
// -> cur, where cur serves as the second B when the bridge ends exactly at it. The slit
// B - H[k] is thereby run through once in each direction.
void splice_through_bridge(Path& outline, const Bridge& bridge, const Path& hole, size_t k)
{
    const bool ends_at_cur = outline[bridge.position] == bridge.point;
    const size_t count = hole.size() + (ends_at_cur ? 2 : 3);
    auto at = outline.insert(outline.begin() + bridge.position, count, bridge.point);
    copy_hole_round(hole, k, at + 1);
}

// A hole whose leftmost vertex h lies on the outline with no edge crossing the ray to
// its left (it touches a stretch of the outline from below, or one of its vertices) has
// no slit to run through: the outline is pinched at h and runs round the hole there,
// ... -> h -> H[k+1] ... H[last] -> H[0] ... H[k] (= h) -> ..., which keeps it weakly
// simple and adds the hole's area with its own (clockwise) sign.
bool splice_at_touch(Path& outline, const Path& hole, size_t k)
{
    const IntPoint& h = hole[k];
    size_t prev = outline.size() - 1;
    for (size_t cur = 0; cur < outline.size(); prev = cur++) {
        if (!on_edge(outline[prev], outline[cur], h))
            continue;
        if (outline[cur] == h) {
            auto at = outline.insert(outline.begin() + cur + 1, hole.size(), h);
            at = std::copy(hole.begin() + k + 1, hole.end(), at);
            std::copy(hole.begin(), hole.begin() + k, at);
        } else {
            auto at = outline.insert(outline.begin() + cur, hole.size() + 1, h);
            copy_hole_round(hole, k, at);
        }
        return true;
    }
    return false;
}

// Last resort for a hole lying apart from its outline, which the library does not
// produce: a slit to the nearest outline vertex v, ... -> v -> H[k] ... H[k] -> v -> ...
void splice_at_nearest_vertex(Path& outline, const Path& hole, size_t k)
{
    const IntPoint& h = hole[k];
    size_t nearest = 0;
    uint128 best = ~uint128(0);
    for (size_t i = 0; i < outline.size(); ++i) {
        const int128 dx = int128(outline[i].X) - h.X;
        const int128 dy = int128(outline[i].Y) - h.Y;
        const uint128 d = uint128(dx * dx) + uint128(dy * dy);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    const IntPoint v = outline[nearest];
    auto at = outline.insert(outline.begin() + nearest + 1, hole.size() + 2, v);
    copy_hole_round(hole, k, at);
}

void splice_hole(Path& outline, const Path& hole, size_t k)
{
    Bridge bridge{IntPoint(), 0};
    if (outline.empty())
        outline.insert(outline.end(), hole.begin(), hole.end());
    else if (find_bridge(outline, hole[k], bridge))
        splice_through_bridge(outline, bridge, hole, k);
    else if (!splice_at_touch(outline, hole, k))
        splice_at_nearest_vertex(outline, hole, k);
}

}  // namespace

bool leftmost_x_less(const Path& a, const Path& b)
{
    return leftmost_x(a) < leftmost_x(b);
}

Path splice_holes(const Path& outer, std::vector<Path> holes)
{
    // Sized once for the final length, so the splices never move the outline.
    size_t length = outer.size();
    for (const Path& hole : holes)
        length += hole.size() + 3;
    Path outline;
    outline.reserve(length);
    outline.assign(outer.begin(), outer.end());

    // Holes go in from left to right. A hole's slit then crosses none of the holes still
    // waiting (their leftmost X is at or right of its own), and may end on the boundary
    // of a hole spliced before it. The keys sort exactly as leftmost_x_less would.
    std::vector<HoleKey> order;
    order.reserve(holes.size());
    for (size_t i = 0; i < holes.size(); ++i)
        order.push_back(HoleKey{leftmost_x(holes[i]), leftmost_index(holes[i]), i});
    heap_sort(order, [](const HoleKey& a, const HoleKey& b) { return a.x < b.x; });

    for (const HoleKey& key : order)
        if (!holes[key.index].empty())
            splice_hole(outline, holes[key.index], key.leftmost);
    return outline;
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
