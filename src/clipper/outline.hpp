// The outline of one outer contour while its holes are spliced in.
//
// Its vertices form a doubly linked ring in sequence order, so a splice links a chain in
// without moving the vertices after it. Each vertex carries a label that grows along
// the sequence: the order in which the joining scan meets two edges (an edge is named by
// its end vertex, and the scan begins with the closing edge, which ends at the first
// vertex) is the order of their labels. With many holes, an index of horizontal strips
// lists the edges that can reach each height, so a bridge search looks at the edges near
// the hole's height instead of the whole outline; it chooses exactly the edge the full
// scan would.
//
// A bridge point lies exactly on the edge it splits: its abscissa is a fraction. Each
// edge of the outline also remembers the edge of the library's contour it lies on, so
// that a crossing with a part of a split edge is computed from that edge's integer ends.
#pragma once

#include "clipper/flatten.hpp"

#include <polyclipping/clipper.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace clipper_module {

class Outline {
public:
    using Id = std::uint32_t;

    // `capacity` is the final number of vertices; `indexed` builds the strip index over
    // the heights in `heights` (every height a vertex of the outline will ever have).
    Outline(const ClipperLib::Path& outer, size_t capacity, bool indexed,
            const std::vector<ClipperLib::cInt>& heights);
    ~Outline();
    Outline(const Outline&) = delete;
    Outline& operator=(const Outline&) = delete;

    bool empty() const { return head_ == none; }
    const FlatPoint& point(Id v) const { return nodes_[v].point; }

    // The nearest crossing at or left of h of the ray running left from h: the bridge
    // point and the end vertex of the edge it lies on. Among equal crossings the edge the
    // scan meets first wins. False when no edge qualifies.
    bool find_bridge(const ClipperLib::IntPoint& h, FlatPoint& bridge, Id& at) const;
    // The first edge, in scan order, that holds p (its end included, its start not).
    bool find_edge_holding(const ClipperLib::IntPoint& p, Id& at) const;
    // The first vertex with integer coordinates, in sequence order, nearest to p.
    Id nearest_vertex(const ClipperLib::IntPoint& p) const;

    // Links `chain` in just before vertex `at` (before the first vertex: at the start).
    // The edge into the chain's first vertex lies on the library edge `first_edge`; every
    // later edge of the chain runs between integer points or is horizontal.
    void insert_before(Id at, const std::vector<FlatPoint>& chain, const LibraryEdge& first_edge);
    // Links `chain` in just after vertex `at` (after the last vertex: at the end).
    void insert_after(Id at, const std::vector<FlatPoint>& chain, const LibraryEdge& first_edge);
    void append(const std::vector<FlatPoint>& chain);

    // The library edge that the edge ending at v lies on.
    const LibraryEdge& edge_into(Id v) const { return nodes_[v].edge; }

    FlatPath sequence() const;

private:
    static constexpr Id none = ~Id(0);

    struct Node {
        FlatPoint point;
        LibraryEdge edge;
        Id prev;
        Id next;
        std::uint64_t label;
    };
    class StripIndex;

    // Links `chain` between the sequence neighbours `before` and `after` (either may be
    // none: the start or the end of the sequence).
    void link(Id before, Id after, const std::vector<FlatPoint>& chain, const LibraryEdge* first_edge);
    void relabel();
    void index_edges_from(Id first);
    bool better_crossing(const FlatPoint& x, Id edge, bool found, const FlatPoint& best_x, Id best) const;

    std::vector<Node> nodes_;
    Id head_ = none;
    std::uint64_t spacing_;
    std::unique_ptr<StripIndex> strips_;
};

}  // namespace clipper_module
