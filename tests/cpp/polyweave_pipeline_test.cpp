// The whole pipeline from plain coordinate lists to result rings, with a C++ region
// oracle: exact sequences for the small shapes, the touching and nesting cases,
// the open branches (a hole bridged from where it touches, a region whose
// boundary cannot close), and a seeded fuzz run over random and near-degenerate
// inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;
using Pt = std::pair<double, double>;
using Seq = std::vector<Pt>;
using Depths = std::vector<int>;
using Operation = std::function<int(const Depths&)>;

class FunctionOracle : public RegionOracle {
public:
    FunctionOracle(int32_t polygons, Operation f) : polygons_(polygons), f_(std::move(f)) {}

    int inside(const std::vector<DepthEntry>& depths) override {
        Depths dense(polygons_, 0);
        for (const DepthEntry& d : depths) dense[d.polygon] = d.depth;
        calls.push_back(dense);
        return f_(dense);
    }

    std::vector<Depths> calls;

private:
    int32_t polygons_;
    Operation f_;
};

int any_of(const Depths& d) {
    return std::any_of(d.begin(), d.end(), [](int x) { return x > 0; });
}
int all_of(const Depths& d) {
    return std::all_of(d.begin(), d.end(), [](int x) { return x > 0; });
}
int odd(const Depths& d) {
    int s = 0;
    for (int x : d) s += x;
    return s % 2;
}
int first_only(const Depths& d) {
    return d[0] > 0 && std::none_of(d.begin() + 1, d.end(), [](int x) { return x > 0; });
}
int majority(const Depths& d) {
    int n = 0;
    for (int x : d) n += x > 0;
    return 2 * n > int(d.size());
}

struct Outcome_ {
    Outcome outcome;
    std::vector<Seq> polygons;
    std::vector<Depths> calls;
    size_t vertex_records = 0;
    std::vector<AbandonedAttempt> abandoned;
    double eps = 0;  // of the attempt that gave the outcome
    int64_t unclosed_multi_wound = 0;
};

Outcome_ clip(const Polygons& polygons, const Operation& op, double eps = 1e-9) {
    Context ctx(eps, int32_t(polygons.size()));
    read_polygons(ctx, polygons);
    FunctionOracle oracle(int32_t(polygons.size()), op);
    PipelineResult r = run_pipeline(ctx, oracle);
    Outcome_ out;
    out.outcome = r.outcome;
    out.calls = oracle.calls;
    out.abandoned = r.abandoned;
    out.eps = ctx.eps;
    out.unclosed_multi_wound = ctx.unclosed_multi_wound;
    for (const Vertex* v = ctx.vertices; v; v = v->next) ++out.vertex_records;
    for (const Ring* ring = r.top_level; ring; ring = ring->next) {
        Seq s;
        // A ring is a chain through ring_next; more links than vertex records
        // would mean a cycle.
        for (const Vertex* v = ring->first; v && s.size() <= out.vertex_records; v = v->ring_next)
            s.emplace_back(v->x, v->y);
        out.polygons.push_back(s);
    }
    return out;
}

double shoelace(const Seq& s) {
    double a = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        const Pt& p = s[i];
        const Pt& q = s[(i + 1) % s.size()];
        a += p.first * q.second - q.first * p.second;
    }
    return a * 0.5;
}

double total_area(const std::vector<Seq>& polygons) {
    double a = 0.0;
    for (const Seq& s : polygons) a += shoelace(s);
    return a;
}

// Rotates a closed sequence to start right after the first occurrence of p.
Seq after(const Seq& s, Pt p) {
    auto it = std::find(s.begin(), s.end(), p);
    if (it == s.end()) return {};
    Seq out(it + 1, s.end());
    out.insert(out.end(), s.begin(), it + 1);
    return out;
}

