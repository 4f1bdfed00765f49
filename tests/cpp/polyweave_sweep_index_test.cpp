// The indexed splitting and crossing sweeps against the plain walks they replace:
// the same graph after every sweep (vertex list, edge list order, adjacency arrays,
// windings, lineage), the same crossing vertices in the same order, the same split
// counts and loop outcomes, on seeded random and near-degenerate inputs. The plain
// walks below are the literal algorithms: every active edge tested, in list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "polyweave/crossings.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/splitting.hpp"
#include "polyweave/sweep_index.hpp"
#include "polyweave_graph_text.hpp"
#include "polyweave_inputs.hpp"
#include "polyweave_split_loop_reference.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;

// ---------------------------------------------------------------------------
// The plain walks (the plain vertex-on-edge sweep is the literal loop's own)

Vertex* plain_find_crossings(Context& ctx, Vertex* first, int64_t* tests = nullptr) {
    Vertex* crossings = nullptr;
    Vertex** tail = &crossings;
    SweepList sweep;
    for (Vertex* v = first; v; v = v->next) {
        for (Edge* e : v->edges) {
            if (e->low == v) {
                sweep.push_back(e);
            } else if (e->high == v) {
                sweep.unlink(e);
                for (const Edge* f = sweep.head(); f; f = f->sweep_next) {
                    if (tests) ++*tests;
                    double x, y;
                    if (!edges_cross(e, f, ctx.eps, x, y)) continue;
                    Vertex* c = ctx.vertex_new(x, y);
                    *tail = c;
                    tail = &c->next;
                }
            }
        }
    }
    return crossings;
}

using graph_text::bits;
using graph_text::snapshot;

std::string chain(const Vertex* first) {
    std::ostringstream out;
    for (const Vertex* v = first; v; v = v->next)
        out << bits(v->x) << "," << bits(v->y) << (v->edges.empty() ? "" : " with edges") << "\n";
    return out.str();
}

// ---------------------------------------------------------------------------
// Running both

struct Coverage {
    int64_t sweeps = 0;
    int64_t indexed = 0;  // splitting sweeps that ran on the index to the end
    int64_t crossing_sweeps = 0;
    int64_t crossing_indexed = 0;
    int64_t crossing_tests = 0;  // made by the indexed crossing sweeps
    int64_t crossing_repeats = 0;  // leaving edges whose tests were known to fail
    int64_t plain_crossing_tests = 0;
    int64_t tests = 0;  // tests made by the indexed sweeps
    int64_t plain_tests = 0;  // tests the plain walks make, counted apart
    int64_t splits = 0;
    int64_t crossings = 0;
    int64_t hub_entries = 0;  // filed at hubs by the indexed splitting sweeps
    int64_t arc_entries = 0;
    int64_t crossing_hub_entries = 0;
    int64_t whole = 0;  // left out of the splitting grid, known never to be cut
    int64_t edges_swept = 0;  // edges at the start of each splitting sweep
};

// Number of vertex-on-edge tests the plain split sweep makes: the sum over
// vertices of the active edges. Counted on a copy of the run, so cheaply: the
// indexed sweep's own tests are what matter, this only scales them.
int64_t count_active(const Vertex* first) {
    int64_t n = 0, active = 0;
    for (const Vertex* v = first; v; v = v->next) {
        n += active;
        for (const Edge* e : v->edges) {
            if (e->low == v)
                ++active;
            else if (e->high == v)
                --active;
        }
    }
    return n;
}

// The vertex-on-edge loop, both ways, compared after every sweep.
struct Pair {
    Context& fast;
    Context& slow;
    Coverage& cov;
};

int64_t split_both(Pair& p, SplitBudget& fast_budget, SplitBudget& slow_budget) {
    SweepTrace trace;
    trace.always_index = true;
    p.cov.plain_tests += count_active(p.fast.vertices);
    for (const Edge* e = p.fast.edge_list.head(); e; e = e->next) ++p.cov.edges_swept;
    const int64_t a = split_at_vertices(p.fast, p.fast.vertices, &fast_budget, &trace);
    const int64_t b = literal::split_sweep(p.slow, p.slow.vertices, &slow_budget);
    ++p.cov.sweeps;
    p.cov.indexed += trace.indexed;
    p.cov.tests += trace.tests;
    p.cov.hub_entries += trace.hub_entries;
    p.cov.arc_entries += trace.arc_entries;
    p.cov.whole += trace.whole;
    p.cov.splits += a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(fast_budget.recuts, slow_budget.recuts);
    EXPECT_EQ(fast_budget.recuts_left, slow_budget.recuts_left);
    EXPECT_EQ(fast_budget.exhausted, slow_budget.exhausted);
    return b;
}

void swap_sort_reorient(Context& ctx) {
    swap_axes(ctx.vertices);
    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
    reorient_edges(ctx.edge_list.head(), ctx.eps);
}

// Mirrors run_vertex_on_edge_loop step by step.
SplitLoopOutcome loop_both(Pair& p) {
    SplitLoopOutcome out;
    int64_t n = 0;
    for (const Vertex* v = p.slow.vertices; v; v = v->next) ++n;
    const int64_t cap = 64 + n;
    SplitBudget fb, sb;
    fb.recuts_left = sb.recuts_left = kRecutsPerIteration * cap;
    while (out.iterations < cap) {
        int64_t cuts = 0;
        for (int half = 0; half < 2; ++half) {
            cuts += split_both(p, fb, sb);
            EXPECT_EQ(snapshot(p.fast), snapshot(p.slow)) << "after a sweep";
            if (::testing::Test::HasFailure()) return out;
            swap_sort_reorient(p.fast);
            swap_sort_reorient(p.slow);
        }
        ++out.iterations;
        out.splits += cuts;
        out.recuts = sb.recuts;
        if (sb.exhausted) break;
        if (cuts == 0) return out;
    }
    out.capped = true;
    return out;
}

void expect_same_outcome(const SplitLoopOutcome& a, const SplitLoopOutcome& b) {
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.splits, b.splits);
    EXPECT_EQ(a.recuts, b.recuts);
    EXPECT_EQ(a.capped, b.capped);
}

