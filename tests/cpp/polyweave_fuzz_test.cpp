// Seeded random and near-degenerate inputs through every graph phase, checking the
// graph's structural invariants after each phase that guarantees them: every edge
// in both ends' arrays exactly once, no edge from a vertex to itself, arrays
// holding only live edges that end there, the edge list linked both ways, and the
// orientation of every edge along the current order wherever the order allows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "polyweave/crossings.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/overlaps.hpp"
#include "polyweave/splitting.hpp"
#include "polyweave_inputs.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;

struct Shape {
    size_t vertices = 0;
    size_t edges = 0;
};

// Returns a description of the first broken invariant, or "" when all hold.
std::string check_graph(const Context& ctx, bool oriented, Shape* shape = nullptr) {
    std::ostringstream err;
    std::unordered_set<const Vertex*> live_vertices;
    for (const Vertex* v = ctx.vertices; v; v = v->next) {
        if (!live_vertices.insert(v).second) return "vertex list runs in a cycle";
        if (live_vertices.size() > 10000000) return "vertex list too long";
    }
    std::unordered_set<const Edge*> live_edges;
    const Edge* prev = nullptr;
    for (const Edge* e = ctx.edge_list.head(); e; prev = e, e = e->next) {
        if (e->prev != prev) return "edge list back link broken";
        if (!live_edges.insert(e).second) return "edge list runs in a cycle";
    }
    if (ctx.edge_list.tail() != prev) return "edge list tail is not its last edge";

    for (const Edge* e : live_edges) {
        if (e->low == e->high) return "edge from a vertex to itself";
        if (!live_vertices.count(e->low) || !live_vertices.count(e->high))
            return "edge ends at a vertex outside the vertex list";
        for (const Vertex* end : {e->low, e->high})
            if (std::count(end->edges.begin(), end->edges.end(), e) != 1)
                return "edge not entered exactly once at one of its ends";
        if (oriented && vertex_compare(e->low, e->high, ctx.eps) == 1 &&
            vertex_compare(e->high, e->low, ctx.eps) != 1) {
            err << "edge low after high: (" << e->low->x << "," << e->low->y << ")-(" << e->high->x << ","
                << e->high->y << ")";
            return err.str();
        }
        for (const Winding& w : e->windings.entries())
            if (w.value == 0 || w.polygon < 0 || w.polygon >= ctx.polygon_count)
                return "winding entry out of place";
    }
    for (const Vertex* v : live_vertices) {
        for (const Edge* e : v->edges) {
            if (!e) return "null entry in an edge array";
            if (!live_edges.count(e)) return "edge array holds a deleted edge";
            if (e->low != v && e->high != v) return "edge array holds a foreign edge";
        }
    }
    if (shape) {
        shape->vertices = live_vertices.size();
        shape->edges = live_edges.size();
    }
    return "";
}

std::string check_no_coincident_neighbours(const Context& ctx) {
    for (const Vertex* v = ctx.vertices; v && v->next; v = v->next)
        if (vertices_coincide(v, v->next, ctx.eps)) return "coincident neighbours left";
    return "";
}

// Edges sharing both end records after the overlap merging.
size_t count_twin_edges(const Context& ctx) {
    std::unordered_map<const Vertex*, std::vector<const Vertex*>> lows_at;
    size_t twins = 0;
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) {
        std::vector<const Vertex*>& lows = lows_at[e->high];
        if (std::find(lows.begin(), lows.end(), e->low) != lows.end()) ++twins;
        lows.push_back(e->low);
    }
    return twins;
}

struct PhaseStats {
    size_t twins = 0;  // edges sharing both ends with another after the merging
    int capped = 0;  // splitting loops left at a cap
};

// Runs the phases one at a time, checking after each.
PhaseStats run_phases_checked(const Polygons& polygons, double eps) {
    PhaseStats stats;
    Context ctx(eps, static_cast<int32_t>(polygons.size()));
    read_polygons(ctx, polygons);
    std::string err;
    Shape before;
    EXPECT_EQ(err = check_graph(ctx, false, &before), "") << "after reading";
    if (!err.empty()) return stats;

    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
    Shape sorted;
    EXPECT_EQ(err = check_graph(ctx, false, &sorted), "") << "after sorting";
    EXPECT_EQ(sorted.vertices, before.vertices);
    merge_coincident(ctx, ctx.vertices);
    EXPECT_EQ(err += check_graph(ctx, false), "") << "after folding";
    EXPECT_EQ(err += check_no_coincident_neighbours(ctx), "") << "after folding";
    if (!err.empty()) return stats;

    for (int loop = 0; loop < 2; ++loop) {
        Shape start;
        check_graph(ctx, false, &start);
        const SplitLoopOutcome out = run_vertex_on_edge_loop(ctx);
        stats.capped += out.capped;
        Shape end;
        EXPECT_EQ(err = check_graph(ctx, true, &end), "") << "after splitting loop " << loop;
        if (!err.empty()) return stats;
        // The loop cuts edges and makes no vertex.
        EXPECT_EQ(end.vertices, start.vertices);
        EXPECT_EQ(end.edges, start.edges + static_cast<size_t>(out.splits));
        EXPECT_LE(out.iterations, 64 + static_cast<int64_t>(start.vertices));
        if (loop == 1) break;

        Vertex* crossings = find_crossings(ctx, ctx.vertices);
        Shape crossed;
        EXPECT_EQ(err = check_graph(ctx, true, &crossed), "") << "after the crossing sweep";
        EXPECT_EQ(crossed.edges, end.edges);
        size_t made = 0;
        for (const Vertex* c = crossings; c; c = c->next) {
            ++made;
            EXPECT_TRUE(c->edges.empty());
        }
        crossings = sort_vertices(crossings, ctx.eps);
        ctx.vertices = merge_vertex_lists(ctx.vertices, crossings, ctx.eps);
        Shape merged;
        EXPECT_EQ(err += check_graph(ctx, true, &merged), "") << "after merging crossings";
        EXPECT_EQ(merged.vertices, end.vertices + made);
        if (!err.empty()) return stats;
    }

    // Folding re-points edges without re-orienting them: only the structure holds.
    merge_overlaps(ctx, ctx.vertices);
    EXPECT_EQ(err = check_graph(ctx, false), "") << "after overlap merging";
    EXPECT_EQ(err += check_no_coincident_neighbours(ctx), "") << "after overlap merging";
    stats.twins = count_twin_edges(ctx);
    return stats;
}