std::vector<Point> box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<Point> reversed(std::vector<Point> p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// ---------------------------------------------------------------- exits

TEST(Pipeline, NothingReadOrNothingSelectedIsEmpty) {
    Outcome_ none = clip({{{0, 0}, {1, 0}}}, any_of);
    EXPECT_EQ(none.outcome, Outcome::Empty);
    EXPECT_TRUE(none.calls.empty());
    Outcome_ unselected = clip({box(0, 0, 1, 1)}, [](const Depths&) { return 0; });
    EXPECT_EQ(unselected.outcome, Outcome::Empty);
    EXPECT_EQ(unselected.calls, (std::vector<Depths>{{1}}));
}

TEST(Pipeline, OracleFailureStopsAtTheFirstQuestion) {
    Outcome_ r = clip({box(0, 0, 1, 1), box(2, 0, 3, 1)}, [](const Depths&) { return -1; });
    EXPECT_EQ(r.outcome, Outcome::OracleFailed);
    EXPECT_EQ(r.calls.size(), 1u);
}

// ---------------------------------------------------------------- exact shapes

TEST(Pipeline, SquareEitherOrientationIsOneCounterClockwiseRing) {
    Outcome_ ccw = clip({box(0, 0, 1, 1)}, any_of);
    ASSERT_EQ(ccw.outcome, Outcome::Rings);
    EXPECT_EQ(ccw.polygons, (std::vector<Seq>{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}));
    // Traced clockwise from the bottom edge's low end, then reversed by the ring.
    Outcome_ cw = clip({{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}, any_of);
    EXPECT_EQ(cw.polygons, ccw.polygons);
    EXPECT_EQ(cw.calls, (std::vector<Depths>{{1}}));
}

// Polygon 1 is read first, so its ring is traced and finished first and ends up
// behind the ring of polygon 0.
TEST(Pipeline, DisjointSquaresLaterFinishedFirst) {
    Outcome_ r = clip({box(0, 0, 1, 1), box(3, 0, 4, 1)}, any_of);
    ASSERT_EQ(r.polygons.size(), 2u);
    EXPECT_EQ(r.polygons[0], (Seq{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(r.polygons[1], (Seq{{3, 0}, {4, 0}, {4, 1}, {3, 1}}));
    EXPECT_EQ(r.calls, (std::vector<Depths>{{1, 0}, {0, 1}}));
}

TEST(Pipeline, CornerTouchingSquaresStaySeparate) {
    Outcome_ r = clip({box(0, 0, 1, 1), box(1, 1, 2, 2)}, any_of);
    ASSERT_EQ(r.polygons.size(), 2u);
    for (const Seq& s : r.polygons) {
        EXPECT_EQ(s.size(), 4u);
        EXPECT_DOUBLE_EQ(shoelace(s), 1.0);
        EXPECT_EQ(std::count(s.begin(), s.end(), Pt{1, 1}), 1);
    }
}

TEST(Pipeline, SquareWithHoleGivesTheElevenPointSequence) {
    Outcome_ r = clip({box(0, 0, 10, 10), box(4, 4, 6, 6)}, first_only);
    ASSERT_EQ(r.polygons.size(), 1u);
    const Seq& s = r.polygons[0];
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(
        after(s, {0, 10}),
        (Seq{{0, 4}, {4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {0, 4}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

// ---------------------------------------------------------------- touching and nesting

struct ShapeCase {
    const char* name;
    Polygons polygons;
    Operation op;
    size_t polygon_count;
    double area;  // total signed area of the result
    Pt repeated;  // a point every such result passes twice
    size_t first_points;  // size of the first polygon
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, AreaCountAndTouchingPoint) {
    const ShapeCase& c = GetParam();
    Outcome_ r = clip(c.polygons, c.op);
    ASSERT_EQ(r.outcome, Outcome::Rings);
    ASSERT_EQ(r.polygons.size(), c.polygon_count);
    EXPECT_DOUBLE_EQ(total_area(r.polygons), c.area);
    for (const Seq& s : r.polygons) EXPECT_GT(shoelace(s), 0.0);
    EXPECT_EQ(r.polygons[0].size(), c.first_points);
    EXPECT_EQ(std::count(r.polygons[0].begin(), r.polygons[0].end(), c.repeated), 2);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, Shapes,
                         ::testing::Values(
                             // Spliced in at the touching point, no bridge: 5 outer + 3 hole points.
                             ShapeCase{"hole_touching_outer",
                                       {box(0, 0, 10, 10), {{0, 5}, {5, 3}, {5, 7}}},
                                       first_only,
                                       1,
                                       90.0,
                                       {0, 5},
                                       8},
                             // Merged at (5, 5), then one bridge to (0, 4) with a new vertex.
                             ShapeCase{
                                 "holes_touching_each_other",
                                 {box(0, 0, 10, 10), {{2, 4}, {5, 5}, {2, 6}}, {{5, 5}, {8, 4}, {8, 6}}},
                                 first_only,
                                 1,
                                 94.0,
                                 {5, 5},
                                 13},
                             // The island comes after the polygon with the hole.
                             ShapeCase{"island_in_hole",
                                       {box(0, 0, 10, 10), box(2, 2, 8, 8), box(4, 4, 6, 6)},
                                       odd,
                                       2,
                                       64.0 + 4.0,
                                       {2, 2},
                                       11}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST(Pipeline, IslandIsTheLaterPolygon) {
    Outcome_ r = clip({box(0, 0, 10, 10), box(2, 2, 8, 8), box(4, 4, 6, 6)}, odd);
    ASSERT_EQ(r.polygons.size(), 2u);
    EXPECT_EQ(r.polygons[1].size(), 4u);
    EXPECT_DOUBLE_EQ(shoelace(r.polygons[1]), 4.0);
}

// Diamond C touches triangle D at (5, 5), and D touches the square at (0, 5). When
// C comes first among the holes it absorbs D after its own check against the
// square, and the merged hole's leftmost vertex is the touching point, with
// nothing to its left: it must be joined there, in every input order.
TEST(Pipeline, MergedHoleTouchingOuterIsJoinedWhereItTouches) {
    const std::vector<Point> square = box(0, 0, 10, 10);
    const std::vector<Point> c = {{5, 5}, {7, 4}, {9, 5}, {7, 6}};
    const std::vector<Point> d = {{0, 5}, {5, 3}, {5, 7}};
    std::vector<int> order = {0, 1, 2};
    do {
        Polygons polygons;
        for (int i : order) polygons.push_back(i == 0 ? square : i == 1 ? c : d);
        const int square_at = int(std::find(order.begin(), order.end(), 0) - order.begin());
        Operation op = [square_at](const Depths& depths) {
            for (int i = 0; i < 3; ++i)
                if ((i == square_at) != (depths[i] > 0)) return 0;
            return 1;
        };
        Outcome_ r = clip(polygons, op);
        ASSERT_EQ(r.polygons.size(), 1u);
        const Seq& s = r.polygons[0];
        EXPECT_DOUBLE_EQ(shoelace(s), 100.0 - 4.0 - 10.0);
        EXPECT_EQ(s.size(), 13u) << "outer 5, C 4, D 4 with the touching points twice";
        EXPECT_EQ(std::count(s.begin(), s.end(), Pt{0, 5}), 2);
        EXPECT_EQ(std::count(s.begin(), s.end(), Pt{5, 5}), 2);
    } while (std::next_permutation(order.begin(), order.end()));
}

// A ring running twice over the stretch from (6, 6) down to (6, 5): the merged
// edge moves the depth by one, so one region is classified differently in
// different strips and its boundary does not close at any tolerance. The finer
// attempt meets the same marks; on the finest the ring is ended where it stands,
// as on the first, and the result is the one the first attempt gave. (Still open:
// which outline such a ring should have.)
TEST(Pipeline, DoubledStretchKeepsItsRingOnTheFinestTolerance) {
    Outcome_ r = clip({{{6, 5}, {3, 6}, {6, 6}, {6, 3}, {3, 0}, {6, 6}}}, odd);
    ASSERT_EQ(r.outcome, Outcome::Rings);
    ASSERT_EQ(r.abandoned.size(), 1u);
    EXPECT_EQ(r.abandoned[0].first, OpenBranch::DeadEnd);
    EXPECT_EQ(r.eps, 0x1p-40 * 7);
    EXPECT_GT(r.unclosed_multi_wound, 0);
    EXPECT_EQ(r.polygons,
              (std::vector<Seq>{{{6, 3}, {6, 5}, {6, 6}, {5.571428571428571, 5.142857142857142}, {3, 0}}}));
    std::set<Depths> distinct(r.calls.begin(), r.calls.end());
    EXPECT_EQ(distinct.size(), r.calls.size());
}

// ---------------------------------------------------------------- finer attempts

const Polygons kTwoTriangles = {{{8.0, 5.0}, {3.2, 8.0}, {3.23, 1.9}}, {{2, 2}, {8, 2}, {2, 8}}};
const Polygons kJitteredSquares = {
    {{-0.0001, 0.0003}, {10.0003, -0.0007}, {9.999, 9.9997}, {-0.0005, 10.0006}},
    {{0.0004, 0.0002}, {10.0001, 0.0003}, {9.9993, 9.9999}, {-0.0007, 10.0008}},
};
// The steep side is 3e-11 off the vertical: the piece below the crossing at y = 2
// is within 2^-40 * 9 of the vertical and the rest is not.
const Polygons kSteepBeyondTheFinest = {{{8.0, 5.0}, {3.2, 8.0}, {3.2 + 3e-11, 1.9}},
                                        {{2, 2}, {8, 2}, {2, 8}}};

// A steep side crossed just above its end leaves a piece within eps of the
// vertical (the two triangles; the squares' near-vertical sides on eps 1e-6), and
// two squares whose corners lie 1 to 2 eps apart fold some corners and not others
// (eps 1e-3): tracing meets a vertex without an edge to leave by, or the sweep an
// edge out of order. The call runs the overlay again on eps / 1000 until it
// resolves, and its result is exactly that of a call on the final tolerance; the
// operation hears each depth tuple once over all attempts.
TEST(Retry, BrokenOverlayGivesTheResultOfTheFinerTolerance) {
    struct Case {
        const Polygons* polygons;
        double eps;
        double final_eps;
        double area;
    };
    for (const Case& c : {Case{&kTwoTriangles, 1e-3, 1e-3 / 1000, 25.356713656743064},
                          Case{&kTwoTriangles, 1e-2, 1e-2 / 1000, 25.356713656743064},
                          Case{&kJitteredSquares, 1e-3, 1e-3 / 1000 / 1000, 100.0062305513499}}) {
        Outcome_ r = clip(*c.polygons, any_of, c.eps);
        ASSERT_EQ(r.outcome, Outcome::Rings);
        EXPECT_EQ(r.eps, c.final_eps);
        double eps = c.eps;
        for (const AbandonedAttempt& a : r.abandoned) {
            EXPECT_EQ(a.eps, eps);
            EXPECT_GE(a.open_branches, 1);
            eps /= 1000;
        }
        EXPECT_EQ(eps, c.final_eps);
        EXPECT_NEAR(total_area(r.polygons), c.area, 1e-9);
        Outcome_ direct = clip(*c.polygons, any_of, c.final_eps);
        EXPECT_TRUE(direct.abandoned.empty());
        EXPECT_EQ(r.polygons, direct.polygons);
        std::set<Depths> distinct(r.calls.begin(), r.calls.end());
        EXPECT_EQ(distinct.size(), r.calls.size());
        for (const Depths& d : direct.calls) EXPECT_EQ(distinct.count(d), 1u);
    }
    EXPECT_EQ(clip(kTwoTriangles, any_of, 1e-3).abandoned.at(0).first, OpenBranch::DeadEnd);
}

// Every attempt down to the finest tolerance, 2^-40 * (largest |coordinate| + 1),
// meets an open branch: the call is unresolved, with no rings. A tolerance not
// above the finest one is the only attempt.
TEST(Retry, UnresolvedWhenTheFinestToleranceBreaksToo) {
    const double finest = 0x1p-40 * 9;
    Outcome_ r = clip(kSteepBeyondTheFinest, any_of, 1e-11);
    EXPECT_EQ(r.outcome, Outcome::Unresolved);
    EXPECT_TRUE(r.polygons.empty());
    ASSERT_EQ(r.abandoned.size(), 2u);
    EXPECT_EQ(r.abandoned[0].eps, 1e-11);
    EXPECT_EQ(r.abandoned[1].eps, finest);
    for (const AbandonedAttempt& a : r.abandoned) EXPECT_GE(a.open_branches, 1);

    Outcome_ below = clip(kSteepBeyondTheFinest, any_of, 1e-12);
    EXPECT_EQ(below.outcome, Outcome::Unresolved);
    EXPECT_EQ(below.abandoned.size(), 1u);
    EXPECT_EQ(clip(kSteepBeyondTheFinest, any_of, 1e-3).outcome, Outcome::Rings);
}

// Nearly parallel sides far apart in y, and a tolerance whose square is zero: the
// crossing point lies beyond the double range.
TEST(Retry, CrossingBeyondTheDoubleRangeIsAnOpenBranch) {
    const Polygons polygons = {{{0, 0}, {1e150, 1e-300}, {0, 1e-300}},
                               {{0, 1e-300}, {1e150, 0}, {1e150, 1e-300}}};
    Outcome_ r = clip(polygons, any_of, 1e-320);
    EXPECT_EQ(r.outcome, Outcome::Unresolved);
    ASSERT_EQ(r.abandoned.size(), 1u);
    EXPECT_EQ(r.abandoned[0].first, OpenBranch::CrossingOverflow);
}

TEST(Pipeline, OneQuestionPerDistinctState) {
    Polygons polygons;
    for (int i = 0; i < 6; ++i) polygons.push_back(box(i, i % 3, i + 1.5, i % 3 + 2.5));
    Outcome_ r = clip(polygons, majority);
    std::set<Depths> distinct(r.calls.begin(), r.calls.end());
    EXPECT_EQ(distinct.size(), r.calls.size());
    EXPECT_GT(r.calls.size(), 3u);
}

// ---------------------------------------------------------------- fuzz

// Rectangles on an integer grid: every unit cell lies wholly inside or outside
// each rectangle, so the selected area is a count of cells.
double grid_area(const std::vector<std::array<int, 4>>& rects, const Operation& op) {
    double area = 0.0;
    for (int x = 0; x < 12; ++x) {
        for (int y = 0; y < 12; ++y) {
            Depths d;
            for (const auto& r : rects) d.push_back(r[0] <= x && x < r[2] && r[1] <= y && y < r[3]);
            area += op(d) > 0;
        }
    }
    return area;
}

const std::vector<Operation> kOperations = {any_of, all_of, odd, first_only, majority};

TEST(PipelineFuzz, GridRectanglesMatchTheCellCount) {
    std::mt19937 rng(20240601);
    for (int iteration = 0; iteration < 400; ++iteration) {
        std::vector<std::array<int, 4>> rects;
        Polygons polygons;
        const int n = 1 + int(rng() % 5);
        for (int i = 0; i < n; ++i) {
            int x0 = int(rng() % 11), y0 = int(rng() % 11);
            const int x1 = x0 + 1 + int(rng() % (11 - x0));
            const int y1 = y0 + 1 + int(rng() % (11 - y0));
            rects.push_back({x0, y0, x1, y1});
            std::vector<Point> p = box(x0, y0, x1, y1);
            if (rng() % 2) p = reversed(p);
            polygons.push_back(p);
        }
        const Operation& op = kOperations[rng() % kOperations.size()];
        Outcome_ r = clip(polygons, op);
        const double expected = grid_area(rects, op);
        if (r.outcome == Outcome::Empty) {
            EXPECT_EQ(expected, 0.0) << iteration;
            continue;
        }
        ASSERT_EQ(r.outcome, Outcome::Rings);
        for (const Seq& s : r.polygons) {
            ASSERT_GE(s.size(), 3u) << iteration;
            ASSERT_LE(s.size(), r.vertex_records) << iteration;
            EXPECT_GT(shoelace(s), 0.0) << iteration;
        }
        EXPECT_DOUBLE_EQ(total_area(r.polygons), expected) << iteration;
        EXPECT_TRUE(r.abandoned.empty()) << iteration;
    }
}

std::vector<Point> star(std::mt19937& rng, double cx, double cy, double radius) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 3 + int(rng() % 9);
    std::vector<Point> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * (i + 0.5 * unit(rng)) / n;
        const double r = radius * (0.2 + 0.8 * unit(rng));
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

// Random stars, self-crossing rings, coarse-grid points (shared vertices and
// collinear overlaps) and near-coincident copies within a few eps: the pipeline
// must end, with every ring a finite chain of at least three vertices.
TEST(PipelineFuzz, RandomAndNearDegenerateInputsEndWithClosedRings) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double eps = 1e-9;
    for (int iteration = 0; iteration < 1500; ++iteration) {
        Polygons polygons;
        const int n = 1 + int(rng() % 4);
        const int kind = iteration % 4;
        for (int i = 0; i < n; ++i) {
            std::vector<Point> p;
            if (kind == 0) {
                p = star(rng, 5 * unit(rng), 5 * unit(rng), 1 + 4 * unit(rng));
            } else if (kind == 1) {
                const int m = 3 + int(rng() % 6);
                for (int j = 0; j < m; ++j) p.push_back({double(rng() % 4), double(rng() % 4)});
            } else if (kind == 2) {
                const int m = 3 + int(rng() % 8);
                for (int j = 0; j < m; ++j) p.push_back({10 * unit(rng), 10 * unit(rng)});
            } else {
                p = i > 0 && rng() % 2 ? polygons[rng() % i] : star(rng, 0, 0, 3);
                for (Point& q : p) {
                    q.x += eps * (int(rng() % 7) - 3) * 0.7;
                    q.y += eps * (int(rng() % 7) - 3) * 0.7;
                }
            }
            polygons.push_back(p);
        }
        const Operation& op = kOperations[rng() % kOperations.size()];
        Outcome_ r = clip(polygons, op, eps);
        ASSERT_NE(r.outcome, Outcome::OracleFailed);
        for (const Seq& s : r.polygons) {
            ASSERT_GE(s.size(), 3u) << iteration;
            ASSERT_LE(s.size(), r.vertex_records) << iteration;
        }
    }
}

// Tolerances from none to large against the geometry: the dead band and the
// vertical band decide much of the graph, and the tracing and joining branches
// for marks that do not close are reached.
TEST(PipelineFuzz, AnyPositiveOrZeroEps) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double tolerances[] = {0.0, 1e-12, 1e-6, 0.01, 0.1, 0.3, 0.7};
    for (int iteration = 0; iteration < 1400; ++iteration) {
        const double eps = tolerances[iteration % 7];
        Polygons polygons;
        const int n = 1 + int(rng() % 4);
        for (int i = 0; i < n; ++i) {
            std::vector<Point> p;
            const int m = 3 + int(rng() % 6);
            for (int j = 0; j < m; ++j)
                p.push_back(
                    {double(rng() % 5) + 0.5 * unit(rng) * eps, double(rng() % 5) + 0.5 * unit(rng) * eps});
            polygons.push_back(p);
        }
        const Operation& op = kOperations[rng() % kOperations.size()];
        Outcome_ r = clip(polygons, op, eps);
        ASSERT_NE(r.outcome, Outcome::OracleFailed);
        for (const Seq& s : r.polygons) {
            ASSERT_GE(s.size(), 3u) << iteration;
            ASSERT_LE(s.size(), r.vertex_records) << iteration;
        }
    }
}

}  // namespace
}  // namespace polyweave
