// From the rings as read to the planar graph that classification sweeps: every
// vertex distinct, every edge cut at every vertex and crossing on it, and every
// stretch shared by several outlines a single edge.
#include "polyweave/crossings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/overlaps.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/splitting.hpp"

namespace polyweave {

void build_planar_graph(Context& ctx) {
    if (!ctx.vertices) return;
    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
    merge_coincident(ctx, ctx.vertices);
    run_vertex_on_edge_loop(ctx);

    // Crossing vertices are gathered apart, sorted once and merged in one pass;
    // the second loop then cuts the crossing edges at them.
    Vertex* crossings = sort_vertices(find_crossings(ctx, ctx.vertices), ctx.eps);
    ctx.vertices = merge_vertex_lists(ctx.vertices, crossings, ctx.eps);
    run_vertex_on_edge_loop(ctx);

    merge_overlaps(ctx, ctx.vertices);
}

}  // namespace polyweave
