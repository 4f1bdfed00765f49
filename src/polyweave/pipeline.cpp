#include "polyweave/pipeline.hpp"

#include "polyweave/classification.hpp"
#include "polyweave/hole_joining.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave/tracing.hpp"

namespace polyweave {

PipelineResult run_pipeline(Context& ctx, RegionOracle& oracle) {
    PipelineResult result;
    if (!ctx.vertices) return result;
    build_planar_graph(ctx);
    if (!classify_regions(ctx, oracle)) {
        result.outcome = Outcome::OracleFailed;
        return result;
    }
    if (ctx.edge_list.empty()) return result;
    RingTree tree;
    trace_boundaries(ctx, tree);
    join_holes(ctx, tree);
    result.outcome = Outcome::Rings;
    result.top_level = tree.top_level();
    return result;
}

}  // namespace polyweave
