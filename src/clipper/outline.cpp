#include "clipper/outline.hpp"

#include "clipper/exact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace clipper_module {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;

namespace {

// Does the edge prev -> cur reach height y? Its end cur counts and prev does not, so a
// vertex at height y is met once, through the edge that arrives at it; horizontal edges
// never count.
bool edge_spans(const IntPoint& prev, const IntPoint& cur, cInt y) {
    return (cur.Y <= y && y < prev.Y) || (prev.Y < y && y <= cur.Y);
}

// Does the integer point p lie on the outline edge a -> c, which lies on the library
// edge `edge`, its end c included and its start a excluded? A horizontal edge may end
// at bridge points; any other one is a part of its library edge, between heights.
bool on_edge(const FlatPoint& a, const FlatPoint& c, const LibraryEdge& edge, const IntPoint& p) {
    const FlatPoint q(p);
    if (q == a) return false;
    if (a.point.Y == c.point.Y) {
        if (p.Y != a.point.Y) return false;
        const bool left_to_right = compare_x(a, c) <= 0;
        const FlatPoint& low = left_to_right ? a : c;
        const FlatPoint& high = left_to_right ? c : a;
        return compare_x(low, q) <= 0 && compare_x(q, high) <= 0;
    }
    if (p.Y < std::min(a.point.Y, c.point.Y) || p.Y > std::max(a.point.Y, c.point.Y)) return false;
    // Each product stays below 2^126 in magnitude, so comparing them is exact.
    const IntPoint& s = edge.from;
    const IntPoint& e = edge.to;
    return (int128(e.X) - s.X) * (int128(p.Y) - s.Y) == (int128(e.Y) - s.Y) * (int128(p.X) - s.X);
}

uint128 squared_distance(const IntPoint& a, const IntPoint& b) {
    const int128 dx = int128(a.X) - b.X;
    const int128 dy = int128(a.Y) - b.Y;
    return uint128(dx * dx) + uint128(dy * dy);
}

}  // namespace

// Horizontal strips between chosen heights; each lists the edges whose height range
// meets it. An edge is listed when it is made and never moved: later splices only
// shorten an edge, so its old strips still cover it, and every search tests the edge as
// it is then. Edges across many strips go to one list that every search reads.
class Outline::StripIndex {
public:
    StripIndex(std::vector<cInt> heights, size_t vertices) {
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        const size_t wanted = std::max<size_t>(1, size_t(std::sqrt(double(vertices))));
        const size_t step = (heights.size() + wanted - 1) / wanted;
        for (size_t i = 0; i < heights.size(); i += step) bounds_.push_back(heights[i]);
        strips_.resize(bounds_.size());
    }

    void add(Id edge, cInt low, cInt high) {
        const size_t first = strip_of(low);
        const size_t last = strip_of(high);
        if (last - first >= long_span_) {
            long_.push_back(edge);
            return;
        }
        for (size_t s = first; s <= last; ++s) strips_[s].push_back(edge);
    }

    template <typename Visit>
    void for_each_near(cInt y, Visit visit) const {
        for (Id edge : strips_[strip_of(y)]) visit(edge);
        for (Id edge : long_) visit(edge);
    }

private:
    // The strip [bounds_[s], bounds_[s + 1]) holding y; heights below the first bound
    // (none occur) would fall into the first strip.
    size_t strip_of(cInt y) const {
        const auto above = std::upper_bound(bounds_.begin(), bounds_.end(), y);
        return above == bounds_.begin() ? 0 : size_t(above - bounds_.begin()) - 1;
    }

    std::vector<cInt> bounds_;
    std::vector<std::vector<Id>> strips_;
    std::vector<Id> long_;
    // More strips than this and the edge goes to the shared list: memory stays within
    // a few entries per edge.
    static constexpr size_t long_span_ = 8;
};

Outline::Outline(const Path& outer, size_t capacity, bool indexed, const std::vector<cInt>& heights) {
    const FlatPath ring(outer.begin(), outer.end());
    // Labels start far apart; a chain takes labels evenly spread over the gap it goes
    // into, and only a gap used up by many nested splices makes all labels be spread anew.
    spacing_ = (std::uint64_t(1) << 63) / (capacity + 1);
    nodes_.reserve(capacity);
    if (indexed) strips_ = std::make_unique<StripIndex>(heights, capacity);
    // The closing edge runs from the last vertex to the first.
    const LibraryEdge closing{outer.empty() ? IntPoint() : outer.back(),
                              outer.empty() ? IntPoint() : outer.front()};
    link(none, none, ring, &closing);
}

Outline::~Outline() = default;

bool Outline::better_crossing(const FlatPoint& x, Id edge, bool found, const FlatPoint& best_x,
                              Id best) const {
    if (!found) return true;
    const int order = compare_x(x, best_x);
    return order > 0 || (order == 0 && nodes_[edge].label < nodes_[best].label);
}

