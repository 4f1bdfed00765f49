// The vertex-on-edge loop against the literal loop it replaces: after each of the
// two loops of the planar graph (before and after the crossings are merged in),
// the same outcome and the same graph, down to the vertex list order, the bits of
// every coordinate, the edge list order with ends, windings and lineage, and the
// order of every vertex's edge array. The inputs include loops that settle, loops
// left at the cycle cap and loops that run out of re-cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "polyweave/crossings.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/splitting.hpp"
#include "polyweave_graph_text.hpp"
#include "polyweave_inputs.hpp"
#include "polyweave_split_loop_reference.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;
using testing_inputs::Inputs;

using graph_text::snapshot;

std::string outcome(const SplitLoopOutcome& o) {
    std::ostringstream out;
    out << o.iterations << " cycles, " << o.splits << " splits, " << o.recuts << " re-cuts"
        << (o.capped ? ", capped" : "");
    return out.str();
}

struct Coverage {
    int64_t loops = 0;
    int64_t capped = 0;
    int64_t exhausted = 0;  // capped by the re-cut budget
    SplitLoopTrace trace;
};

// Both loops of the planar graph, the library's and the literal one, each on its
// own copy of the input; the crossing sweep and the merge between them are the
// library's on both. The library's loops are run as the planar graph runs them,
// handing on the orders by value that their sorts found.
void compare(const Polygons& polygons, double eps, Coverage& cov, const std::string& what) {
    SCOPED_TRACE(what);
    const int32_t count = static_cast<int32_t>(polygons.size());
    Context fast(eps, count), slow(eps, count);
    KnownOrders orders;
    for (Context* ctx : {&fast, &slow}) {
        read_polygons(*ctx, polygons);
        ctx->vertices = ctx == &fast
                            ? sort_vertices(ctx->vertices, eps, &orders.by_axis[0], &orders.by_axis[1])
                            : sort_vertices(ctx->vertices, eps);
        merge_coincident(*ctx, ctx->vertices);
    }
    for (int loop = 0; loop < 2; ++loop) {
        int64_t vertices = 0;
        for (const Vertex* v = slow.vertices; v; v = v->next) ++vertices;
        const SplitLoopOutcome expected = literal::split_loop(slow);
        const SplitLoopOutcome got = run_vertex_on_edge_loop(fast, &cov.trace, &orders);
        ASSERT_EQ(outcome(got), outcome(expected)) << "loop " << loop;
        ASSERT_EQ(snapshot(fast), snapshot(slow)) << "after loop " << loop;
        ++cov.loops;
        cov.capped += expected.capped;
        cov.exhausted += expected.recuts == kRecutsPerIteration * (64 + vertices);
        if (loop == 1 || expected.capped) return;
        for (Context* ctx : {&fast, &slow}) {
            Vertex* crossings = sort_vertices(find_crossings(*ctx, ctx->vertices), eps);
            if (ctx == &fast)
                for (Vertex* c = crossings; c; c = c->next) orders.added.push_back(c);
            ctx->vertices = merge_vertex_lists(ctx->vertices, crossings, eps);
        }
    }
}

// Copies of one square with every corner moved by up to `jitter`: on eps about
// the jitter, corners within eps of each other's sides cut them back and forth.
Polygons jittered_squares(Inputs& in, int count, double jitter) {
    Polygons out;
    for (int k = 0; k < count; ++k) {
        std::vector<Point> ring;
        for (const Point& c : {Point{0, 0}, Point{1, 0}, Point{1, 1}, Point{0, 1}})
            ring.push_back(Point{c.x + in.uniform(-jitter, jitter), c.y + in.uniform(-jitter, jitter)});
        out.push_back(ring);
    }
    return out;
}

// Thin triangles sharing one vertex, their far sides 2e-4 radians apart and 2e-4
// to 6e-4 wide, so that neighbours overlap.
Polygons fan(Inputs& in, int count) {
    Polygons out;
    for (int k = 0; k < count; ++k) {
        const double a = 2e-4 * k + in.uniform(0, 1e-4);
        const double w = in.uniform(2e-4, 6e-4);
        const double r = in.uniform(90, 110);
        out.push_back(
            {{0, 0}, {r * std::cos(a), r * std::sin(a)}, {r * std::cos(a + w), r * std::sin(a + w)}});
    }
    return out;
}

