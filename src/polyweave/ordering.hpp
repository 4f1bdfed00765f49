// Putting the vertex list in vertex order and keeping the edges oriented along it:
// the merge sort, the fold of coincident neighbours, the axis swap that turns the
// x-major order into a y-major one, and the re-orientation of the edges.
#pragma once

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
// Whether the order by value is found depends on the coordinates alone, not on
// their order: `by_value` false, for vertices where it was not, runs the merges
// at once.
bool sort_vertex_order(const std::vector<Vertex*>& input, double eps, std::vector<Vertex*>& order,
                       const LeadingCoordinates* leading = nullptr, bool by_value = true, bool flip = false);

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
    const std::vector<Vertex*>& result() const { return output_; }
    // Changes whenever the order of the result does; never 0.
    uint64_t version() const { return version_; }
    // Whether the next sort tries the order by value (and so reads `leading`).
    bool tries_by_value() const { return by_value_; }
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