// ---------------------------------------------------------------------------
// Input families

using testing_inputs::Inputs;

// Small integer grids: coincident and collinear vertices, shared sides, T-joins.
TEST(PhasesFuzz, GridPolygons) {
    size_t twins = 0;
    for (uint64_t seed = 0; seed < 1500; ++seed) {
        Inputs in(seed);
        const int size = in.integer(1, 6);
        const Polygons p = in.polygons(in.integer(1, 4), 8, [&] {
            return Point{double(in.integer(0, size)), double(in.integer(0, size))};
        });
        twins += run_phases_checked(p, 1e-9).twins;
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    // With the grid far coarser than eps, the order is transitive where it matters
    // and the overlap merging leaves no two edges between the same two vertices.
    EXPECT_EQ(twins, 0u);
}

// Points a few eps from grid points and from each other, and eps large against
// the geometry: the dead band decides everything, and the order is not transitive.
TEST(PhasesFuzz, WithinAFewEps) {
    for (uint64_t seed = 0; seed < 1500; ++seed) {
        Inputs in(seed);
        const double eps = seed % 3 == 0 ? in.uniform(0.005, 0.3) : 1e-6;
        const Polygons p = in.polygons(in.integer(1, 4), 7, [&] {
            const double jitter = in.chance(0.5) ? 3 * eps : 0;
            return Point{in.integer(0, 3) + in.uniform(-jitter, jitter),
                         in.integer(0, 3) + in.uniform(-jitter, jitter)};
        });
        run_phases_checked(p, eps);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
}

// Hexagons with eps large against them: crossing vertices within eps of each
// other, the regime where the splitting loops cycle or grow and end at their caps.
TEST(PhasesFuzz, EpsLargeAgainstTheGeometry) {
    const double tolerances[] = {0.005, 0.05, 0.1, 0.3};
    int capped = 0;
    for (uint64_t seed = 0; seed < 160; ++seed) {
        Inputs in(seed);
        Polygons p(3);
        for (std::vector<Point>& ring : p)
            for (int j = 0; j < 6; ++j) ring.push_back({in.uniform(0, 3), in.uniform(0, 3)});
        capped += run_phases_checked(p, tolerances[seed % 4]).capped;
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    EXPECT_GT(capped, 0);  // the caps were reached, and left a consistent graph
}

// Coordinates across the whole double range, and the values that defeat every
// comparison.
TEST(PhasesFuzz, ExtremeCoordinates) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {0.0,    -0.0,    1e-300,   -1e-300, 5e-324, 1e300,
                               -1e300, 1.7e308, -1.7e308, inf,     -inf,   nan};
    for (uint64_t seed = 0; seed < 1000; ++seed) {
        Inputs in(seed);
        const double scale = std::pow(10.0, in.integer(-300, 300));
        const Polygons p = in.polygons(in.integer(1, 3), 6, [&] {
            auto coordinate = [&] {
                if (in.chance(0.15)) return specials[in.integer(0, 11)];
                return in.integer(-3, 3) * scale;
            };
            const double x = coordinate();
            return Point{x, coordinate()};
        });
        run_phases_checked(p, seed % 2 ? 1e-9 : 1e-9 * scale);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
}

// The core takes any eps: zero, negative, not a number, infinite or huge.
TEST(PhasesFuzz, AnyEps) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tolerances[] = {0.0, -0.0, -1e-9, -1.0, nan, inf, -inf, 1e300, 1.0, 2.5};
    for (uint64_t seed = 0; seed < 1000; ++seed) {
        // At -inf every vertex precedes every other and every vertex whose
        // projection falls inside an edge cuts it, wherever it is: the loops run to
        // their caps. A few such inputs are enough.
        if (std::isinf(tolerances[seed % 10]) && tolerances[seed % 10] < 0 && seed > 100) continue;
        Inputs in(seed);
        const Polygons p = in.polygons(in.integer(1, 3), 7, [&] {
            return Point{double(in.integer(0, 4)), double(in.integer(0, 4))};
        });
        run_phases_checked(p, tolerances[seed % 10]);
        if (HasFailure()) FAIL() << "seed " << seed << " eps " << tolerances[seed % 10];
    }
}

// Random real coordinates: many proper crossings, each crossing vertex cutting
// its two edges in the second loop.
TEST(PhasesFuzz, RandomCrossingPolygons) {
    for (uint64_t seed = 0; seed < 600; ++seed) {
        Inputs in(seed);
        const Polygons p = in.polygons(in.integer(1, 5), 12, [&] {
            return Point{in.uniform(-10, 10), in.uniform(-10, 10)};
        });
        run_phases_checked(p, 1e-9);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
}

}  // namespace
}  // namespace polyweave
