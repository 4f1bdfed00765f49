// Putting the vertex list in vertex order and keeping the edges oriented along it:
// the merge sort, the fold of coincident neighbours, the axis swap that turns the
// x-major order into a y-major one, and the re-orientation of the edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "polyweave/graph.hpp"

namespace polyweave {

// Bottom-up merge sort of the chain from `first` (linked through next); returns the
// new first vertex. Stable: a vertex overtakes an earlier one only when it strictly
// precedes it. The order is not transitive, so the run schedule (runs of 1, 2, 4,
// ... from the head of the list) is part of the result.
Vertex* sort_vertices(Vertex* first, double eps);

// The vertices of a chain, given in chain order, in the order that sort_vertices
// gives the chain. Where the tolerant order is a strict weak order on them (no
// chains of values each within eps of the next) that order is the order of every
// stable sort, and it is found by value without the merges; the return value
// tells whether it was (false: the merges were run).
// `leading`, when given, holds the coordinates of every input vertex (see
// note_coordinates), which spares reading the vertices. With `flip` the
// coordinates are read the other way round, as if x and y were exchanged.
struct LeadingCoordinates {
    std::vector<double> x;  // of vertex i of the array
    std::vector<double> y;
    bool finite = true;  // both coordinates of every vertex
};
// The scratch of the order by value.
struct SortBuffers {
    struct Ranked {
        double coordinate;
        uint32_t position;  // in the input
    };
    std::vector<Ranked, ChunkAllocator<Ranked>> items;
    std::vector<Ranked, ChunkAllocator<Ranked>> spare;
    std::vector<uint32_t, ChunkAllocator<uint32_t>> starts;
};
// The order by value of a set of vertices in one axis order, where it has no ties:
// every run of leading values within eps of each other holds second values that
// are strictly apart from each other. Then no two vertices compare equal, and the
// order is a function of the set alone, whatever order the vertices are given in:
// a sort of the same vertices, at the same coordinates, in any input order gives
// it again.
struct ValueOrder {
    bool valid = false;
    bool flip = false;  // the leading coordinate is y
    // Not valid, and known to have no order by value (or too few vertices to look
    // for one): every sort of the set runs the merges.
    bool merges = false;
    std::vector<Vertex*> order;
    // The place in `order` of the first vertex of each run of leading values within
    // eps of each other (the runs of the sort by value, each strictly apart from the
    // next), ascending; empty when the runs were not kept.
    std::vector<uint32_t, ChunkAllocator<uint32_t>> run_starts;
};
// Whether the order by value is found depends on the coordinates alone, not on
// their order: `by_value` false, for vertices where it was not, runs the merges
// at once. `tie_free`, when given, is made valid, with its runs, when the order
// is found by value without ties (and invalid otherwise); its order is left
// empty, for the caller to fill with `order`.
bool sort_vertex_order(const std::vector<Vertex*>& input, double eps, std::vector<Vertex*>& order,
                       const LeadingCoordinates* leading = nullptr, bool by_value = true, bool flip = false,
                       ValueOrder* tie_free = nullptr);

// sort_vertices, filling `tie_free` as sort_vertex_order does (with its order).
// Where that order has no ties, `flipped`, when given, gets the y-major order of
// the same vertices in the same way, or is marked `merges` when a sort of them in
// that order runs the merges.
Vertex* sort_vertices(Vertex* first, double eps, ValueOrder* tie_free, ValueOrder* flipped = nullptr);

// The order by value, without ties, of the vertices of `known` (valid, with its
// runs) and `added` (vertices not in it), found by placing each added vertex in
// the runs of `known`. False, with `out` invalid, when that cannot be told from
// the runs next to each added vertex (added vertices near each other, one that
// joins two runs or ties with a vertex, a coordinate that is not finite): a sort
// then finds out. `out` keeps no runs.
bool extend_value_order(const ValueOrder& known, const std::vector<Vertex*>& added, double eps,
                        ValueOrder& out);

// sort_vertices for a loop that sorts the same vertices, at the same coordinates,
// again and again, on arrays instead of the chain. The sort is a function of the
// order it is given, so the input of the previous call comes out in the order of
// the previous result without a comparison. Inputs are told apart by a version
// that their maker changes with their order (as version() does for the results):
// two sorts of the loop's two axis orders take each other's results.
class RememberedSort {
public:
    // The vertices of `input` in the order that sort_vertices gives their chain.
    // `same_result` tells whether it is the order of the previous result. The
    // vertices and coordinates must be those of every earlier call. With `flip`
    // the coordinates are read the other way round, as if x and y were exchanged.
    const std::vector<Vertex*>& sort(const std::vector<Vertex*>& input, uint64_t input_version, double eps,
                                     bool& same_result, bool flip = false,
                                     const LeadingCoordinates* leading = nullptr);
    // Takes `order` as the previous result, with no input known.
    void remember(std::vector<Vertex*> order);
    // Takes `known` (valid) as the order by value, without ties, of the vertices
    // of every later call: each sort not remembered gives it. A `known` marked
    // `merges` makes every sort run the merges at once.
    void know(ValueOrder known);
    // The order by value without ties of the vertices, when known (from know()
    // or found by a sort); invalid otherwise. Leaves it unknown.
    ValueOrder take_known();
    // Whether sort() with this input version reads `leading`.
    bool reads_coordinates(uint64_t input_version) const {
        return !remembers(input_version) && by_value_ && !known_.valid;
    }
    const std::vector<Vertex*>& result() const { return output_; }
    // Hands the previous result over, leaving none remembered.
    std::vector<Vertex*> take_result();
    // Changes whenever the order of the result does; never 0.
    uint64_t version() const { return version_; }
    // Whether a sort of the input with this version gives the previous result
    // back at once (and so reads neither the vertices nor `leading`).
    bool remembers(uint64_t input_version) const {
        return input_version != 0 && input_version == input_version_;
    }
    // The calls that found the previous input again.
    int64_t remembered() const { return remembered_; }

private:
    int64_t remembered_ = 0;
    bool by_value_ = true;  // until the order by value is not found for these vertices
    uint64_t input_version_ = 0;  // 0: none
    uint64_t version_ = 1;
    std::vector<Vertex*> output_;
    ValueOrder known_;
};

// Folds every vertex that coincides with the survivor before it into that
// survivor. `first` stays first.
void merge_coincident(Context& ctx, Vertex* first);

// Moves the edges of `folded` onto `survivor` (appended in array order, far ends
// untouched) and deletes the edges that joined the two. Leaves the vertex list
// alone: the caller unlinks `folded`.
void fold_vertex(Context& ctx, Vertex* survivor, Vertex* folded);

// Notes each vertex's coordinates for the sort that follows, read the other way
// round with `flip`.
void note_coordinates(const std::vector<Vertex*>& vertices, bool flip, LeadingCoordinates& leading);

// Exchanges low and high of every edge whose low follows its high in the current
// order. Windings are untouched.
void reorient_edges(Edge* first, double eps);

}  // namespace polyweave