// Reads the input three times: one context through the library's own loop, one
// through the indexed sweeps step by step, one through the plain walks.
void compare(const Polygons& polygons, double eps, Coverage& cov) {
    const int32_t count = static_cast<int32_t>(polygons.size());
    Context lib(eps, count), fast(eps, count), slow(eps, count);
    for (Context* ctx : {&lib, &fast, &slow}) {
        read_polygons(*ctx, polygons);
        ctx->vertices = sort_vertices(ctx->vertices, eps);
        merge_coincident(*ctx, ctx->vertices);
    }
    Pair p{fast, slow, cov};
    for (int loop = 0; loop < 2; ++loop) {
        const SplitLoopOutcome expected = loop_both(p);
        if (::testing::Test::HasFailure()) return;
        expect_same_outcome(run_vertex_on_edge_loop(lib), expected);
        EXPECT_EQ(snapshot(lib), snapshot(slow)) << "after splitting loop " << loop;
        if (loop == 1 || ::testing::Test::HasFailure()) return;

        SweepTrace trace;
        trace.always_index = true;
        Vertex* lib_c = find_crossings(lib, lib.vertices);
        Vertex* fast_c = find_crossings(fast, fast.vertices, &trace);
        Vertex* slow_c = plain_find_crossings(slow, slow.vertices, &cov.plain_crossing_tests);
        ++cov.crossing_sweeps;
        cov.crossing_indexed += trace.indexed;
        cov.crossing_tests += trace.tests;
        cov.crossing_repeats += trace.repeats;
        cov.crossing_hub_entries += trace.hub_entries;
        const std::string expected_chain = chain(slow_c);
        EXPECT_EQ(chain(fast_c), expected_chain) << "crossing vertices";
        EXPECT_EQ(chain(lib_c), expected_chain) << "crossing vertices";
        EXPECT_EQ(snapshot(fast), snapshot(slow)) << "after the crossing sweep";
        for (const Vertex* c = slow_c; c; c = c->next) ++cov.crossings;
        if (::testing::Test::HasFailure()) return;
        lib.vertices = merge_vertex_lists(lib.vertices, sort_vertices(lib_c, eps), eps);
        fast.vertices = merge_vertex_lists(fast.vertices, sort_vertices(fast_c, eps), eps);
        slow.vertices = merge_vertex_lists(slow.vertices, sort_vertices(slow_c, eps), eps);
    }
}

// ---------------------------------------------------------------------------
// Input families

using testing_inputs::Inputs;

// Each family checks that the index did the work: most sweeps ran on it, and it
// made far fewer tests than the plain walks.
void expect_indexed(const Coverage& cov, double min_share) {
    EXPECT_GE(cov.indexed, static_cast<int64_t>(min_share * static_cast<double>(cov.sweeps)));
    EXPECT_GE(cov.crossing_indexed,
              static_cast<int64_t>(min_share * static_cast<double>(cov.crossing_sweeps)));
}

// Many overlapping stars, many edges active at once: the case the index is for.
TEST(SweepIndex, StackedStars) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 60; ++seed) {
        Inputs in(seed);
        Polygons p;
        const int n = in.integer(2, 14);
        const double grid = seed % 3 == 0 ? 0.0 : (seed % 3 == 1 ? 0.001 : 1.0 / 1024);
        for (int i = 0; i < n; ++i)
            p.push_back(
                in.star(in.uniform(-1, 1), in.uniform(-1, 1), in.uniform(8, 10), in.integer(5, 9), grid));
        compare(p, seed % 5 == 0 ? 1e-6 : 1e-9, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.99);
    EXPECT_GT(cov.crossings, 1000);
    EXPECT_LT(cov.tests * 5, cov.plain_tests);
}

// Small integer grids: T-joins, shared sides, collinear pieces, exact axis
// classes, every vertex on some other edge.
TEST(SweepIndex, GridPolygons) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 1500; ++seed) {
        Inputs in(seed);
        const int size = in.integer(1, 6);
        const Polygons p = in.polygons(in.integer(1, 5), 9, [&] {
            return Point{double(in.integer(0, size)), double(in.integer(0, size))};
        });
        compare(p, 1e-9, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.9);
    EXPECT_GT(cov.splits, 1000);
}

// Axis-parallel rectangles with a few almost axis-parallel ones, and points on
// the long sides of others: the nearly parallel groups that meet a class.
TEST(SweepIndex, NearlyAxisParallel) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 400; ++seed) {
        Inputs in(seed);
        Polygons p;
        const int n = in.integer(2, 12);
        for (int i = 0; i < n; ++i) {
            const double x0 = in.integer(0, 20), y0 = in.integer(0, 20);
            const double w = in.integer(1, 10), h = in.integer(1, 10);
            const double tilt = in.chance(0.3) ? in.uniform(-1, 1) * std::pow(10.0, -in.integer(6, 16)) : 0;
            p.push_back({{x0, y0}, {x0 + w, y0 + tilt}, {x0 + w + tilt, y0 + h}, {x0, y0 + h}});
            if (in.chance(0.3)) {
                // A triangle with a vertex on the bottom side of the rectangle.
                const double t = in.uniform(0, 1);
                p.push_back(
                    {{x0 + t * w, y0 + t * tilt}, {x0 + t * w + 1, y0 - 2}, {x0 + t * w - 1, y0 - 1}});
            }
        }
        compare(p, seed % 4 == 0 ? 1e-6 : 1e-9, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.9);
}

// Collinear overlapping sides at all angles, vertices exactly or almost on
// other edges: pieces of one line, nearly parallel, active together.
TEST(SweepIndex, CollinearSides) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 600; ++seed) {
        Inputs in(seed);
        Polygons p;
        const double dx = in.uniform(-1, 1), dy = in.uniform(-1, 1);
        const int n = in.integer(2, 8);
        for (int i = 0; i < n; ++i) {
            // A triangle with one side along the line t (dx, dy) + small offset.
            const double off = in.chance(0.5) ? 0 : in.uniform(-1, 1) * 1e-10;
            const double t0 = in.uniform(-5, 5), t1 = t0 + in.uniform(0.5, 5);
            const double side = in.chance(0.5) ? 1 : -1;
            p.push_back({{t0 * dx - off * dy, t0 * dy + off * dx},
                         {t1 * dx - off * dy, t1 * dy + off * dx},
                         {(t0 + t1) / 2 * dx - side * dy, (t0 + t1) / 2 * dy + side * dx}});
        }
        compare(p, seed % 3 == 0 ? 1e-6 : 1e-9, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.9);
}