TEST(SplitLoop, JitteredSquaresAsTheLiteralLoop) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 24; ++seed) {
        Inputs in(seed);
        const int count = in.integer(2, 30);
        const double eps = seed % 3 == 0 ? 1e-6 : 1e-3;
        compare(jittered_squares(in, count, 1e-3), eps, cov,
                "jittered squares, seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(cov.capped, 0);
    EXPECT_GT(cov.exhausted, 0);
    EXPECT_GT(cov.trace.vouched, cov.trace.sweeps / 2);
    EXPECT_GT(cov.trace.remembered_sorts, cov.trace.sweeps / 2);
    EXPECT_GT(cov.trace.driven, cov.trace.sweeps / 2);
}

TEST(SplitLoop, FansAsTheLiteralLoop) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 8; ++seed) {
        Inputs in(seed);
        compare(fan(in, in.integer(20, 120)), seed % 2 ? 1e-3 : 1e-6, cov,
                "fan, seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(cov.trace.vouched, 0);
    EXPECT_GT(cov.trace.seeded, 0);
}

// Bars of a routing mesh, each running a little past the crossings: the second
// loop's first sweep cuts nearly every edge at the crossings, so the sweep after
// next in that order has little that the first can vouch for and sweeps the whole
// list, while the one after it is vouched for again.
TEST(SplitLoop, MeshesAsTheLiteralLoop) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 6; ++seed) {
        Inputs in(seed);
        const int nx = in.integer(2, 9);
        const int ny = in.integer(2, 9);
        Polygons bars;
        auto rectangle = [&](double x0, double y0, double x1, double y1) {
            bars.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        };
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const double half = in.uniform(0.5, 1.0);
                rectangle(10.0 * i - 1, 10.0 * j - half, 10.0 * (i + 1) + 1, 10.0 * j + half);
            }
        for (int i = 0; i <= nx; ++i)
            for (int j = 0; j < ny; ++j) {
                const double half = in.uniform(0.5, 1.0);
                rectangle(10.0 * i - half, 10.0 * j - 1, 10.0 * i + half, 10.0 * (j + 1) + 1);
            }
        compare(bars, seed % 2 ? 1e-9 : 1e-3, cov, "mesh, seed " + std::to_string(seed));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(cov.trace.vouched, 0);
}

// Rectangles on one base line, as long as many of their neighbours are apart:
// a corner on the line is cut into hundreds of edges, and with the rectangles
// closer than eps to each other their corners cut the same outlines back and
// forth there (re-cuts at vertices with long arrays).
TEST(SplitLoop, RowsOnOneLineAsTheLiteralLoop) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 8 && !HasFatalFailure(); ++seed) {
        Inputs in(seed);
        const double step = seed % 2 ? 1.0 : 4e-4;
        Polygons rows;
        const int count = seed % 2 ? in.integer(30, 90) : in.integer(8, 14);
        for (int k = 0; k < count; ++k) {
            const double x0 = step * k;
            const double x1 = x0 + in.uniform(20, 60) * step;
            const double h = seed % 4 < 2 ? 5 : in.uniform(1, 10);
            rows.push_back({{x0, 0}, {x1, 0}, {x1, h}, {x0, h}});
        }
        compare(rows, 1e-3, cov, "rows, seed " + std::to_string(seed));
    }
    EXPECT_GT(cov.capped, 0);
    // Cut at every crossing, the sides of different heights leave pieces of height
    // zero that set a small bucket height, and longer pieces among them.
    EXPECT_GT(cov.trace.coarse, 0);
}

// Stars whose points cross many others: the crossings merged into the second
// loop cut most edges in its first sweeps, and the sweeps after only confirm
// that nothing else is cut, some of them on pieces those sweeps made.
TEST(SplitLoop, CrossingStarsAsTheLiteralLoop) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 6 && !HasFatalFailure(); ++seed) {
        Inputs in(seed);
        Polygons stars;
        const int count = in.integer(10, 40);
        for (int k = 0; k < count; ++k) {
            const double cx = in.uniform(0, 100), cy = in.uniform(0, 100);
            const int points = in.integer(3, 9);
            std::vector<Point> ring;
            for (int p = 0; p < 2 * points; ++p) {
                const double a = M_PI * p / points;
                const double r = p % 2 ? in.uniform(2, 6) : in.uniform(10, 30);
                ring.push_back(Point{cx + r * std::cos(a), cy + r * std::sin(a)});
            }
            stars.push_back(ring);
        }
        compare(stars, seed % 2 ? 1e-9 : 1e-3, cov, "stars, seed " + std::to_string(seed));
    }
    EXPECT_GT(cov.trace.vouched, 0);
}

