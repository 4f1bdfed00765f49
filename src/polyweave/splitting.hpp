// Cutting edges at the vertices that lie on them: one sweep per axis order, and the
// loop that repeats both sweeps until nothing is cut.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/ordering.hpp"

namespace polyweave {

// Does v lie strictly inside e: within eps of its line, its projection strictly
// between the ends, and v neither end record? (Inline: every sweep asks it of
// nearly every pair it meets.)
inline bool vertex_on_edge(const Vertex* v, const Edge* e, double eps) {
    if (v == e->low || v == e->high) return false;
    const double dx = e->high->x - e->low->x;
    const double dy = e->high->y - e->low->y;
    const double px = v->x - e->low->x;
    const double py = v->y - e->low->y;
    const double len2 = dy * dy + dx * dx;
    const double cross = px * dy - py * dx;
    const double dot = py * dy + px * dx;
    // cross^2 / len2 is the squared distance from v to the line of e; dot / len2 is
    // where v projects along e. A zero-length edge never passes: 0 > cross^2.
    return (eps * eps) * len2 > cross * cross && dot > 0 && len2 > dot;
}

// Cuts e at v: e keeps its low, its windings and its place in the edge list and
// now ends at v; the new piece from v to the old high follows e in the edge list
// and carries a copy of its windings. Returns the new piece.
Edge* split_edge(Context& ctx, Edge* e, Vertex* v);

// Cuts at a vertex that the cut edge's outline already passes through (re-cuts)
// allowed in one loop. When none is left, the sweep stops before the next re-cut.
struct SplitBudget {
    int64_t recuts_left = std::numeric_limits<int64_t>::max();
    int64_t recuts = 0;
    bool exhausted = false;
};

struct SweepTrace;

// One sweep over the sorted vertex list from `first`, cutting every active edge at
// every vertex lying on it. Returns the number of cuts. `trace`, when given, tells
// how the sweep ran.
int64_t split_at_vertices(Context& ctx, Vertex* first, SplitBudget* budget = nullptr,
                          SweepTrace* trace = nullptr);

struct SplitLoopOutcome {
    int64_t iterations = 0;  // full cycles run (x-major sweep and y-major sweep)
    int64_t splits = 0;  // cuts made over all cycles
    int64_t recuts = 0;  // of which at vertices the outline passed through already
    bool capped = false;  // left at a cap while still cutting
    // A loop started again on the graph as this one leaves it, with no vertex
    // added, would cut nothing and leave the graph as it is: the last cycle cut
    // nothing, the vertex order it leaves is the one its last x-major sweep ran on,
    // and every edge's orientation in both axis orders hangs on its ends alone.
    bool fixed_point = false;
};

// Re-cuts allowed per cycle of the iteration cap, over the whole loop.
constexpr int64_t kRecutsPerIteration = 16;

// The vertex-on-edge loop: x-major sweep, swap, sort, re-orient, y-major sweep,
// swap back, sort, re-orient, until a cycle cuts nothing. Updates ctx.vertices.
//
// Crossing vertices closer than eps to each other can keep cutting each other's
// edges for ever, so the loop stops after 64 + (number of vertices) cycles. Where
// such vertices cut the pieces of one outline back and forth, the number of pieces
// can also grow geometrically from cycle to cycle, so the loop also stops, at the
// end of a cycle, once it has made kRecutsPerIteration times that many re-cuts (a
// cut at a vertex that the cut edge's outline already passes through). Without
// re-cuts every outline is cut at each vertex at most once, so neither cap touches
// a loop that ends by itself. The graph is consistent after every cut; a loop left
// at a cap has not settled, and the pipeline takes it as an open branch.
//
// The result is that of the loop as written, every sweep testing every active
// edge and every pass walking everything; the loop only skips the work whose
// outcome it already knows (see splitting.cpp), and reads the coordinates the
// other way round in the y-major order instead of exchanging them twice. `trace`, when given, counts it.
struct SplitLoopTrace {
    int64_t sweeps = 0;
    int64_t vouched = 0;  // sweeps that left out the edges an earlier sweep vouched for
    int64_t remembered_sorts = 0;  // sorts that met the input of the previous sort in their order
    int64_t unsteady = 0;  // edges swept again because their orientation hung on the passes before
    int64_t driven = 0;  // sweeps that started driven by their changed edges
    int64_t seeded = 0;  // sweeps that took the edges of their first vertex from the marks
    int64_t coarse = 0;  // sweeps whose grid kept long edges on coarser levels
    int64_t known_orders = 0;  // axis orders that a loop took from the orders found before it
    int64_t extended_orders = 0;  // of which extended by the vertices added since
    int64_t carried = 0;  // loops whose first sweeps the last sweeps of the loop before vouched for
    int64_t given_up = 0;  // sweeps that gave up their marks, known never to be read
    bool keep_marks = false;  // set by a test: every sweep keeps its marks
};
// The orders by value without ties (see ValueOrder) that the sorts of one overlay
// have found, passed from loop to loop: the x-major and the y-major order of the
// vertex list, and the vertices added to it since they were found. A loop given
// them sorts no set whose order they tell; it leaves those of its own vertices.
//
// A loop that ends at a fixed point with its last sweep in each axis order settled
// also leaves the orders those two sweeps ran on (`settled`, x-major and y-major;
// empty otherwise): the next loop, on the same edges and the vertices added since,
// takes from them which edges need no sweep at first (see run_vertex_on_edge_loop).
struct KnownOrders {
    ValueOrder by_axis[2];  // x-major, y-major (read with flip)
    std::vector<Vertex*> added;
    std::vector<Vertex*> settled[2];
};
SplitLoopOutcome run_vertex_on_edge_loop(Context& ctx, SplitLoopTrace* trace = nullptr,
                                         KnownOrders* orders = nullptr);

}  // namespace polyweave
