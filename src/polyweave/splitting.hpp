// Cutting edges at the vertices that lie on them: one sweep per axis order, and the
// loop that repeats both sweeps until nothing is cut.
#pragma once

#include <cstdint>

#include "polyweave/graph.hpp"

namespace polyweave {

// Does v lie strictly inside e: within eps of its line, its projection strictly
// between the ends, and v neither end record?
bool vertex_on_edge(const Vertex* v, const Edge* e, double eps);

// Cuts e at v: e keeps its low, its windings and its place in the edge list and
// now ends at v; the new piece from v to the old high follows e in the edge list
// and carries a copy of its windings. Returns the new piece.
Edge* split_edge(Context& ctx, Edge* e, Vertex* v);

// One sweep over the sorted vertex list from `first`, cutting every active edge at
// every vertex lying on it. Returns the number of cuts.
int64_t split_at_vertices(Context& ctx, Vertex* first);

struct SplitLoopOutcome {
    int64_t iterations = 0;  // full cycles run (x-major sweep and y-major sweep)
    int64_t splits = 0;      // cuts made over all cycles
    bool capped = false;     // stopped at the iteration cap, still cutting
};

// The vertex-on-edge loop: x-major sweep, swap, sort, re-orient, y-major sweep,
// swap back, sort, re-orient, until a cycle cuts nothing. Crossing vertices closer
// than eps to each other can keep cutting each other's edges for ever, so the loop
// stops after 64 + (number of vertices) cycles; the graph is consistent after every
// cycle, and the overlap merging folds the vertices that kept cutting.
// Updates ctx.vertices.
SplitLoopOutcome run_vertex_on_edge_loop(Context& ctx);

}  // namespace polyweave