// Outlines given several times over and rows of rectangles on one line: many
// active edges between the same two vertices, which the crossing sweep tests as
// one, crossed by bars and stars so that each crossing is found for every copy.
TEST(SweepIndex, SharedStretchesManyTimesOver) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 120; ++seed) {
        Inputs in(seed);
        Polygons p;
        const double grid = seed % 2 ? 0.0 : 0.001;
        for (int i = in.integer(1, 4); i > 0; --i) {
            const std::vector<Point> star =
                in.star(in.uniform(-2, 2), in.uniform(-2, 2), in.uniform(3, 6), in.integer(5, 9), grid);
            for (int c = in.integer(1, 6); c > 0; --c) p.push_back(star);
        }
        for (int i = in.integer(2, 12); i > 0; --i) {
            const double x0 = in.integer(-8, 4), x1 = x0 + in.integer(1, 8),
                         h = in.chance(0.5) ? 2 : in.integer(1, 4);
            for (int c = in.integer(1, 3); c > 0; --c)
                p.push_back({{x0, -7}, {x1, -7}, {x1, -7 + h}, {x0, -7 + h}});
        }
        for (int i = in.integer(0, 3); i > 0; --i) {
            const double y = in.uniform(-8, 6), t = in.uniform(-0.3, 0.3);
            p.push_back({{-9, y}, {9, y + t}, {9, y + t + 0.5}, {-9, y + 0.5}});
        }
        compare(p, seed % 3 == 0 ? 1e-6 : 1e-9, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.9);
    EXPECT_GT(cov.crossings, 1000);
    // Copies that leave after one of theirs crossed nothing are not tested again.
    EXPECT_GT(cov.crossing_repeats, 1000);
    // Once cut, the copies' pieces reach from one vertex to the next but one or
    // two: most of them are left out of the grid.
    EXPECT_GT(cov.whole * 3, cov.edges_swept) << cov.whole << " of " << cov.edges_swept;
}

// Collinear sides on a line within 1e-8 of the vertical, eps about the x width
// of a side: the dead band orders the ends by y, so sides far apart along the line
// are active together, and rounding alone decides their determinant. Such a pair
// can pass the crossing test with boxes far apart; only the direction groups
// bring it to the test.
TEST(SweepIndex, FarApartCollinearSides) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 300; ++seed) {
        Inputs in(seed);
        const double tilt = in.uniform(-1, 1) * std::pow(10.0, -in.integer(8, 10));
        const double ux = std::sin(tilt), uy = -std::cos(tilt);
        const double ox = in.uniform(-10, 10), oy = in.uniform(-10, 10);
        Polygons p;
        const int n = in.integer(2, 8);
        for (int k = 0; k < n; ++k) {
            const double t0 = k + in.uniform(0, 0.1), t1 = k + in.uniform(0.7, 0.9);
            const double side = in.chance(0.5) ? 0.3 : -0.3;
            const double tm = (t0 + t1) / 2;
            p.push_back({{ox + t0 * ux, oy + t0 * uy},
                         {ox + t1 * ux, oy + t1 * uy},
                         {ox + tm * ux - side * uy, oy + tm * uy + side * ux}});
        }
        compare(p, in.uniform(0.2, 3) * std::fabs(tilt), cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.5);
}