// Regular polygons of many vertices that cross at a few points, off any grid:
// every sort after the first finds its order from those found before, the
// second loop's by placing the crossings in them. Copies shifted by less than eps
// put vertices of different outlines within eps, where the orders have ties or
// runs of several vertices.
TEST(SplitLoop, CirclesAsTheLiteralLoop) {
    Coverage cov;
    const auto circle = [](double cx, double cy, double r, int n, double turn) {
        std::vector<Point> ring;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * (k + turn) / n;
            ring.push_back(Point{cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return ring;
    };
    compare({circle(0, 0, 400, 3000, 0), circle(250, 60, 400, 3000, 0)}, 1e-9, cov, "two circles");
    // The first loop takes both orders from the first sort; the second extends both.
    EXPECT_EQ(cov.trace.known_orders, 4);
    EXPECT_EQ(cov.trace.extended_orders, 2);
    compare({circle(0, 0, 4, 2000, 0), circle(3, 1, 4, 2000, 0.5), circle(1, 3, 3, 1600, 0.25)}, 1e-9, cov,
            "three circles");
    for (const double shift : {0.0, 2e-4, 7e-4}) {
        compare({circle(0, 0, 4, 300, 0), circle(shift, shift, 4, 300, 0), circle(2, 1, 3, 200, 0)}, 1e-3,
                cov, "shifted copies, " + std::to_string(shift));
    }
    EXPECT_GT(cov.trace.extended_orders, 2);
    EXPECT_GT(cov.trace.carried, 0);
    // A zigzag whose lower corners rise by 0.35 eps from one to the next: in x no
    // two vertices are near, in y they chain, so every y-major sort merges.
    std::vector<Point> zigzag;
    for (int j = 0; j < 40; ++j) {
        zigzag.push_back(Point{2.0 * j, 0.35e-3 * j});
        zigzag.push_back(Point{2.0 * j + 1, 5 + 0.35e-3 * j});
    }
    zigzag.push_back(Point{80, -5});
    const int64_t before = cov.trace.known_orders;
    compare({zigzag, circle(200, 0, 3, 100, 0)}, 1e-3, cov, "zigzag");
    // Both in the first loop (the y-major one as merging), the x-major one in the second.
    EXPECT_EQ(cov.trace.known_orders - before, 3);
}

// The second loop takes the first loop's last sweeps as its own first ones, and
// sweeps at first only the edges that span a crossing along its orders. A
// crossing that lies within eps of a third edge cuts that edge too: the third
// edge spans the crossing in both orders, or in only one where it runs nearly
// along an axis. Lines through one point put every crossing on the other lines.
TEST(SplitLoop, CrossingsOnThirdEdgesAsTheLiteralLoop) {
    Coverage cov;
    // A square's bottom side passes 0.4 eps below where two triangles' sides cross.
    const double eps = 1e-3;
    compare({{{-100, 0}, {100, 0}, {100, 50}, {-100, 50}},
             {{-10, -10}, {10, 10.0008}, {-10, 10}},
             {{10, -10}, {-10, 10.0008}, {-11, -10}}},
            eps, cov, "crossing beside a long side");
    // Bars through one centre, each turned a little from the last: their sides
    // cross in a cloud of points, each within eps of several others' sides.
    for (uint64_t seed = 0; seed < 12 && !HasFatalFailure(); ++seed) {
        Inputs in(seed);
        Polygons bars;
        const int count = in.integer(3, 12);
        const double width = seed % 2 ? 2e-3 : 0.3;
        for (int k = 0; k < count; ++k) {
            const double a = M_PI * k / count + in.uniform(0, 1e-2);
            const double c = std::cos(a), s = std::sin(a), r = in.uniform(20, 40);
            const double wx = -s * width, wy = c * width;
            bars.push_back({{-r * c - wx, -r * s - wy},
                            {r * c - wx, r * s - wy},
                            {r * c + wx, r * s + wy},
                            {-r * c + wx, -r * s + wy}});
        }
        compare(bars, seed % 3 ? eps : 1e-9, cov, "bars through one centre, seed " + std::to_string(seed));
    }
    EXPECT_GT(cov.trace.carried, 6);
}

// Crossing vertices closer than eps cut each other's edges for ever (the cycle
// cap), and with eps large against the geometry the pieces multiply (the re-cut
// budget); small random polygons on coarse grids add every other near-degenerate
// order the tolerant sort can make.
TEST(SplitLoop, CapsAndRandomPolygonsAsTheLiteralLoop) {
    Coverage cov;
    compare({{{2.7, 2.6}, {2.6, 2.3}, {1.6, 1.1}}, {{1.3, 2.6}, {0.6, 2.7}, {2.7, 1.2}}}, 0.3, cov,
            "cycling");
    compare({{{2.3, 0.7}, {2.1, 0.9}, {0.5, 1.1}}, {{1.4, 1.3}, {1.6, 0.1}, {1.8, 0}}}, 0.1, cov, "growing");
    EXPECT_EQ(cov.capped, 2);
    EXPECT_EQ(cov.exhausted, 1);
    for (uint64_t seed = 0; seed < 200 && !HasFatalFailure(); ++seed) {
        Inputs in(seed);
        double eps = 0;
        const Polygons polygons = in.on_coarse_grid(seed, eps);
        compare(polygons, eps, cov, "random, seed " + std::to_string(seed));
    }
    EXPECT_GT(cov.capped, 2);
    EXPECT_GT(cov.trace.vouched, 0);
    EXPECT_GT(cov.trace.unsteady, 0);
    EXPECT_GT(cov.trace.driven, 0);
}

// A sweep that cuts about as many edges as the list holds gives its marks up
// (see make_cut). The claim is that no later sweep would have read them: the
// loop run with every mark kept must vouch for, drive and seed the same sweeps,
// and leave the same graph.
TEST(SplitLoop, MarksGivenUpWouldNeverHaveBeenRead) {
    int64_t given_up = 0;
    auto run_both = [&](const Polygons& polygons, double eps, const std::string& what) {
        SCOPED_TRACE(what);
        const int32_t count = static_cast<int32_t>(polygons.size());
        Context kept(eps, count), given(eps, count);
        SplitLoopTrace kept_trace, given_trace;
        kept_trace.keep_marks = true;
        for (Context* ctx : {&kept, &given}) {
            read_polygons(*ctx, polygons);
            ctx->vertices = sort_vertices(ctx->vertices, eps);
            merge_coincident(*ctx, ctx->vertices);
        }
        EXPECT_EQ(outcome(run_vertex_on_edge_loop(given, &given_trace)),
                  outcome(run_vertex_on_edge_loop(kept, &kept_trace)));
        EXPECT_EQ(snapshot(given), snapshot(kept));
        EXPECT_EQ(given_trace.vouched, kept_trace.vouched);
        EXPECT_EQ(given_trace.driven, kept_trace.driven);
        EXPECT_EQ(given_trace.seeded, kept_trace.seeded);
        EXPECT_EQ(given_trace.unsteady, kept_trace.unsteady);
        EXPECT_EQ(kept_trace.given_up, 0);
        given_up += given_trace.given_up;
    };
    for (uint64_t seed = 0; seed < 12 && !HasFailure(); ++seed) {
        Inputs in(seed);
        run_both(jittered_squares(in, in.integer(2, 30), 1e-3), seed % 3 == 0 ? 1e-6 : 1e-3,
                 "jittered squares, seed " + std::to_string(seed));
        run_both(fan(in, in.integer(50, 300)), 1e-3, "fan, seed " + std::to_string(seed));
        Polygons rows;
        const int n = in.integer(20, 120);
        for (int k = 0; k < n; ++k) {
            const double x1 = k + in.uniform(5, 60), h = seed % 2 ? 5 : in.uniform(1, 10);
            rows.push_back({{double(k), 0}, {x1, 0}, {x1, h}, {double(k), h}});
        }
        run_both(rows, 1e-3, "rows, seed " + std::to_string(seed));
        double eps = 0;
        run_both(in.on_coarse_grid(seed, eps), eps, "random, seed " + std::to_string(seed));
    }
    EXPECT_GT(given_up, 12);
}

}  // namespace
}  // namespace polyweave
