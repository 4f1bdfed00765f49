// The outer ring of one polygon while its holes are joined into it, indexed so that
// each hole finds its twin and its bridge end without a scan of the whole ring.
//
// Splices and bridges only ever insert vertices after a vertex of the ring, so the
// ring order of its vertices is kept as labels that grow along the ring (an
// insertion takes labels from the gap after its vertex and respreads a small
// neighbourhood when the gap is used up). The edges are listed in horizontal
// strips by the heights they span, within a strip by the abscissae they span, and
// the copies by the vertex they copy. Both searches choose exactly what the full
// scans in ring order choose: the best candidate, and among equals the one with the
// smallest label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "polyweave/graph.hpp"

namespace polyweave {

// Where the outer edge f -> g meets the line y = ey for a bridge: c is f's own
// abscissa when f lies within eps of the line, the crossing when the edge clearly
// passes from one side of the band to the other; false for any other edge.
bool bridge_candidate(const Vertex* f, const Vertex* g, double ey, double eps, double* c);

// A map from vertex records to small ids, open-addressed in one array: the index
// holds one entry per vertex of a ring that may have tens of thousands, where a
// node-based map costs an allocation and a free for each. It is only ever looked
// into, never walked, so its layout is never seen.
class VertexIds {
public:
    using Id = uint32_t;

    void reserve(size_t n);
    // The id of v, or null.
    Id* find(const Vertex* v);
    const Id* find(const Vertex* v) const { return const_cast<VertexIds*>(this)->find(v); }
    // v's id, set to `id` when v had none; true when it is new.
    std::pair<Id*, bool> emplace(const Vertex* v, Id id);

private:
    struct Slot {
        const Vertex* key;  // null: free
        Id id;
    };
    size_t slot_of(const Vertex* v) const {
        return size_t((reinterpret_cast<uintptr_t>(v) * 0x9e3779b97f4a7c15ull) >> shift_);
    }
    void rehash(size_t slots);

    std::vector<Slot> slots_;
    size_t used_ = 0;
    unsigned shift_ = 64;
};

class OuterRingIndex {
public:
    // Indexes `outer`'s ring as it is now; the strips are cut at the heights of its
    // vertices and of the vertices of its holes, which are all the heights the ring
    // will have (bridge vertices and copies repeat them).
    explicit OuterRingIndex(const Ring* outer);

    // The twin pair that the full scan meets first: k the first vertex of the outer
    // ring (in ring order) that is shared and has a twin on the hole, d the first
    // such twin in the hole's ring order.
    bool find_twins(const Ring* hole, Vertex** k_out, Vertex** d_out) const;

    enum class Answer { Found, NoCrossing, ScanNeeded };

    // The nearest crossing of the outer ring with the horizontal line through d, to
    // the left of d, with the same candidates and the same choice as the scan of
    // every outer edge in ring order. ScanNeeded when the tolerance band is not a
    // small finite one that the strips can answer.
    Answer find_bridge_end(const Vertex* d, double eps, Vertex** f_out, double* c_out) const;

    // Records that `sequence` has just been linked into the outer ring right after
    // `at`, which is on it.
    void linked_after(Vertex* at, const std::vector<Vertex*>& sequence);

private:
    using Id = uint32_t;
    static constexpr Id kNone = ~Id(0);

    struct Node {
        Vertex* v;
        uint64_t label;
        Id prev;
        Id next;
        Id next_copy;  // another outer vertex that copies the same vertex, or kNone
    };

    Id add_node(Vertex* v);
    void link_chain(Id at, Id first_new, size_t count);
    void spread_labels(Id first, Id last, unsigned __int128 base, unsigned __int128 size, size_t total);
    // Where on the line the edge from node id can be met: [lo, hi] holds every
    // abscissa bridge_candidate can give for it, at any height.
    struct Entry {
        double lo;
        double hi;
        Id id;
    };

    // The edges listed in one strip. Most are kept by ascending lo, so that a search
    // walks them leftwards from d and stops where no edge can reach the best crossing
    // found so far; those listed since the last merge wait unsorted in `recent`, and
    // edges much wider than the ring's usual edge sit in `wide`. Every search reads
    // `recent` and `wide` in full.
    struct Strip {
        std::vector<Entry> sorted;
        std::vector<Entry> recent;
        std::vector<Id> wide;
        double width = 0.0;  // at least hi - lo of every entry in sorted and recent
    };

    void index_edge(Id id);
    void list_in_strip(Strip& strip, const Entry& entry, bool wide);
    size_t strip_of(double y) const;
    void consider_twins(Id k, Vertex* d, Id* best_k, Vertex** best_d) const;

    Vertex* first_;  // the ring's first vertex, after its last
    std::vector<Node> nodes_;
    VertexIds ids_;
    // For each vertex that outer vertices copy: the latest of them (chained on).
    VertexIds copies_of_;

    bool strips_usable_ = false;  // every height a finite number
    std::vector<double> bounds_;  // strip s is [bounds_[s], bounds_[s + 1])
    std::vector<Strip> strips_;
    std::vector<Id> long_edges_;  // edges across many strips, read by every search
    double wide_ = 0.0;  // an edge wider than this is listed in its strips' `wide`
    mutable std::vector<uint32_t> seen_;  // last search that looked at each edge
    mutable uint32_t search_ = 0;
};

}  // namespace polyweave