// Long thin quadrilaterals side by side at tiny angles to one direction, all
// active together, as in a field of slivers: most pairs lie apart across their
// common direction, some cross at angles down to 1e-10 (some exactly parallel),
// and some lie along an axis or a diagonal next to nearly parallel ones. Only the
// direction windows bring the pairs that cross nearly parallel to the test, and
// they bring few others.
TEST(SweepIndex, NearlyParallelSlivers) {
    Coverage cov, axis;  // axis: slivers along an axis, whose boxes lie apart
    const double directions[] = {0.0, 3.14159265358979 / 4, 3.14159265358979 / 2, 0.3, -1.1, 2.0};
    for (uint64_t seed = 0; seed < 240; ++seed) {
        Inputs in(seed);
        const double phi = seed % 2 ? directions[seed / 2 % 6] : in.uniform(-3.2, 3.2);
        const bool exact = std::fabs(std::remainder(phi, 3.14159265358979 / 4)) < 1e-12;
        const double ux = exact ? std::round(std::cos(phi) * 1e6) / 1e6 : std::cos(phi);
        const double uy = exact ? std::round(std::sin(phi) * 1e6) / 1e6 : std::sin(phi);
        const double ox = in.uniform(-50, 50), oy = in.uniform(-50, 50);
        const double length = std::pow(10.0, in.uniform(-1, 2));
        const double pitch = length * std::pow(10.0, -in.integer(1, 4));
        auto at = [&](double along, double across) {
            return Point{ox + along * ux - across * uy, oy + along * uy + across * ux};
        };
        Polygons p;
        const int n = in.integer(2, 40);
        double across = 0;
        for (int k = 0; k < n; ++k) {
            // Every third sliver crosses its neighbour at a tiny angle.
            across += in.chance(0.3) ? pitch * 0.3 : pitch;
            const double t0 = in.uniform(0, 0.1) * length, t1 = length * in.uniform(0.9, 1.0);
            const double tilt = in.chance(0.2) ? 0 : in.uniform(-1, 1) * std::pow(10.0, -in.integer(6, 10));
            const double rise = tilt * (t1 - t0), width = pitch * in.uniform(0.3, 0.5);
            p.push_back({at(t0, across), at(t1, across + rise), at(t1, across + rise + width),
                         at(t0, across + width)});
        }
        const bool along_axis = seed % 2 && (phi == 0.0 || phi == directions[2]);
        compare(p, seed % 3 == 0 ? 1e-9 * length : 0.0, along_axis ? axis : cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.95);
    expect_indexed(axis, 0.95);
    EXPECT_GT(cov.crossings + axis.crossings, 500);
    EXPECT_LT(axis.crossing_tests * 5, axis.plain_crossing_tests);
}

// The margins of the direction windows on the nastiest pairs: nearly parallel,
// from crossing to collinear and far apart along their line, at large and small
// scales. For every pair that passes edges_cross while their keys lie within
// 2^-26 of each other (the pairs the windows are for), the window of the active
// edge is among those the leaving edge meets, both edges lie within the frame,
// and their extents across it are within the margin.
TEST(SweepIndex, ParallelMarginsHold) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<> unit(-1, 1);
    int passing = 0, boxes_apart = 0, along_apart = 0;
    for (int i = 0; i < 1500000; ++i) {
        Context ctx(i % 2 ? 0.0 : 1e-12, 1);
        const double scale = std::pow(2.0, static_cast<int>(unit(rng) * 300));
        const double phi = i % 5 == 0 ? std::round(unit(rng) * 4) * 3.14159265358979 / 4 : unit(rng) * 3.2;
        // Far apart along the line, only rounding lets a pair pass: on one line then.
        const bool far = i % 3 == 0;
        const double angle =
            i % 7 == 0 || far ? 0 : unit(rng) * std::pow(10.0, -8 - 8 * std::fabs(unit(rng)));
        const double offset = far ? 0 : scale * unit(rng) * std::pow(10.0, -10 - 8 * std::fabs(unit(rng)));
        auto make = [&](double p, double len, double turn, double off) {
            const double ux = std::cos(phi + turn), uy = std::sin(phi + turn);
            const double cx = scale * 0.3 - off * std::sin(phi), cy = scale * 0.7 + off * std::cos(phi);
            Vertex* lo = ctx.vertex_new(cx + p * ux, cy + p * uy);
            Vertex* hi = ctx.vertex_new(cx + (p + len) * ux, cy + (p + len) * uy);
            if (vertex_compare(hi, lo, ctx.eps) == -1) std::swap(lo, hi);
            return ctx.edge_new(lo, hi);
        };
        // Along the line: overlapping, or far apart.
        const double p1 = scale * unit(rng), l1 = scale * std::pow(10.0, 2 * unit(rng));
        const double p2 = far ? p1 + l1 * (1 + 0.5 * std::fabs(unit(rng))) : p1 + l1 * unit(rng);
        const double l2 = far ? l1 * std::pow(2.0, unit(rng)) : scale * std::pow(10.0, 2 * unit(rng));
        const Edge* e = make(p1, l1, 0, 0);
        const Edge* f = make(p2, l2, angle, offset);
        double x, y, ke, kf;
        if (!edges_cross(e, f, ctx.eps, x, y)) continue;
        bool covered = true;
        for (const Edge* g : {e, f})
            covered =
                covered && crossing_coordinates_covered(g->low) && crossing_coordinates_covered(g->high);
        const int ce = ParallelGroups::direction(e, ke), cf = ParallelGroups::direction(f, kf);
        if (!covered || ce < -1 || cf < -1 || (ce >= 0 && ce == cf)) continue;
        const uint32_t wf = cf >= 0 ? DirectionWindows::class_window(cf) : DirectionWindows::window_of(kf);
        uint32_t met[6];
        const int count =
            ce >= 0 ? DirectionWindows::windows_near_class(ce, met) : DirectionWindows::windows_near(ke, met);
        const bool near = std::min(std::fabs(ke - kf), 2 - std::fabs(ke - kf)) < 0x1p-26;
        if (ce == -1 && cf == -1 && !near) continue;
        ++passing;
        ASSERT_NE(std::find(met, met + count, wf), met + count) << "pair " << i;
        const ParallelFrame frame = DirectionWindows::frame(wf);
        Box se, sf, be, bf;
        ASSERT_TRUE(parallel_span(frame, e, se)) << "pair " << i;
        ASSERT_TRUE(parallel_span(frame, f, sf)) << "pair " << i;
        ASSERT_LE(parallel_gap(se, sf), kAlongMargin * parallel_along(se, sf)) << "pair " << i;
        crossing_reach(e, be);
        crossing_reach(f, bf);
        boxes_apart += !boxes_overlap(be, bf);
        along_apart += parallel_along(se, sf) > (se.xhi - se.xlo) + (sf.xhi - sf.xlo);
    }
    EXPECT_GT(passing, 10000);
    EXPECT_GT(boxes_apart, 20);
    EXPECT_GT(along_apart, 20);
}

// Degenerate sweep lists built by hand (the sweep takes the vertex list in the
// order given). Each vertex is (x, y); each edge joins two of them, low first.
struct HandList {
    std::vector<Point> points;
    std::vector<std::pair<int, int>> edges;
    std::vector<int> order;  // the vertex list
};

void build(Context& ctx, const HandList& h) {
    std::vector<Vertex*> v;
    for (const Point& p : h.points) v.push_back(ctx.vertex_new(p.x, p.y));
    for (auto [lo, hi] : h.edges) {
        Edge* e = ctx.edge_new(v[lo], v[hi]);
        e->windings.set(0, 1);
        ctx.edge_list.push_back(e);
        vertex_add_edge(v[lo], e);
        vertex_add_edge(v[hi], e);
    }
    for (size_t k = 0; k + 1 < h.order.size(); ++k) v[h.order[k]]->next = v[h.order[k + 1]];
    ctx.vertices = v[h.order[0]];
}

TEST(SweepIndex, DegenerateListsByHand) {
    const HandList cases[] = {
        // e = 1-0 joins at the first vertex 0, its high; cut at 2, it leaves there,
        // joins again at its low 1, after f = 3-5, and both meet 4: f is cut first.
        {{{0, 0}, {10, 0}, {5, 0}, {7, -1}, {7, 0}, {7, 1}}, {{1, 0}, {3, 5}}, {0, 3, 2, 1, 4, 5}},
        // e = 1-0 joins at 0 and again at 1 while still in the list, which cuts f =
        // 3-5 off the list: 4 on f does not cut it.
        {{{0, 0}, {10, 0}, {5, 3}, {7, -1}, {7, 0}, {7, 1}}, {{1, 0}, {3, 5}}, {0, 3, 1, 4, 5}},
    };
    for (const HandList& h : cases) {
        Context fast(1e-9, 1), slow(1e-9, 1);
        build(fast, h);
        build(slow, h);
        SweepTrace trace;
        trace.always_index = true;
        const int64_t cuts = literal::split_sweep(slow, slow.vertices, nullptr);
        EXPECT_EQ(split_at_vertices(fast, fast.vertices, nullptr, &trace), cuts);
        EXPECT_EQ(snapshot(fast), snapshot(slow));
        EXPECT_FALSE(trace.indexed);  // the sweep went on with the list
    }
}

