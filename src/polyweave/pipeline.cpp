#include "polyweave/pipeline.hpp"

#include "polyweave/classification.hpp"
#include "polyweave/hole_joining.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave/tracing.hpp"

namespace polyweave {
namespace {

// Every edge leaves the sweep at its high vertex, where a side of 0 deletes it. An
// edge whose high came first in the tolerant order (the order is not transitive)
// never leaves that way: with no side it separates nothing, so it goes here.
void delete_unmarked_edges(Context& ctx) {
    for (Edge* e = ctx.edge_list.head(); e;) {
        Edge* next = e->next;
        if (e->side == 0) ctx.edge_delete(e);
        e = next;
    }
}

}  // namespace

PipelineResult run_pipeline(Context& ctx, RegionOracle& oracle, CallControl* control) {
    PipelineResult result;
    if (!ctx.vertices) return result;
    ctx.pacer.set_control(control);
    {
        OutsideInterpreter outside(control);
        build_planar_graph(ctx);
    }
    if (!classify_regions(ctx, oracle)) {
        result.outcome = Outcome::OracleFailed;
        return result;
    }
    OutsideInterpreter outside(control);
    delete_unmarked_edges(ctx);
    if (ctx.edge_list.empty()) return result;
    RingTree tree;
    trace_boundaries(ctx, tree);
    // Tracing can end without a ring (dead ends that enclose nothing): nothing is
    // selected then, as when no boundary edge survives.
    if (!tree.top_level()) return result;
    join_holes(ctx, tree);
    result.outcome = Outcome::Rings;
    result.top_level = tree.top_level();
    return result;
}

}  // namespace polyweave
