// From the rings as read to the planar graph that classification sweeps: every
// vertex distinct, every edge cut at every vertex and crossing on it, and every
// stretch shared by several outlines a single edge.
#include <cmath>

#include "polyweave/crossings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/overlaps.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/splitting.hpp"

namespace polyweave {

namespace {

// A loop left at a cap has not settled: vertices closer than eps are still
// cutting each other's edges, and the graph no longer follows the outlines.
// Tells whether the graph it leaves is a fixed point of the loop.
bool split_until_settled(Context& ctx, KnownOrders& orders) {
    const SplitLoopOutcome out = run_vertex_on_edge_loop(ctx, nullptr, &orders);
    if (out.capped) ctx.open_branch(OpenBranch::SplitCapped);
    return out.fixed_point;
}

// Nearly parallel edges far from the origin can put their crossing beyond the
// double range; no vertex can stand there.
void check_crossings(Context& ctx, const Vertex* crossings) {
    for (const Vertex* c = crossings; c; c = c->next) {
        if (!std::isfinite(c->x) || !std::isfinite(c->y)) {
            ctx.open_branch(OpenBranch::CrossingOverflow);
            return;
        }
    }
}

}  // namespace

// Stops at the first open branch: the attempt is abandoned.
void build_planar_graph(Context& ctx) {
    if (!ctx.vertices) return;
    // The loops create no vertex, and only the crossings are added between them: an
    // order by value that one sort finds is known to every later sort of the same
    // vertices, and to a sort of them with a few crossings as well.
    KnownOrders orders;
    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps, &orders.by_axis[0], &orders.by_axis[1]);
    ctx.phase_done("sort");
    merge_coincident(ctx, ctx.vertices);
    ctx.phase_done("fold");
    const bool fixed_point = split_until_settled(ctx, orders);
    ctx.phase_done("split 1");
    if (ctx.unresolved()) return;

    // Crossing vertices are gathered apart, sorted once and merged in one pass;
    // the second loop then cuts the crossing edges at them.
    Vertex* crossings = find_crossings(ctx, ctx.vertices);
    check_crossings(ctx, crossings);
    ctx.phase_done("crossings");
    if (ctx.unresolved()) return;
    // Without a crossing the second loop would start on the graph the first left.
    // Where that is a fixed point of the loop it would cut nothing and change
    // nothing, yet sweep every piece twice: on long collinear runs (rows of
    // rectangles on one line) that is millions of pieces.
    if (crossings || !fixed_point) {
        crossings = sort_vertices(crossings, ctx.eps);
        for (Vertex* c = crossings; c; c = c->next) orders.added.push_back(c);
        ctx.vertices = merge_vertex_lists(ctx.vertices, crossings, ctx.eps);
        ctx.phase_done("crossing merge");
        split_until_settled(ctx, orders);
        ctx.phase_done("split 2");
        if (ctx.unresolved()) return;
    }

    merge_overlaps(ctx, ctx.vertices);
    ctx.phase_done("overlaps");
}

}  // namespace polyweave
