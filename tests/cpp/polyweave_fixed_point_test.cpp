// The planar graph leaves out its second vertex-on-edge loop when the crossing
// sweep found nothing and the first loop says its graph is a fixed point. Two
// checks against the literal walk: wherever the first loop claims a fixed point,
// the literal loop started again on its graph settles in one cycle without a cut
// and leaves the graph exactly as it was; and build_planar_graph gives the graph
// of the phases run one after the other with both loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "polyweave/crossings.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/overlaps.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/splitting.hpp"
#include "polyweave_graph_text.hpp"
#include "polyweave_inputs.hpp"
#include "polyweave_split_loop_reference.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;
using graph_text::snapshot;
using testing_inputs::Inputs;

struct Tally {
    int fixed_points = 0;  // first loops that claimed one
    int refused = 0;  // first loops that settled without claiming one
    int skipped = 0;  // graphs built without the second loop
};

// The phases of the planar graph one after the other, both loops always run.
void literal_planar_graph(Context& ctx) {
    if (!ctx.vertices) return;
    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
    merge_coincident(ctx, ctx.vertices);
    if (run_vertex_on_edge_loop(ctx).capped) ctx.open_branch(OpenBranch::SplitCapped);
    if (ctx.unresolved()) return;
    Vertex* crossings = find_crossings(ctx, ctx.vertices);
    for (const Vertex* c = crossings; c; c = c->next)
        if (!std::isfinite(c->x) || !std::isfinite(c->y)) {
            ctx.open_branch(OpenBranch::CrossingOverflow);
            return;
        }
    crossings = sort_vertices(crossings, ctx.eps);
    ctx.vertices = merge_vertex_lists(ctx.vertices, crossings, ctx.eps);
    if (run_vertex_on_edge_loop(ctx).capped) ctx.open_branch(OpenBranch::SplitCapped);
    if (ctx.unresolved()) return;
    merge_overlaps(ctx, ctx.vertices);
}

void check(const Polygons& polygons, double eps, Tally& tally, const std::string& what) {
    SCOPED_TRACE(what);
    const int32_t count = static_cast<int32_t>(polygons.size());
    {
        Context ctx(eps, count);
        read_polygons(ctx, polygons);
        if (!ctx.vertices) return;
        ctx.vertices = sort_vertices(ctx.vertices, eps);
        merge_coincident(ctx, ctx.vertices);
        const SplitLoopOutcome first = run_vertex_on_edge_loop(ctx);
        if (first.fixed_point) {
            ++tally.fixed_points;
            const std::string before = snapshot(ctx);
            const SplitLoopOutcome again = literal::split_loop(ctx);
            EXPECT_EQ(again.iterations, 1);
            EXPECT_EQ(again.splits, 0);
            EXPECT_FALSE(again.capped);
            ASSERT_EQ(snapshot(ctx), before);
        } else if (!first.capped) {
            ++tally.refused;
        }
        const bool crossed = find_crossings(ctx, ctx.vertices) != nullptr;
        tally.skipped += first.fixed_point && !crossed;
    }
    Context fast(eps, count), slow(eps, count);
    read_polygons(fast, polygons);
    read_polygons(slow, polygons);
    build_planar_graph(fast);
    literal_planar_graph(slow);
    ASSERT_EQ(fast.open_branches, slow.open_branches);
    ASSERT_EQ(snapshot(fast), snapshot(slow));
}

// Rectangles on one base line, of one height or each of its own, as long as many
// of their neighbours are apart: every bottom is cut at every corner on it.
Polygons rows(Inputs& in, int count, bool heights, double step) {
    Polygons out;
    for (int k = 0; k < count; ++k) {
        const double x0 = step * k;
        const double x1 = x0 + in.uniform(2, 12) * step;
        const double h = heights ? in.uniform(1, 10) : 5;
        out.push_back({{x0, 0}, {x1, 0}, {x1, h}, {x0, h}});
    }
    return out;
}

TEST(FixedPoint, RowsOnOneLine) {
    Tally tally;
    for (uint64_t seed = 0; seed < 12 && !HasFatalFailure(); ++seed) {
        Inputs in(seed);
        // A step near eps puts corners within the tolerance of each other.
        const double step = seed % 4 == 3 ? 1.5e-3 : 1.0;
        check(rows(in, in.integer(2, 60), seed % 2 == 1, step), 1e-3, tally,
              "rows, seed " + std::to_string(seed));
    }
    EXPECT_GT(tally.skipped, 0);
}

// Small polygons on coarse grids, with eps at and around the grid, make the
// orders that rounding at the tolerance leaves unsettled, loops at their caps and
// loops whose last sort does not give back the order of the last sweep.
TEST(FixedPoint, RandomPolygonsOnGrids) {
    Tally tally;
    for (uint64_t seed = 0; seed < 400 && !HasFatalFailure(); ++seed) {
        Inputs in(seed);
        double eps = 0;
        const Polygons polygons = in.on_coarse_grid(seed, eps);
        check(polygons, eps, tally, "random, seed " + std::to_string(seed));
    }
    // Both answers are met, and both with and without a crossing.
    EXPECT_GT(tally.fixed_points, 20);
    EXPECT_GT(tally.refused, 0);
    EXPECT_GT(tally.skipped, 0);
    EXPECT_LT(tally.skipped, tally.fixed_points);
}

}  // namespace
}  // namespace polyweave