// Nearly collinear edges far apart along their line, where rounding alone makes
// the crossing test pass with boxes far apart, strung so that each pair is active
// together (the sweep takes the list in the order given). Only the direction
// groups bring such a pair to the test.
TEST(SweepIndex, CollinearPairsFarApart) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<> unit(-1, 1);
    Context ctx(0.0, 1);
    Context plain(0.0, 1);
    std::vector<Vertex*> order, plain_order;
    int far = 0;
    for (int i = 0; i < 2000000 && far < 40; ++i) {
        const double phi = unit(rng) * 3.2, ux = std::cos(phi), uy = std::sin(phi);
        const double ox = unit(rng) * 10, oy = unit(rng) * 10;
        const double t[4] = {unit(rng) * 10, 0, unit(rng) * 10, 0};
        double pts[4][2];
        for (int k = 0; k < 4; k += 2) {
            const double t1 = t[k] + std::fabs(unit(rng)) * 3 + 1e-3;
            for (int j = 0; j < 2; ++j) {
                pts[k + j][0] = ox + (j ? t1 : t[k]) * ux;
                pts[k + j][1] = oy + (j ? t1 : t[k]) * uy;
            }
        }
        Context probe(0.0, 1);
        Vertex* pv[4];
        for (int k = 0; k < 4; ++k) pv[k] = probe.vertex_new(pts[k][0], pts[k][1]);
        const Edge* e = probe.edge_new(pv[0], pv[1]);
        const Edge* f = probe.edge_new(pv[2], pv[3]);
        double x, y;
        Box be, bf;
        crossing_reach(e, be);
        crossing_reach(f, bf);
        if (!edges_cross(f, e, 0.0, x, y) || boxes_overlap(be, bf)) continue;
        ++far;
        // e joins, f joins, f leaves and meets e, e leaves.
        for (auto* c : {&ctx, &plain}) {
            Vertex* v[4];
            for (int k = 0; k < 4; ++k) v[k] = c->vertex_new(pts[k][0], pts[k][1]);
            for (int k = 0; k < 4; k += 2) {
                Edge* g = c->edge_new(v[k], v[k + 1]);
                c->edge_list.push_back(g);
                vertex_add_edge(v[k], g);
                vertex_add_edge(v[k + 1], g);
            }
            std::vector<Vertex*>& o = c == &ctx ? order : plain_order;
            for (int k : {0, 2, 3, 1}) o.push_back(v[k]);
        }
    }
    ASSERT_GE(far, 10);
    for (auto* o : {&order, &plain_order})
        for (size_t k = 0; k + 1 < o->size(); ++k) (*o)[k]->next = (*o)[k + 1];
    ctx.vertices = order[0];
    plain.vertices = plain_order[0];
    SweepTrace trace;
    trace.always_index = true;
    const std::string got = chain(find_crossings(ctx, ctx.vertices, &trace));
    const std::string expected = chain(plain_find_crossings(plain, plain.vertices));
    EXPECT_TRUE(trace.indexed);
    EXPECT_EQ(got, expected);
    EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), far);
}