bool Outline::find_bridge(const IntPoint& h, FlatPoint& bridge, Id& at) const {
    bool found = false;
    FlatPoint best_x;
    Id best = none;
    const FlatPoint limit(h);
    auto consider = [&](Id edge) {
        const IntPoint& prev = nodes_[nodes_[edge].prev].point.point;
        const IntPoint& cur = nodes_[edge].point.point;
        if (!edge_spans(prev, cur, h.Y)) return;
        // A part of a split edge crosses where the library edge it lies on does.
        const FlatPoint x = edge_crossing(nodes_[edge].edge, h.Y);
        if (compare_x(x, limit) <= 0 && better_crossing(x, edge, found, best_x, best)) {
            found = true;
            best_x = x;
            best = edge;
        }
    };
    if (strips_) {
        strips_->for_each_near(h.Y, consider);
    } else if (!empty()) {
        Id v = head_;
        do {
            consider(v);
            v = nodes_[v].next;
        } while (v != head_);
    }
    if (found) {
        bridge = best_x;
        at = best;
    }
    return found;
}

bool Outline::find_edge_holding(const IntPoint& p, Id& at) const {
    if (empty()) return false;
    Id v = head_;
    do {
        if (on_edge(nodes_[nodes_[v].prev].point, nodes_[v].point, nodes_[v].edge, p)) {
            at = v;
            return true;
        }
        v = nodes_[v].next;
    } while (v != head_);
    return false;
}

Outline::Id Outline::nearest_vertex(const IntPoint& p) const {
    // The outer contour's own vertices are integers, so there is always one.
    Id nearest = none;
    uint128 best = 0;
    Id v = head_;
    do {
        if (nodes_[v].point.is_integer()) {
            const uint128 d = squared_distance(nodes_[v].point.point, p);
            if (nearest == none || d < best) {
                best = d;
                nearest = v;
            }
        }
        v = nodes_[v].next;
    } while (v != head_);
    return nearest;
}

void Outline::insert_before(Id at, const FlatPath& chain, const LibraryEdge& first_edge) {
    link(at == head_ ? none : nodes_[at].prev, at, chain, &first_edge);
}

void Outline::insert_after(Id at, const FlatPath& chain, const LibraryEdge& first_edge) {
    link(at, nodes_[at].next == head_ ? none : nodes_[at].next, chain, &first_edge);
}

void Outline::append(const FlatPath& chain) {
    link(empty() ? none : nodes_[head_].prev, none, chain, nullptr);
}

void Outline::link(Id before, Id after, const FlatPath& chain, const LibraryEdge* first_edge) {
    if (chain.empty()) return;
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    auto gap = [&] {
        return (after == none ? top : nodes_[after].label) - (before == none ? 0 : nodes_[before].label);
    };
    if (gap() <= chain.size()) relabel();
    const std::uint64_t low = before == none ? 0 : nodes_[before].label;
    const uint128 width = gap();

    // In the ring, the chain goes between the last and the first vertex when it starts
    // or ends the sequence.
    const Id first = Id(nodes_.size());
    const Id ring_before = before != none ? before : (empty() ? none : nodes_[head_].prev);
    const Id ring_after = after != none ? after : (empty() ? none : head_);
    for (size_t i = 0; i < chain.size(); ++i) {
        const std::uint64_t label = low + std::uint64_t(width * (i + 1) / (chain.size() + 1));
        // Past the first, the chain's edges run between its own integer points, or along
        // a slit (horizontal, never crossed by a ray).
        LibraryEdge edge{i == 0 ? chain.back().point : chain[i - 1].point, chain[i].point};
        if (i == 0 && first_edge != nullptr) edge = *first_edge;
        nodes_.push_back(Node{chain[i], edge, Id(first + i - 1), Id(first + i + 1), label});
    }
    const Id last = Id(nodes_.size() - 1);
    if (ring_before == none) {
        nodes_[first].prev = last;
        nodes_[last].next = first;
    } else {
        nodes_[first].prev = ring_before;
        nodes_[last].next = ring_after;
        nodes_[ring_before].next = first;
        nodes_[ring_after].prev = last;
    }
    if (before == none) head_ = first;
    index_edges_from(first);
}

void Outline::relabel() {
    std::uint64_t label = 0;
    Id v = head_;
    do {
        label += spacing_;
        nodes_[v].label = label;
        v = nodes_[v].next;
    } while (v != head_);
}

// Lists the edges ending at the vertices from `first` on, the ones just linked in. The
// edge after the chain keeps its place: it now starts at a copy of a point on it.
void Outline::index_edges_from(Id first) {
    if (!strips_) return;
    for (Id v = first; v < nodes_.size(); ++v) {
        const cInt a = nodes_[nodes_[v].prev].point.point.Y;
        const cInt b = nodes_[v].point.point.Y;
        if (a != b) strips_->add(v, std::min(a, b), std::max(a, b));
    }
}

FlatPath Outline::sequence() const {
    FlatPath out;
    out.reserve(nodes_.size());
    if (empty()) return out;
    Id v = head_;
    do {
        out.push_back(nodes_[v].point);
        v = nodes_[v].next;
    } while (v != head_);
    return out;
}

}  // namespace clipper_module
