// The literal vertex-on-edge loop, which the core's loop (remembered sorts, sweeps
// that leave out the edges an earlier sweep vouches for) must reproduce: every
// sweep tests every active edge in list order, and every cycle swaps, sorts and
// re-orients everything.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/splitting.hpp"

namespace polyweave {

// Exchanges x and y of every vertex, as the literal loop turns its x-major order
// into a y-major one (the core reads the coordinates the other way round instead);
// twice restores every coordinate bit for bit.
inline void swap_axes(Vertex* first) {
    for (Vertex* v = first; v; v = v->next) std::swap(v->x, v->y);
}
inline void swap_axes(const std::vector<Vertex*>& vertices) {
    for (Vertex* v : vertices) std::swap(v->x, v->y);
}

namespace literal {

inline bool outline_passes_through(const Vertex* v, const Edge* e) {
    const Edge* lineage = lineage_of(e);
    for (const Edge* f : v->edges)
        if (lineage_of(f) == lineage) return true;
    return false;
}

inline int64_t split_sweep(Context& ctx, Vertex* first, SplitBudget* budget) {
    if (!first || (budget && budget->exhausted)) return 0;
    int64_t splits = 0;
    SweepList sweep;
    for (Edge* e : first->edges) sweep.push_back(e);
    for (Vertex* v = first->next; v; v = v->next) {
        for (Edge* e = sweep.head(); e; e = e->sweep_next) {
            if (!vertex_on_edge(v, e, ctx.eps)) continue;
            if (budget && outline_passes_through(v, e)) {
                if (budget->recuts_left == 0) {
                    budget->exhausted = true;
                    return splits;
                }
                --budget->recuts_left;
                ++budget->recuts;
            }
            split_edge(ctx, e, v);
            ++splits;
        }
        for (Edge* e : v->edges) {
            if (e->low == v)
                sweep.push_back(e);
            else if (e->high == v)
                sweep.unlink(e);
        }
    }
    return splits;
}

inline SplitLoopOutcome split_loop(Context& ctx) {
    SplitLoopOutcome out;
    int64_t n = 0;
    for (const Vertex* v = ctx.vertices; v; v = v->next) ++n;
    const int64_t cap = 64 + n;
    SplitBudget budget;
    budget.recuts_left = kRecutsPerIteration * cap;
    while (out.iterations < cap) {
        int64_t cuts = 0;
        for (int half = 0; half < 2; ++half) {
            cuts += split_sweep(ctx, ctx.vertices, &budget);
            swap_axes(ctx.vertices);
            ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
            reorient_edges(ctx.edge_list.head(), ctx.eps);
        }
        ++out.iterations;
        out.splits += cuts;
        out.recuts = budget.recuts;
        if (budget.exhausted) break;
        if (cuts == 0) return out;
    }
    out.capped = true;
    return out;
}

}  // namespace literal
}  // namespace polyweave