// Points a few eps apart and eps large against the geometry: the order is not
// transitive, edges end before they start, the sweep lists degenerate.
TEST(SweepIndex, WithinAFewEps) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 800; ++seed) {
        Inputs in(seed);
        const double eps = seed % 3 == 0 ? in.uniform(0.005, 0.3) : 1e-6;
        const Polygons p = in.polygons(in.integer(1, 4), 7, [&] {
            const double jitter = in.chance(0.5) ? 3 * eps : 0;
            return Point{in.integer(0, 3) + in.uniform(-jitter, jitter),
                         in.integer(0, 3) + in.uniform(-jitter, jitter)};
        });
        compare(p, eps, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    EXPECT_GT(cov.indexed, 0);
    EXPECT_LT(cov.indexed, cov.sweeps);  // some sweep lists degenerated
}

// Hexagons with eps large against them: loops that run to their caps.
TEST(SweepIndex, EpsLargeAgainstTheGeometry) {
    const double tolerances[] = {0.005, 0.05, 0.1, 0.3};
    Coverage cov;
    for (uint64_t seed = 0; seed < 60; ++seed) {
        Inputs in(seed);
        Polygons p(3);
        for (std::vector<Point>& ring : p)
            for (int j = 0; j < 6; ++j) ring.push_back({in.uniform(0, 3), in.uniform(0, 3)});
        compare(p, tolerances[seed % 4], cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    EXPECT_GT(cov.indexed, 0);
}

// Coordinates across the whole double range and the values that defeat every
// comparison; eps of every kind.
TEST(SweepIndex, ExtremeValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {0.0,    -0.0,    1e-300,   -1e-300, 5e-324, 1e300,
                               -1e300, 1.7e308, -1.7e308, inf,     -inf,   nan};
    const double tolerances[] = {0.0, -0.0, -1e-9, -1.0, nan, inf, -inf, 1e300, 1.0, 2.5, 1e-160, 1e-9};
    Coverage cov;
    for (uint64_t seed = 0; seed < 1200; ++seed) {
        const double eps_kind = tolerances[seed % 12];
        if (std::isinf(eps_kind) && eps_kind < 0 && seed > 100) continue;  // loops to the caps
        Inputs in(seed);
        const double scale = std::pow(10.0, in.integer(-300, 300));
        const bool wild = seed % 2 == 0;
        const Polygons p = in.polygons(in.integer(1, 3), 6, [&] {
            auto coordinate = [&] {
                if (wild && in.chance(0.15)) return specials[in.integer(0, 11)];
                return in.integer(-3, 3) * scale;
            };
            const double x = coordinate();
            return Point{x, coordinate()};
        });
        compare(p, seed % 12 == 11 ? 1e-9 * scale : eps_kind, cov);
        if (HasFailure()) FAIL() << "seed " << seed << " eps " << eps_kind;
    }
    EXPECT_GT(cov.indexed, 0);
    EXPECT_GT(cov.crossing_indexed, 0);
    EXPECT_LT(cov.crossing_indexed, cov.crossing_sweeps);
}

// Random real coordinates, and the same snapped to coarse grids: many proper
// crossings, nearly parallel pairs from the snapping.
TEST(SweepIndex, RandomCrossingPolygons) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 800; ++seed) {
        Inputs in(seed);
        const double grid = seed % 2 ? 0 : std::pow(2.0, -in.integer(0, 10));
        const Polygons p = in.polygons(in.integer(1, 6), 14, [&] {
            Point q{in.uniform(-10, 10), in.uniform(-10, 10)};
            if (grid > 0) q = Point{std::round(q.x / grid) * grid, std::round(q.y / grid) * grid};
            return q;
        });
        compare(p, seed % 7 == 0 ? 0.0 : 1e-9, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.95);
}

// Thin triangles sharing one vertex, the hub, their far sides overlapping their
// neighbours: the long edges are filed by their direction from the hub, their
// pieces by the arcs they span from it, and the crossing sweep leaves out the
// pairs that start there. The fans open any way round (the hub first or last in
// either order, across the seam of the pseudo-angle), narrow or wide, with
// vertices of other polygons on the long edges, near the hub and within eps of
// it, and several fans in one input, more than the sweeps keep hubs for.
TEST(SweepIndex, FansOfThinTriangles) {
    Coverage cov;
    for (uint64_t seed = 0; seed < 24; ++seed) {
        Inputs in(seed);
        Polygons p;
        const int fans = seed % 4 == 3 ? in.integer(2, 5) : 1;
        const double eps = fans > 1 ? 1e-9 : seed % 3 == 0 ? 1e-3 : seed % 3 == 1 ? 1e-6 : 1e-9;
        for (int f = 0; f < fans; ++f) {
            const Point hub = f == 0 ? Point{0, 0} : Point{in.uniform(-60, 60), in.uniform(-60, 60)};
            const int n = fans > 1 ? 33 : in.integer(34, 48);
            const double start = seed % 5 == 0 ? -0.05 : in.uniform(0, 6.3);
            const double span = seed % 2 ? 0.2 : in.uniform(0.5, 5.5);
            const double r = in.uniform(1, fans > 1 ? 30 : 100);
            auto along = [&](double a, double rr) {
                return Point{hub.x + rr * std::cos(a), hub.y + rr * std::sin(a)};
            };
            for (int k = 0; k < n; ++k) {
                const double a = start + span * k / n + in.uniform(0, span / (2 * n));
                const double w = span / n * in.uniform(1.5, 5);
                const double rr = r * in.uniform(0.9, 1.1);
                const Point tip = along(a, rr);
                p.push_back({hub, tip, along(a + w, rr)});
                // Small triangles with a corner on the long side, as rounded, or
                // off it by less than eps (which cuts the pieces the first one
                // leaves), or near the hub.
                if (in.chance(0.2)) {
                    const double dx = tip.x - hub.x, dy = tip.y - hub.y;
                    const double off = eps * in.uniform(-0.9, 0.9) / std::hypot(dx, dy);
                    for (int corner = 0; corner < 2; ++corner) {
                        const double t = in.uniform(0.05, 0.95);
                        const double o = corner ? off : 0.0;
                        const Point on{hub.x + t * dx - o * dy, hub.y + t * dy + o * dx};
                        p.push_back(
                            {on, Point{on.x + 0.01 * r, on.y - 0.02 * r}, Point{on.x + 0.02 * r, on.y}});
                    }
                }
                if (in.chance(0.03)) {
                    const Point near{hub.x + eps * in.uniform(-2, 2), hub.y + eps * in.uniform(-2, 2)};
                    p.push_back({near, along(a + 0.5 * w, rr), along(a + 0.6 * w, rr)});
                }
            }
        }
        compare(p, eps, cov);
        if (HasFailure()) FAIL() << "seed " << seed;
    }
    expect_indexed(cov, 0.9);
    EXPECT_GT(cov.hub_entries, 10000);
    EXPECT_GT(cov.arc_entries, 1000);
    EXPECT_GT(cov.crossing_hub_entries, 1000);
    EXPECT_GT(cov.crossings, 1000);
    EXPECT_LT(cov.tests * 2, cov.plain_tests);
}

// The windows of a DirectionGrid taken round the circle: every entry whose angle
// lies in the window, shifted by a whole turn or not, once; everything for a whole
// turn or a window that is not a number.
TEST(SweepIndex, DirectionWindowsRoundTheSeam) {
    Context ctx(1e-9, 1);
    const std::vector<double> angles = {0, 1e-12, 0.5, 1.99, 2, 3.5, 4 - 1e-12, 4};
    DirectionGrid grid(0, 4, angles.size());
    std::vector<Edge*> edges;
    for (size_t i = 0; i < angles.size(); ++i) {
        Edge* e = ctx.edge_new(ctx.vertex_new(0, 0), ctx.vertex_new(1, double(i)));
        e->in_sweep = true;
        edges.push_back(e);
        grid.insert(e, angles[i], uint32_t(i));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> windows = {{-0.1, 0.1}, {3.9, 4.1}, {1.9, 2.1}, {-1, 3.5},
                                                            {0, 4},      {nan, nan}, {4.5, 5},   {-3.6, -3.4},
                                                            {2, 2},      {5, 6.5}};
    for (const auto& w : windows) {
        std::vector<int> met(angles.size(), 0);
        grid.visit_between(w.first, w.second, [&](const ActiveGrid::Entry& entry) { ++met[entry.seq]; });
        for (size_t i = 0; i < angles.size(); ++i) {
            bool inside = !(w.second - w.first < 4);
            for (double turn : {-8.0, -4.0, 0.0, 4.0, 8.0})
                inside = inside || (w.first <= angles[i] + turn && angles[i] + turn <= w.second);
            EXPECT_EQ(met[i], inside ? 1 : 0)
                << "window " << w.first << ".." << w.second << ", angle " << angles[i];
        }
    }
}

// The grid's direction groups: an edge is grouped with its nearly parallel
// partners and with the exact class near its direction, and with nothing else.
TEST(SweepIndex, ParallelGroups) {
    Context ctx(1e-9, 1);
    auto edge = [&](double x0, double y0, double x1, double y1) {
        return ctx.edge_new(ctx.vertex_new(x0, y0), ctx.vertex_new(x1, y1));
    };
    const Edge* a = edge(0, 0, 1, 0.3);
    const Edge* b = edge(5, 5, 15, 8.0000000001);  // 1e-11 off a's direction
    const Edge* c = edge(0, 0, 1, 0.7);  // alone
    const Edge* h = edge(0, 0, 3, 0);  // horizontal class
    const Edge* nh = edge(0, 1, -4, 1 + 1e-12);  // nearly horizontal
    const Edge* v = edge(2, 0, 2, 5);  // vertical: no partner
    ParallelGroups groups;
    for (const Edge* e : {a, b, c, h, nh, v, a, b}) groups.offer(e);
    groups.build();
    ASSERT_EQ(groups.group_count(), 2);
    double ka, kb, kc, knh, k;
    ASSERT_EQ(ParallelGroups::direction(a, ka), -1);
    ASSERT_EQ(ParallelGroups::direction(b, kb), -1);
    ASSERT_EQ(ParallelGroups::direction(c, kc), -1);
    ASSERT_EQ(ParallelGroups::direction(nh, knh), -1);
    EXPECT_EQ(ParallelGroups::direction(h, k), 0);
    EXPECT_EQ(ParallelGroups::direction(v, k), 2);
    const int ab = groups.group_of(ka);
    EXPECT_NE(ab, ParallelGroups::kNoGroup);
    EXPECT_EQ(groups.group_of(kb), ab);
    EXPECT_EQ(groups.group_of(kc), ParallelGroups::kNoGroup);
    const int g = groups.group_of(knh);
    EXPECT_NE(g, ParallelGroups::kNoGroup);
    EXPECT_NE(g, ab);
    EXPECT_EQ(groups.classes_near_group(g), std::vector<int>{0});
    EXPECT_EQ(groups.groups_near_class(0), std::vector<int>{g});
    EXPECT_TRUE(groups.groups_near_class(2).empty());
    EXPECT_TRUE(groups.classes_near_group(ab).empty());
}

// Crossing margins on the nastiest well-conditioned pairs: long edges at
// shallow angles, crossing near their ends, at large and small scales. Every
// pair that crosses has overlapping grown boxes or shares a group.
TEST(SweepIndex, CrossingMarginsHold) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<> unit(-1, 1);
    int crossing = 0;
    for (int i = 0; i < 200000; ++i) {
        Context ctx(i % 2 ? 0.0 : 1e-9, 1);
        const double scale = std::pow(2.0, static_cast<int>(unit(rng) * 300));
        const double angle = std::pow(10.0, -9 * std::fabs(unit(rng)));
        const double len1 = scale * std::pow(10.0, 3 * unit(rng));
        const double len2 = scale * std::pow(10.0, 3 * unit(rng));
        const double cx = scale * unit(rng), cy = scale * unit(rng);
        // Where the lines cross, along each: anywhere, or within 1e-16 to 1e-6 of an
        // end, on either side of it.
        auto place = [&] {
            if (unit(rng) < 0) return unit(rng);
            return (unit(rng) < 0 ? -1 : 1) *
                   (1 + unit(rng) * std::pow(10.0, -6 - 10 * std::fabs(unit(rng))));
        };
        const double t1 = place(), t2 = place();
        auto make = [&](double phi, double len, double t) {
            const double ux = std::cos(phi), uy = std::sin(phi);
            Vertex* lo = ctx.vertex_new(cx - (1 + t) * len * ux, cy - (1 + t) * len * uy);
            Vertex* hi = ctx.vertex_new(cx + (1 - t) * len * ux, cy + (1 - t) * len * uy);
            return ctx.edge_new(lo, hi);
        };
        const double phi = unit(rng) * 3.2;
        const Edge* e = make(phi, len1, t1);
        const Edge* f = make(phi + angle, len2, t2);
        double x, y;
        if (!edges_cross(e, f, ctx.eps, x, y)) continue;
        bool covered = true;
        for (const Edge* g : {e, f})
            covered =
                covered && crossing_coordinates_covered(g->low) && crossing_coordinates_covered(g->high);
        if (!covered) continue;
        ++crossing;
        Box be, bf;
        ASSERT_EQ(crossing_reach(e, be), Reach::Bounded);
        ASSERT_EQ(crossing_reach(f, bf), Reach::Bounded);
        if (boxes_overlap(be, bf)) continue;
        ParallelGroups groups;
        groups.offer(e);
        groups.offer(f);
        groups.build();
        double ke, kf;
        ParallelGroups::direction(e, ke);
        ParallelGroups::direction(f, kf);
        ASSERT_NE(groups.group_of(ke), ParallelGroups::kNoGroup) << "pair " << i;
        ASSERT_EQ(groups.group_of(ke), groups.group_of(kf)) << "pair " << i;
    }
    EXPECT_GT(crossing, 1000);
}

// The vertex-on-edge margin on vertices placed at the very edge of passing: at
// distance just under eps from long and short edges at all scales. A vertex that
// passes lies in the grown box.
TEST(SweepIndex, OnEdgeMarginsHold) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<> unit(-1, 1);
    int passing = 0;
    for (int i = 0; i < 200000; ++i) {
        const double scale = std::pow(2.0, static_cast<int>(unit(rng) * 500));
        const double eps = scale * std::pow(10.0, -16 * std::fabs(unit(rng)));
        Context ctx(eps, 1);
        const double x0 = scale * unit(rng), y0 = scale * unit(rng);
        const double len = scale * std::pow(10.0, 2 * unit(rng));
        const double phi = unit(rng) * 3.2;
        Vertex* lo = ctx.vertex_new(x0, y0);
        Vertex* hi = ctx.vertex_new(x0 + len * std::cos(phi), y0 + len * std::sin(phi));
        const Edge* e = ctx.edge_new(lo, hi);
        // Along the edge just past an end or just inside, off the line by up to eps.
        const double t = i % 3 == 0 ? unit(rng) * 1e-12 : (i % 3 == 1 ? 1 + unit(rng) * 1e-12 : unit(rng));
        const double off = eps * unit(rng) * 1.0000001;
        const Vertex* v = ctx.vertex_new(x0 + t * (hi->x - x0) - off * std::sin(phi),
                                         y0 + t * (hi->y - y0) + off * std::cos(phi));
        if (!vertex_on_edge(v, e, eps)) continue;
        Box box;
        const Reach reach = on_edge_reach(e, eps, box);
        ASSERT_NE(reach, Reach::Never) << "vertex " << i;
        if (reach == Reach::Unbounded) continue;  // (eps*eps)*len2 overflows
        ++passing;
        ASSERT_TRUE(box_contains(box, v->x, v->y)) << "vertex " << i;
    }
    EXPECT_GT(passing, 10000);
}

// The levelled grid against a literal walk of its entries in insertion order:
// a query meets the live entries whose box holds the point, in that order, and
// stops where the visit says so; an overlap query meets each overlapping live
// entry once. The boxes mix many of height zero (which set a small bucket height)
// with long, huge, infinite and out-of-range ones, and the points lie
// on bucket boundaries of every level and on the boxes' own ends.
TEST(SweepIndex, LevelledGridAsTheLiteralWalk) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (uint64_t seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<> unit(0, 1);
        const double lo = seed % 2 ? -3.5 : 0, hi = lo + 100;
        const size_t max_buckets = seed < 4 ? 20001 : 333;
        ActiveGrid grid(lo, hi, 0.01, max_buckets, true);
        const double bucket = (hi - lo) / static_cast<double>(std::min<size_t>(10000, max_buckets));
        // A y on a boundary of level k, whose buckets are about kSpread^k times higher.
        auto boundary = [&](int k) {
            const double h = bucket * std::pow(static_cast<double>(ActiveGrid::kSpread), k);
            return lo + std::floor(unit(rng) * (hi - lo) / h) * h;
        };
        auto some_y = [&]() {
            const double r = unit(rng);
            if (r < 0.5) return boundary(static_cast<int>(unit(rng) * 5));
            return lo + unit(rng) * (hi - lo);
        };
        std::vector<Edge> edges(4000);
        std::vector<ActiveGrid::Entry> literal;
        uint32_t seq = 0;
        int64_t met = 0, stopped = 0;
        for (size_t step = 0; step < 40000 && !HasFatalFailure(); ++step) {
            const double r = unit(rng);
            if (r < 0.1 && seq < edges.size()) {
                Box b;
                b.xlo = unit(rng) * 10;
                b.xhi = b.xlo + unit(rng) * 5;
                const double kind = unit(rng);
                b.ylo = some_y();
                if (kind < 0.6)
                    b.yhi = b.ylo;
                else if (kind < 0.85)
                    b.yhi = b.ylo + unit(rng) * (kind < 0.7 ? 1 : 100);
                else if (kind < 0.9) {  // both ends on boundaries
                    b.yhi = boundary(static_cast<int>(unit(rng) * 5));
                    if (b.yhi < b.ylo) std::swap(b.ylo, b.yhi);
                } else if (kind < 0.95) {
                    b.ylo = kind < 0.92 ? -kInf : -1e300;
                    b.yhi = kind < 0.93 ? kInf : 1e300;
                } else {
                    b.ylo = lo - 50;
                    b.yhi = hi + unit(rng) * 50;
                }
                Edge* e = &edges[seq];
                e->in_sweep = true;
                grid.insert(e, b, seq);
                literal.push_back(ActiveGrid::Entry{e, b, seq, 0});
                ++seq;
            } else if (r < 0.15 && seq > 0) {
                edges[static_cast<size_t>(unit(rng) * seq)].in_sweep = false;
            } else if (r < 0.9) {
                double x = unit(rng) * 15, y = some_y();
                if (unit(rng) < 0.3 && seq > 0) {  // on the ends of a box
                    const Box& b = literal[static_cast<size_t>(unit(rng) * seq)].box;
                    x = unit(rng) < 0.5 ? b.xlo : b.xhi;
                    if (std::isfinite(b.ylo) && std::isfinite(b.yhi)) y = unit(rng) < 0.5 ? b.ylo : b.yhi;
                }
                std::vector<uint32_t> expected, got;
                for (const ActiveGrid::Entry& entry : literal)
                    if (entry.edge->in_sweep && box_contains(entry.box, x, y)) expected.push_back(entry.seq);
                // Stop after a few visits now and then.
                const size_t stop_after = unit(rng) < 0.2 ? static_cast<size_t>(unit(rng) * 4) : SIZE_MAX;
                const bool went = grid.visit_containing(x, y, [&](const ActiveGrid::Entry& entry) {
                    got.push_back(entry.seq);
                    return got.size() <= stop_after;
                });
                const bool stops = expected.size() > stop_after;
                if (stops) expected.resize(stop_after + 1);
                ASSERT_EQ(went, !stops) << "at " << bits(x) << ", " << bits(y);
                ASSERT_EQ(got, expected) << "at " << bits(x) << ", " << bits(y);
                met += static_cast<int64_t>(got.size());
                stopped += stops;
            } else {
                Box q;
                q.xlo = unit(rng) * 10;
                q.xhi = q.xlo + unit(rng) * 5;
                q.ylo = some_y();
                q.yhi = q.ylo + (unit(rng) < 0.5 ? 0 : unit(rng) * 30);
                std::vector<uint32_t> expected, got;
                for (const ActiveGrid::Entry& entry : literal)
                    if (entry.edge->in_sweep && boxes_overlap(q, entry.box)) expected.push_back(entry.seq);
                grid.visit_overlapping(q, [&](const ActiveGrid::Entry& entry) { got.push_back(entry.seq); });
                std::sort(got.begin(), got.end());
                ASSERT_EQ(got, expected);
            }
        }
        EXPECT_TRUE(grid.coarse());
        EXPECT_GT(met, 10000);
        EXPECT_GT(stopped, 100);
    }
}

}  // namespace
}  // namespace polyweave
