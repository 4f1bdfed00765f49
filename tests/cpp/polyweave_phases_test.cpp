// The phases from the rings as read to the merged planar graph: sorting and
// folding, the vertex-on-edge loop, the crossing sweep and the overlap merging,
// each on small fixtures whose graph can be worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "polyweave/crossings.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/overlaps.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/splitting.hpp"
#include "polyweave_split_loop_reference.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;
using Strings = std::vector<std::string>;

std::string describe(const Vertex* v) {
    std::ostringstream out;
    out << "(" << v->x << "," << v->y << ")";
    return out.str();
}

std::string describe(const Edge* e, int32_t polygon_count) {
    std::string s = describe(e->low) + "-" + describe(e->high) + ":";
    for (int32_t i = 0; i < polygon_count; ++i) s += (i ? "," : "") + std::to_string(e->windings.at(i));
    return s;
}

Strings edge_list(const Context& ctx) {
    Strings out;
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) out.push_back(describe(e, ctx.polygon_count));
    return out;
}

Strings vertex_list(const Vertex* first) {
    Strings out;
    for (const Vertex* v = first; v; v = v->next) out.push_back(describe(v));
    return out;
}

// The edges at v, in array order.
Strings edges_at(const Context& ctx, const Vertex* v) {
    Strings out;
    for (const Edge* e : v->edges) out.push_back(describe(e, ctx.polygon_count));
    return out;
}

const Vertex* find_vertex(const Context& ctx, double x, double y) {
    for (const Vertex* v = ctx.vertices; v; v = v->next)
        if (v->x == x && v->y == y) return v;
    return nullptr;
}

Strings sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
}

// A chain of loose vertices, linked in the order given.
Vertex* chain(Context& ctx, const std::vector<Point>& points) {
    Vertex* first = nullptr;
    Vertex** tail = &first;
    for (const Point& p : points) {
        Vertex* v = ctx.vertex_new(p.x, p.y);
        *tail = v;
        tail = &v->next;
    }
    return first;
}

// A graph made edge by edge: vertices in the list order given, each edge oriented
// by the vertex order and carrying +1 for polygon 0.
struct HandGraph {
    Context ctx;
    std::vector<Vertex*> v;

    HandGraph(double eps, const std::vector<Point>& points) : ctx(eps, 1) {
        ctx.vertices = chain(ctx, points);
        for (Vertex* p = ctx.vertices; p; p = p->next) v.push_back(p);
    }
    Edge* edge(int a, int b) {
        Vertex* low = v[a];
        Vertex* high = v[b];
        if (vertex_compare(low, high, ctx.eps) == 1) std::swap(low, high);
        Edge* e = ctx.edge_new(low, high);
        e->windings.set(0, 1);
        ctx.edge_list.push_back(e);
        vertex_add_edge(v[a], e);
        vertex_add_edge(v[b], e);
        return e;
    }
    void sort() { ctx.vertices = sort_vertices(ctx.vertices, ctx.eps); }
};

// Reading, then the sort and fold that open the graph phases.
struct Read {
    Context ctx;
    Read(double eps, const Polygons& polygons) : ctx(eps, static_cast<int32_t>(polygons.size())) {
        read_polygons(ctx, polygons);
        ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
        merge_coincident(ctx, ctx.vertices);
    }
};

// One swap to the other axis order with its sort and re-orientation.
void swap_sort_reorient(Context& ctx) {
    swap_axes(ctx.vertices);
    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
    reorient_edges(ctx.edge_list.head(), ctx.eps);
}

// ---------------------------------------------------------------------------
// Sorting

TEST(SortVertices, EmptyAndSingleChains) {
    Context ctx(1e-9, 1);
    EXPECT_EQ(sort_vertices(nullptr, ctx.eps), nullptr);
    Vertex* v = ctx.vertex_new(3, 4);
    v->next = nullptr;
    EXPECT_EQ(sort_vertices(v, ctx.eps), v);
    EXPECT_EQ(v->next, nullptr);
}

TEST(SortVertices, LexicographicWithStableTies) {
    Context ctx(1e-9, 1);
    EXPECT_EQ(vertex_list(sort_vertices(chain(ctx, {{1, 1}, {1, 0}, {0, 0}, {0, 1}}), ctx.eps)),
              (Strings{"(0,0)", "(0,1)", "(1,0)", "(1,1)"}));

    Vertex* first = chain(ctx, {{0, 0}, {0.5e-9, 0}, {-2, 5}});
    Vertex* a = first;
    Vertex* b = first->next;
    Vertex* c = b->next;
    Vertex* s = sort_vertices(first, ctx.eps);
    EXPECT_EQ(s, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, nullptr);
}

TEST(SortVertices, RunScheduleDecidesAmongNonTransitiveVertices) {
    // With eps 1, x = 0.8 ties with both 0 and 1.5 while 0 precedes 1.5. Runs of one
    // merge (1.5) with (0) into (0, 1.5); the run (0.8) then ties with each head and
    // comes last.
    Context ctx(1, 1);
    EXPECT_EQ(vertex_list(sort_vertices(chain(ctx, {{1.5, 0}, {0, 0}, {0.8, 0}}), ctx.eps)),
              (Strings{"(0,0)", "(1.5,0)", "(0.8,0)"}));
    // Five vertices: runs of 1, 2 and 4, the fifth merged last. (0.8) and (0) are
    // merged as runs (0.8, 9) and (0, 4), where 0 never overtakes 0.8; 1.5 overtakes
    // only 4 and 9.
    EXPECT_EQ(vertex_list(sort_vertices(chain(ctx, {{9, 0}, {0.8, 0}, {4, 0}, {0, 0}, {1.5, 0}}), ctx.eps)),
              (Strings{"(0.8,0)", "(0,0)", "(1.5,0)", "(4,0)", "(9,0)"}));
}

// The merge sort as a literal list algorithm: runs p and q walked from the head,
// q's head taken only when it strictly precedes p's.
Vertex* list_merge_sort(Vertex* list, double eps) {
    for (size_t k = 1;; k *= 2) {
        Vertex* out = nullptr;
        Vertex** tail = &out;
        size_t merges = 0;
        Vertex* p = list;
        while (p) {
            ++merges;
            Vertex* q = p;
            size_t p_size = 0;
            for (; p_size < k && q; ++p_size) q = q->next;
            size_t q_size = k;
            while (p_size > 0 || (q_size > 0 && q)) {
                const bool take_q = p_size == 0 || (q_size > 0 && q && vertex_compare(q, p, eps) == -1);
                Vertex*& from = take_q ? q : p;
                *tail = from;
                tail = &from->next;
                from = from->next;
                --(take_q ? q_size : p_size);
            }
            p = q;
        }
        *tail = nullptr;
        list = out;
        if (merges <= 1) return list;
    }
}

TEST(SortVertices, SameMergesAsTheListAlgorithmOnNonTransitiveInput) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 300; ++round) {
        const double eps = 1;
        std::uniform_int_distribution<int> size(1, 70);
        std::uniform_real_distribution<double> coordinate(0, 4);
        std::vector<Point> points(static_cast<size_t>(size(rng)));
        for (Point& p : points) p = {coordinate(rng), coordinate(rng)};
        Context ctx(eps, 1);
        Vertex* a = chain(ctx, points);
        Vertex* b = chain(ctx, points);
        std::vector<size_t> order_a, order_b;
        std::vector<Vertex*> index_a, index_b;
        for (Vertex* v = a; v; v = v->next) index_a.push_back(v);
        for (Vertex* v = b; v; v = v->next) index_b.push_back(v);
        for (Vertex* v = sort_vertices(a, eps); v; v = v->next)
            order_a.push_back(std::find(index_a.begin(), index_a.end(), v) - index_a.begin());
        for (Vertex* v = list_merge_sort(b, eps); v; v = v->next)
            order_b.push_back(std::find(index_b.begin(), index_b.end(), v) - index_b.begin());
        ASSERT_EQ(order_a, order_b) << "round " << round;
    }
}

// Coordinates drawn for the order by value: some families where the tolerant order
// is a strict weak order (exact ties, ties within eps well apart from each other,
// both zeros, eps below the spacing of the doubles) and some where it is not
// (eps-close chains in either coordinate, ends whose rounding of the tolerance
// lets each compare after the other), where the merges must run.
using Draw = double (*)(std::mt19937_64&, double eps);

struct SortFamily {
    const char* name;
    double eps;
    bool by_value;  // every draw keeps the order a strict weak order
    Draw x;
    Draw y;
};

double uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<>(lo, hi)(rng);
}
int pick(std::mt19937_64& rng, int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); }

double grid(std::mt19937_64& rng, double) { return double(pick(rng, -4, 4)); }
double ties_within_eps(std::mt19937_64& rng, double eps) {
    return pick(rng, -5, 5) * 0.5 + uniform(rng, 0, 0.4) * eps;
}
double zeros(std::mt19937_64& rng, double) {
    const int k = pick(rng, 0, 3);
    return k == 0 ? -0.0 : k == 1 ? 0.0 : k == 2 ? 1e-300 : -1.0;
}
double below_spacing(std::mt19937_64& rng, double) { return 1e9 + pick(rng, 0, 6) * 0.125 * 1e9 * 0x1p-52; }
double spread(std::mt19937_64& rng, double) { return uniform(rng, -400, 650); }
double chain(std::mt19937_64& rng, double eps) { return pick(rng, 0, 12) * 0.7 * eps; }
// Values near both ends of the double range: their span is beyond it.
double range_ends(std::mt19937_64& rng, double) {
    const double max = std::numeric_limits<double>::max();
    const double values[] = {-max, -0.75 * max, -1.0, 0.0, 0.5 * max, max};
    return values[pick(rng, 0, 5)];
}
// With eps = 1 + 2^-52: 8.000000000000009 - eps > 7.000000000000008, but
// 8.000000000000009 > 7.000000000000008 + eps fails.
double rounding_at_tolerance(std::mt19937_64& rng, double) {
    const double steps[] = {7.000000000000008, 8.000000000000009, 20.0};
    return steps[pick(rng, 0, 2)];
}

const SortFamily kSortFamilies[] = {
    {"grid ties", 1e-9, true, grid, grid},
    {"ties within eps", 1e-3, true, ties_within_eps, ties_within_eps},
    {"both zeros", 1e-9, true, zeros, zeros},
    {"eps below the spacing", 1e-9, true, below_spacing, below_spacing},
    {"spread", 1e-9, true, spread, spread},
    {"spans beyond the double range", 1e-3, true, range_ends, range_ends},
    {"chains", 1e-3, false, chain, chain},
    {"chains in y under ties in x", 1e-3, false, grid, chain},
    {"rounding at the tolerance", 1.0000000000000002, false, rounding_at_tolerance, grid},
};

TEST(SortVertices, OrderByValueIsTheOrderOfTheMerges) {
    std::mt19937_64 rng(11);
    for (const SortFamily& family : kSortFamilies) {
        SCOPED_TRACE(family.name);
        int by_value = 0;
        const int rounds = 200;
        for (int round = 0; round < rounds; ++round) {
            std::vector<Point> points(size_t(pick(rng, 16, 300)));
            for (Point& p : points) p = {family.x(rng, family.eps), family.y(rng, family.eps)};
            Context ctx(family.eps, 1);
            Vertex* a = chain(ctx, points);
            Vertex* b = chain(ctx, points);
            std::vector<Vertex*> input;
            for (Vertex* v = a; v; v = v->next) input.push_back(v);
            std::vector<Vertex*> order;
            const bool found = sort_vertex_order(input, family.eps, order);
            by_value += found;
            // Whether it is found does not hang on the order of the input.
            std::vector<Vertex*> shuffled = input;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            std::vector<Vertex*> unused;
            ASSERT_EQ(sort_vertex_order(shuffled, family.eps, unused), found) << "round " << round;
            // The loop's way: the coordinates noted beforehand, and read the other
            // way round from vertices whose axes were exchanged.
            LeadingCoordinates leading;
            note_coordinates(input, false, leading);
            std::vector<Vertex*> noted_order;
            sort_vertex_order(input, family.eps, noted_order, &leading);
            ASSERT_EQ(noted_order, order) << "round " << round;
            swap_axes(input);
            std::vector<Vertex*> flipped_order;
            ASSERT_EQ(sort_vertex_order(input, family.eps, flipped_order, nullptr, true, true), found);
            ASSERT_EQ(flipped_order, order) << "round " << round;
            note_coordinates(input, true, leading);
            sort_vertex_order(input, family.eps, flipped_order, &leading, true, true);
            ASSERT_EQ(flipped_order, order) << "round " << round;
            swap_axes(input);
            std::vector<size_t> order_a, order_b;
            for (Vertex* v : order)
                order_a.push_back(size_t(std::find(input.begin(), input.end(), v) - input.begin()));
            std::vector<Vertex*> index_b;
            for (Vertex* v = b; v; v = v->next) index_b.push_back(v);
            for (Vertex* v = list_merge_sort(b, family.eps); v; v = v->next)
                order_b.push_back(size_t(std::find(index_b.begin(), index_b.end(), v) - index_b.begin()));
            ASSERT_EQ(order_a, order_b) << "round " << round;
        }
        if (family.by_value)
            EXPECT_EQ(by_value, rounds);
        else
            EXPECT_LT(by_value, rounds);
    }
}

// Families for orders extended by a few added vertices: second values mostly
// strictly apart, so that the orders are often free of ties, under leading values
// that are spread, in runs within eps, on a grid, both zeros; and some where the
// union is often no strict weak order (chains, the rounding of the tolerance,
// ties in both coordinates), where an extension must not claim an order.
struct ExtendFamily {
    const char* name;
    double eps;
    bool extends;  // most rounds find an order for the union
    Draw x;
    Draw y;
    Draw added_x = nullptr;  // the leading values of the added vertices, when not x
};

// Runs of leading values 0.2 eps wide, 1.8 eps apart, and 0.9 eps wide, 3 eps apart;
// added values anywhere from one eps below a run to two above it: inside a run,
// joining one (and still within eps, or not), on their own, or within eps of two.
double close_runs(std::mt19937_64& rng, double eps) {
    return pick(rng, 0, 20) * 1.8 * eps + pick(rng, 0, 1) * 0.2 * eps;
}
double wide_runs(std::mt19937_64& rng, double eps) {
    return pick(rng, 0, 20) * 3 * eps + pick(rng, 0, 1) * 0.9 * eps;
}
double near_close_runs(std::mt19937_64& rng, double eps) {
    return pick(rng, 0, 20) * 1.8 * eps + uniform(rng, -1, 2) * eps;
}
double near_wide_runs(std::mt19937_64& rng, double eps) {
    return pick(rng, 0, 20) * 3 * eps + uniform(rng, -1, 2) * eps;
}

// The lower two steps of rounding_at_tolerance, which each compare strictly with
// the other one way only, and 20: vertices added from all three.
double rounding_apart(std::mt19937_64& rng, double) { return pick(rng, 0, 1) ? 7.000000000000008 : 20.0; }

const ExtendFamily kExtendFamilies[] = {
    {"spread", 1e-9, true, spread, spread},
    {"runs within eps", 1e-3, true, ties_within_eps, spread},
    {"grid ties in the lead", 1e-9, true, grid, spread},
    {"both zeros in the lead", 1e-9, true, zeros, spread},
    {"chains", 1e-3, false, chain, spread},
    {"rounding at the tolerance", 1.0000000000000002, false, rounding_at_tolerance, spread},
    {"ties within eps in both", 1e-3, false, ties_within_eps, ties_within_eps},
    {"added near runs 1.8 eps apart", 1e-3, false, close_runs, spread, near_close_runs},
    {"added near runs 3 eps apart", 1e-3, false, wide_runs, spread, near_wide_runs},
    {"added at the rounding of the tolerance", 1.0000000000000002, false, rounding_apart, spread,
     rounding_at_tolerance},
};

TEST(SortVertices, OrderExtendedByAddedVerticesIsTheOrderOfTheMerges) {
    std::mt19937_64 rng(12);
    for (const ExtendFamily& family : kExtendFamilies) {
        SCOPED_TRACE(family.name);
        const int rounds = 300;
        int extended = 0;
        for (int round = 0; round < rounds; ++round) {
            const bool flip = round % 2;
            std::vector<Point> points(size_t(pick(rng, 16, 200)));
            std::vector<Point> more(size_t(pick(rng, 1, 4)));
            for (Point& p : points) p = {family.x(rng, family.eps), family.y(rng, family.eps)};
            const Draw added_x = family.added_x ? family.added_x : family.x;
            for (Point& p : more) p = {added_x(rng, family.eps), family.y(rng, family.eps)};
            Context ctx(family.eps, 1);
            std::vector<Vertex*> known_input, added;
            for (Vertex* v = chain(ctx, points); v; v = v->next) known_input.push_back(v);
            for (Vertex* v = chain(ctx, more); v; v = v->next) added.push_back(v);
            std::vector<Vertex*> order;
            ValueOrder known;
            sort_vertex_order(known_input, family.eps, order, nullptr, true, flip, &known);
            if (!known.valid) continue;
            ASSERT_TRUE(known.order.empty());
            known.order = order;
            ValueOrder union_order;
            const bool found = extend_value_order(known, added, family.eps, union_order);
            ASSERT_EQ(union_order.valid, found);
            if (!found) continue;
            ++extended;
            // Any sort of the union gives it, in whatever order it is given.
            std::vector<Vertex*> both = known_input;
            both.insert(both.end(), added.begin(), added.end());
            std::shuffle(both.begin(), both.end(), rng);
            std::vector<Vertex*> expected;
            ValueOrder again;
            ASSERT_TRUE(sort_vertex_order(both, family.eps, expected, nullptr, true, flip, &again))
                << "round " << round;
            EXPECT_TRUE(again.valid) << "round " << round;
            const std::vector<Vertex*>& got = union_order.order;
            ASSERT_EQ(got, expected) << "round " << round;
            // And the literal merges, on a chain of the union in that order, with the
            // coordinates exchanged for the y-major order.
            std::vector<Point> copied;
            for (const Vertex* v : both) copied.push_back(flip ? Point{v->y, v->x} : Point{v->x, v->y});
            Context literal_ctx(family.eps, 1);
            std::vector<Vertex*> index;
            Vertex* c = chain(literal_ctx, copied);
            for (Vertex* v = c; v; v = v->next) index.push_back(v);
            std::vector<size_t> literal_order, extended_order;
            for (Vertex* v = list_merge_sort(c, family.eps); v; v = v->next)
                literal_order.push_back(size_t(std::find(index.begin(), index.end(), v) - index.begin()));
            for (Vertex* v : got)
                extended_order.push_back(size_t(std::find(both.begin(), both.end(), v) - both.begin()));
            ASSERT_EQ(extended_order, literal_order) << "round " << round;
        }
        if (family.extends) {
            EXPECT_GT(extended, rounds / 4);
        }
    }
}

// ---------------------------------------------------------------------------
// Folding coincident neighbours

TEST(MergeCoincident, FoldsOnlyIntoTheSurvivor) {
    const double eps = 1e-9;
    Context ctx(eps, 1);
    Vertex* first = chain(ctx, {{0, 0}, {0.8 * eps, 0}, {1.6 * eps, 0}});
    merge_coincident(ctx, first);
    EXPECT_EQ(vertex_list(first), (Strings{"(0,0)", "(1.6e-09,0)"}));
}

TEST(MergeCoincident, SideBetweenCoincidentEndsDisappears) {
    Read r(1e-3, {{{0, 0}, {0.0005, 0}, {10, 10}, {-10, 10}}});
    // (0.0005, 0) stood first in the list as read, so it survives and (0, 0) goes.
    EXPECT_EQ(vertex_list(r.ctx.vertices), (Strings{"(-10,10)", "(0.0005,0)", "(10,10)"}));
    EXPECT_EQ(edge_list(r.ctx),
              (Strings{"(-10,10)-(10,10):-1", "(0.0005,0)-(10,10):1", "(-10,10)-(0.0005,0):1"}));
    // The survivor's own edge first, then the folded vertex's other side.
    EXPECT_EQ(edges_at(r.ctx, r.ctx.vertices->next),
              (Strings{"(0.0005,0)-(10,10):1", "(-10,10)-(0.0005,0):1"}));
}

// ---------------------------------------------------------------------------
// Axis swap and re-orientation

TEST(ReorientEdges, FlipsExactlyTheEdgesWhoseOrderDiffersByAxis) {
    Read r(1e-9, {{{0, 0}, {1, 0}, {0, 1}}});
    const Strings as_read = edge_list(r.ctx);
    reorient_edges(r.ctx.edge_list.head(), r.ctx.eps);
    EXPECT_EQ(edge_list(r.ctx), as_read);

    // In y-major order the hypotenuse runs from input (1, 0) to (0, 1); its winding
    // keeps the x-major meaning.
    swap_sort_reorient(r.ctx);
    swap_axes(r.ctx.vertices);  // back to input coordinates, orientation kept
    EXPECT_EQ(edge_list(r.ctx), (Strings{"(1,0)-(0,1):-1", "(0,0)-(1,0):1", "(0,0)-(0,1):-1"}));
    swap_axes(r.ctx.vertices);
    swap_sort_reorient(r.ctx);
    EXPECT_EQ(edge_list(r.ctx), as_read);
}

TEST(SwapAxes, TwiceRestoresEveryBit) {
    Context ctx(1e-9, 1);
    Vertex* first = chain(ctx, {{0.1, -3e300}, {-0.0, 5e-324}});
    swap_axes(first);
    EXPECT_EQ(first->x, -3e300);
    swap_axes(first);
    EXPECT_EQ(first->x, 0.1);
    EXPECT_TRUE(std::signbit(first->next->x));
    EXPECT_EQ(first->next->y, 5e-324);
}

// ---------------------------------------------------------------------------
// Vertex-on-edge splitting

const Polygons kSquareAndTriangle = {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 0}, {1, -1}, {3, -1}}};

TEST(SplitAtVertices, SquareCutByTriangleCorner) {
    Read r(1e-9, kSquareAndTriangle);
    const int64_t l = split_at_vertices(r.ctx, r.ctx.vertices);
    swap_sort_reorient(r.ctx);
    const int64_t k = split_at_vertices(r.ctx, r.ctx.vertices);
    swap_sort_reorient(r.ctx);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(k, 0);

    const Vertex* corner = find_vertex(r.ctx, 1, 0);
    ASSERT_NE(corner, nullptr);
    // The cut edge keeps its place in the edge list; its piece follows it.
    const Strings edges = edge_list(r.ctx);
    const auto cut = std::find(edges.begin(), edges.end(), "(0,0)-(1,0):1,0");
    ASSERT_NE(cut, edges.end());
    ASSERT_NE(cut + 1, edges.end());
    EXPECT_EQ(cut[1], "(1,0)-(2,0):1,0");
    EXPECT_EQ(edges_at(r.ctx, corner),
              (Strings{"(1,-1)-(1,0):0,-1", "(1,0)-(3,-1):0,-1", "(1,0)-(2,0):1,0", "(0,0)-(1,0):1,0"}));
    // The old high end swapped the cut edge for the piece in the same entry.
    EXPECT_EQ(edges_at(r.ctx, find_vertex(r.ctx, 2, 0)), (Strings{"(2,0)-(2,2):1,0", "(1,0)-(2,0):1,0"}));
}

TEST(SplitLoop, StopsAtTheFirstCycleThatCutsNothing) {
    Read r(1e-9, kSquareAndTriangle);
    const SplitLoopOutcome out = run_vertex_on_edge_loop(r.ctx);
    EXPECT_EQ(out.iterations, 2);
    EXPECT_EQ(out.splits, 1);
    EXPECT_FALSE(out.capped);
    EXPECT_EQ(edge_list(r.ctx).size(), 8u);
    // x-major orientation and input coordinates again.
    EXPECT_EQ(vertex_list(r.ctx.vertices).front(), "(0,0)");
}

TEST(SplitLoop, EpsZeroCutsNothing) {
    Read r(0, kSquareAndTriangle);
    const SplitLoopOutcome out = run_vertex_on_edge_loop(r.ctx);
    EXPECT_EQ(out.iterations, 1);
    EXPECT_EQ(out.splits, 0);
    EXPECT_EQ(edge_list(r.ctx).size(), 7u);
}

struct OnEdgeCase {
    double x, y;
    int64_t cuts;
};

class SplitNearEdge : public ::testing::TestWithParam<OnEdgeCase> {};

// The edge (0, 0)-(8, 0) and one corner of a thin triangle hanging below it, with
// eps 0.5 so that the squared tests are exact.
TEST_P(SplitNearEdge, CutsOnlyStrictlyWithinEpsAndBetweenTheEnds) {
    const OnEdgeCase& c = GetParam();
    Context ctx(0.5, 2);
    read_polygons(ctx, {{{0, 0}, {8, 0}, {4, 20}}, {{c.x, c.y}, {c.x - 1, -20}, {c.x + 1, -20}}});
    ctx.vertices = sort_vertices(ctx.vertices, ctx.eps);
    EXPECT_EQ(split_at_vertices(ctx, ctx.vertices), c.cuts);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitNearEdge,
                         ::testing::Values(OnEdgeCase{4, 0.25, 1},  // half eps beside
                                           OnEdgeCase{4, 0, 1},  // on the edge
                                           OnEdgeCase{4, 0.5, 0},  // exactly eps away
                                           OnEdgeCase{4, 1, 0},  // two eps away
                                           OnEdgeCase{8, 0, 0},  // on the high end
                                           OnEdgeCase{10, 0, 0},  // beyond the end
                                           OnEdgeCase{-1, 0, 0}));  // before the start

TEST(SplitAtVertices, OneVertexCutsEveryEdgeThroughIt) {
    Read r(1e-9, {{{0, -1}, {4, 1}, {2, 5}}, {{0, 1}, {4, -1}, {2, -5}}, {{2, 0}, {3, -10}, {1, -10}}});
    EXPECT_EQ(split_at_vertices(r.ctx, r.ctx.vertices), 2);
    EXPECT_EQ(find_vertex(r.ctx, 2, 0)->edges.size(), 6u);
}

TEST(SplitLoop, PartlyOverlappingSidesLeaveTwinPieces) {
    Read r(1e-9, {{{0, 0}, {2, 0}, {1, 5}}, {{1, 0}, {3, 0}, {2, -5}}});
    const SplitLoopOutcome out = run_vertex_on_edge_loop(r.ctx);
    EXPECT_EQ(out.splits, 2);
    Strings twins;
    for (const std::string& e : edge_list(r.ctx))
        if (e.rfind("(1,0)-(2,0)", 0) == 0) twins.push_back(e);
    EXPECT_EQ(sorted(twins), (Strings{"(1,0)-(2,0):0,1", "(1,0)-(2,0):1,0"}));
}

// Two crossing vertices closer than eps to each other and a far vertex cut each
// other's edges in turn: every cycle adds edges, so the loop stops at its cap of
// 64 + the number of vertices cycles and the overlap merging tidies up.
TEST(SplitLoop, CyclingInputStopsAtTheCap) {
    Read r(0.3, {{{2.7, 2.6}, {2.6, 2.3}, {1.6, 1.1}}, {{1.3, 2.6}, {0.6, 2.7}, {2.7, 1.2}}});
    const SplitLoopOutcome first = run_vertex_on_edge_loop(r.ctx);
    EXPECT_FALSE(first.capped);
    Vertex* crossings = sort_vertices(find_crossings(r.ctx, r.ctx.vertices), r.ctx.eps);
    r.ctx.vertices = merge_vertex_lists(r.ctx.vertices, crossings, r.ctx.eps);
    const int64_t vertices = static_cast<int64_t>(vertex_list(r.ctx.vertices).size());
    const SplitLoopOutcome second = run_vertex_on_edge_loop(r.ctx);
    EXPECT_TRUE(second.capped);
    EXPECT_EQ(second.iterations, 64 + vertices);
    EXPECT_GT(second.recuts, 0);
    EXPECT_LT(second.recuts, kRecutsPerIteration * (64 + vertices));
    merge_overlaps(r.ctx, r.ctx.vertices);
    for (const Edge* e = r.ctx.edge_list.head(); e; e = e->next) {
        EXPECT_NE(e->low, e->high);
        EXPECT_EQ(std::count(e->low->edges.begin(), e->low->edges.end(), e), 1);
        EXPECT_EQ(std::count(e->high->edges.begin(), e->high->edges.end(), e), 1);
    }
}

// Two quadrilaterals on a unit grid: five pairs of edges cross near (2, 4/3), and
// rounding puts their crossing vertices up to two units in the last place apart.
// The first cycle cuts the crossing edges at the first of them; the pieces then
// pass strictly beside the others, which cut them in the next cycle.
TEST(SplitLoop, NearlyEqualCrossingVerticesNeedAThirdCycle) {
    Read r(1e-9, {{{4, 2}, {2, 1}, {2, 2}, {1, 1}}, {{2, 0}, {2, 4}, {4, 0}, {1, 2}}});
    EXPECT_EQ(run_vertex_on_edge_loop(r.ctx).iterations, 2);
    Vertex* crossings = sort_vertices(find_crossings(r.ctx, r.ctx.vertices), r.ctx.eps);
    EXPECT_EQ(vertex_list(crossings).size(), 11u);
    r.ctx.vertices = merge_vertex_lists(r.ctx.vertices, crossings, r.ctx.eps);
    const SplitLoopOutcome out = run_vertex_on_edge_loop(r.ctx);
    EXPECT_EQ(out.iterations, 3);
    EXPECT_EQ(out.splits, 22);
    EXPECT_EQ(out.recuts, 0);
    EXPECT_FALSE(out.capped);
    merge_overlaps(r.ctx, r.ctx.vertices);
    int near = 0;
    for (const Vertex* v = r.ctx.vertices; v; v = v->next)
        if (std::fabs(v->x - 2) < 1e-9 && std::fabs(v->y - 4.0 / 3) < 1e-9) ++near;
    EXPECT_EQ(near, 1);
}

// With eps large against the geometry, crossing vertices within eps of each other
// cut the pieces of the same outlines back and forth, and the number of edges
// triples from cycle to cycle: the re-cut budget ends the loop long before its
// cycle cap.
TEST(SplitLoop, GeometricGrowthStopsAtTheRecutBudget) {
    Read r(0.1, {{{2.3, 0.7}, {2.1, 0.9}, {0.5, 1.1}}, {{1.4, 1.3}, {1.6, 0.1}, {1.8, 0}}});
    run_vertex_on_edge_loop(r.ctx);
    Vertex* crossings = sort_vertices(find_crossings(r.ctx, r.ctx.vertices), r.ctx.eps);
    r.ctx.vertices = merge_vertex_lists(r.ctx.vertices, crossings, r.ctx.eps);
    const int64_t vertices = static_cast<int64_t>(vertex_list(r.ctx.vertices).size());
    const SplitLoopOutcome out = run_vertex_on_edge_loop(r.ctx);
    EXPECT_TRUE(out.capped);
    EXPECT_LT(out.iterations, 10);
    EXPECT_EQ(out.recuts, kRecutsPerIteration * (64 + vertices));
    EXPECT_LT(edge_list(r.ctx).size(), 2 * static_cast<size_t>(out.recuts));
    merge_overlaps(r.ctx, r.ctx.vertices);
    for (const Edge* e = r.ctx.edge_list.head(); e; e = e->next) {
        EXPECT_NE(e->low, e->high);
        EXPECT_EQ(std::count(e->low->edges.begin(), e->low->edges.end(), e), 1);
        EXPECT_EQ(std::count(e->high->edges.begin(), e->high->edges.end(), e), 1);
    }
}

// ---------------------------------------------------------------------------
// Crossings

TEST(FindCrossings, OverlappingSquaresCrossTwice) {
    Read r(1e-9, {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
    run_vertex_on_edge_loop(r.ctx);
    Vertex* crossings = sort_vertices(find_crossings(r.ctx, r.ctx.vertices), r.ctx.eps);
    EXPECT_EQ(vertex_list(crossings), (Strings{"(1,2)", "(2,1)"}));
    EXPECT_TRUE(crossings->edges.empty());
    r.ctx.vertices = merge_vertex_lists(r.ctx.vertices, crossings, r.ctx.eps);
    const SplitLoopOutcome out = run_vertex_on_edge_loop(r.ctx);
    EXPECT_EQ(out.splits, 4);
    EXPECT_EQ(sorted(edges_at(r.ctx, find_vertex(r.ctx, 2, 1))),
              (Strings{"(1,1)-(2,1):0,1", "(2,0)-(2,1):1,0", "(2,1)-(2,2):1,0", "(2,1)-(3,1):0,1"}));
}

TEST(FindCrossings, XCrossingOfTwoEdges) {
    HandGraph g(1e-9, {{0, 0}, {3, 1}, {0, 1}, {3, 0}});
    g.edge(0, 1);
    g.edge(2, 3);
    g.sort();
    Vertex* c = find_crossings(g.ctx, g.ctx.vertices);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_DOUBLE_EQ(c->x, 1.5);
    EXPECT_DOUBLE_EQ(c->y, 0.5);
}

TEST(FindCrossings, NothingWhereEdgesMeetOrRunAlongside) {
    // Shared end at a steep and at a shallow angle.
    {
        HandGraph g(1e-9, {{0, 0}, {5, 5}, {5, -5}, {5, 1e-6}});
        g.edge(0, 1);
        g.edge(0, 2);
        g.edge(0, 3);
        g.sort();
        EXPECT_EQ(find_crossings(g.ctx, g.ctx.vertices), nullptr);
    }
    // An end lying on the other edge, once the loop has cut it there.
    {
        Read r(1e-9, kSquareAndTriangle);
        run_vertex_on_edge_loop(r.ctx);
        EXPECT_EQ(find_crossings(r.ctx, r.ctx.vertices), nullptr);
    }
    // Parallel and collinear overlapping edges.
    {
        HandGraph g(1e-9, {{0, 0}, {4, 0}, {1, 0}, {6, 0}, {0, 1}, {4, 1}});
        g.edge(0, 1);
        g.edge(2, 3);
        g.edge(4, 5);
        g.sort();
        EXPECT_EQ(find_crossings(g.ctx, g.ctx.vertices), nullptr);
    }
}

TEST(FindCrossings, TinyAngleBelowTheSquaredEpsStaysCrossing) {
    // The slivers cross at (5, 0); D = 40 a against eps^2 = 1e-6.
    for (const double a : {2e-8, 1e-7}) {
        HandGraph g(1e-3, {{0, -a}, {10, a}, {0, a}, {10, -a}});
        g.edge(0, 1);
        g.edge(2, 3);
        g.sort();
        Vertex* c = find_crossings(g.ctx, g.ctx.vertices);
        if (a < 1e-7) {
            EXPECT_EQ(c, nullptr);
        } else {
            ASSERT_NE(c, nullptr);
            EXPECT_NEAR(c->x, 5, 1e-9);
        }
    }
}

TEST(FindCrossings, ThreeEdgesThroughOnePointFoldIntoOneVertex) {
    HandGraph g(1e-9, {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}});
    g.edge(0, 1);
    g.edge(2, 3);
    g.edge(4, 5);
    g.sort();
    Vertex* crossings = sort_vertices(find_crossings(g.ctx, g.ctx.vertices), g.ctx.eps);
    EXPECT_EQ(vertex_list(crossings), (Strings{"(0,0)", "(0,0)", "(0,0)"}));
    const Vertex* survivor = crossings;
    g.ctx.vertices = merge_vertex_lists(g.ctx.vertices, crossings, g.ctx.eps);
    run_vertex_on_edge_loop(g.ctx);
    merge_overlaps(g.ctx, g.ctx.vertices);
    EXPECT_EQ(vertex_list(g.ctx.vertices).size(), 7u);
    EXPECT_EQ(survivor->edges.size(), 6u);  // the one created first survives
    EXPECT_EQ(edge_list(g.ctx).size(), 6u);
}

TEST(FindCrossings, EpsZeroLeavesTheCrossingVertexUnattached) {
    HandGraph g(0, {{0, 0}, {2, 2}, {0, 2}, {2, 0}});
    g.edge(0, 1);
    g.edge(2, 3);
    g.sort();
    Vertex* crossings = find_crossings(g.ctx, g.ctx.vertices);
    ASSERT_NE(crossings, nullptr);
    g.ctx.vertices = merge_vertex_lists(g.ctx.vertices, crossings, g.ctx.eps);
    EXPECT_EQ(run_vertex_on_edge_loop(g.ctx).splits, 0);
    EXPECT_TRUE(crossings->edges.empty());
    EXPECT_EQ(edge_list(g.ctx).size(), 2u);
}

TEST(MergeVertexLists, TiesKeepTheMainListFirst) {
    Context ctx(1e-9, 1);
    Vertex* main = chain(ctx, {{0, 0}, {1, 0}, {2, 0}});
    Vertex* extra = chain(ctx, {{0.5, 0}, {1, 0}, {5, 5}});
    Vertex* main_one = main->next;
    Vertex* extra_one = extra->next;
    Vertex* merged = merge_vertex_lists(main, extra, ctx.eps);
    EXPECT_EQ(vertex_list(merged), (Strings{"(0,0)", "(0.5,0)", "(1,0)", "(1,0)", "(2,0)", "(5,5)"}));
    EXPECT_EQ(main_one->next, extra_one);
    EXPECT_EQ(merge_vertex_lists(nullptr, nullptr, ctx.eps), nullptr);
    EXPECT_EQ(merge_vertex_lists(nullptr, extra_one, ctx.eps), extra_one);
}

// ---------------------------------------------------------------------------
// Overlap merging

TEST(MergeOverlaps, IdenticalPolygonsShareEveryEdge) {
    const std::vector<Point> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Context ctx(1e-9, 2);
    read_polygons(ctx, {square, square});
    build_planar_graph(ctx);
    // Polygon 1 was read first: its vertices survive the folds and its edges the
    // merges.
    EXPECT_EQ(edge_list(ctx),
              (Strings{"(0,1)-(1,1):-1,-1", "(1,0)-(1,1):1,1", "(0,0)-(1,0):1,1", "(0,0)-(0,1):-1,-1"}));
    EXPECT_EQ(vertex_list(ctx.vertices), (Strings{"(0,0)", "(0,1)", "(1,0)", "(1,1)"}));
}

TEST(MergeOverlaps, SharedSideCarriesBothWindings) {
    Context ctx(1e-9, 2);
    read_polygons(ctx, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 0}, {2, 0}, {2, 1}, {1, 1}}});
    build_planar_graph(ctx);
    const Strings edges = edge_list(ctx);
    EXPECT_EQ(edges.size(), 7u);
    EXPECT_EQ(std::count(edges.begin(), edges.end(), "(1,0)-(1,1):1,-1"), 1);
}

TEST(MergeOverlaps, ZeroWidthChannelKeepsAnEdgeWithoutWindings) {
    // A square and a hole inside it, joined by a slit that the ring runs along
    // once in each direction.
    Context ctx(1e-9, 1);
    read_polygons(
        ctx,
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}, {1, 2}, {1, 3}, {3, 3}, {3, 1}, {1, 1}, {1, 2}, {0, 2}}});
    build_planar_graph(ctx);
    const Strings edges = edge_list(ctx);
    EXPECT_EQ(edges.size(), 11u);
    EXPECT_EQ(std::count(edges.begin(), edges.end(), "(0,2)-(1,2):0"), 1);
    EXPECT_EQ(vertex_list(ctx.vertices).size(), 10u);
}

TEST(MergeOverlaps, RunOfCoincidentVerticesBecomesItsFirst) {
    const double eps = 1e-6;
    HandGraph g(eps, {{0, 0}, {0.5 * eps, 0}, {0.9 * eps, 0}, {5, -1}, {5, 0}, {5, 1}});
    g.edge(0, 3);
    g.edge(1, 4);
    g.edge(2, 5);
    g.edge(1, 2);  // shorter than eps: gone when its ends fold
    merge_overlaps(g.ctx, g.ctx.vertices);
    EXPECT_EQ(vertex_list(g.ctx.vertices), (Strings{"(0,0)", "(5,-1)", "(5,0)", "(5,1)"}));
    EXPECT_EQ(edges_at(g.ctx, g.v[0]), (Strings{"(0,0)-(5,-1):1", "(0,0)-(5,0):1", "(0,0)-(5,1):1"}));
    EXPECT_EQ(edge_list(g.ctx).size(), 3u);
}

TEST(MergeOverlaps, OnlyEdgesFromTheSameLowVertexMerge) {
    HandGraph g(1e-9, {{0, -5}, {0, 0}, {0, 5}, {10, 0}});
    Edge* a = g.edge(0, 3);
    g.edge(1, 3);
    Edge* c = g.edge(2, 3);
    g.edge(2, 3)->windings.set(0, 2);  // twin of c, from the same low vertex
    g.edge(0, 3)->windings.set(0, -1);  // twin of a, cancelling it
    merge_overlaps(g.ctx, g.ctx.vertices);
    EXPECT_EQ(edges_at(g.ctx, g.v[3]), (Strings{"(0,-5)-(10,0):0", "(0,0)-(10,0):1", "(0,5)-(10,0):3"}));
    EXPECT_TRUE(a->windings.empty());
    EXPECT_EQ(c->windings.at(0), 3);
    EXPECT_EQ(edge_list(g.ctx).size(), 3u);
}

TEST(MergeOverlaps, CoincidentLowsThatEscapedFoldingStayApart) {
    // With eps 1, A = (0, 0) and B = (0.6, 0) coincide, but C = (-0.5, 2) stands
    // between them in the list (A < C by y, C < B by x), so they are not folded.
    HandGraph g(1, {{0, 0}, {-0.5, 2}, {0.6, 0}, {10, 0}});
    Edge* from_a = g.edge(0, 3);
    Edge* from_b = g.edge(2, 3);
    g.edge(2, 3);  // a twin of from_b: merged into it
    EXPECT_EQ(edge_compare(from_a, from_b, 1), 0);
    merge_overlaps(g.ctx, g.ctx.vertices);
    EXPECT_EQ(vertex_list(g.ctx.vertices).size(), 4u);
    EXPECT_EQ(g.v[3]->edges, (EdgeArray{from_a, from_b}));
    EXPECT_EQ(from_a->windings.at(0), 1);
    EXPECT_EQ(from_b->windings.at(0), 2);
    EXPECT_EQ(g.v[0]->edges, (EdgeArray{from_a}));
    EXPECT_EQ(g.v[2]->edges, (EdgeArray{from_b}));
}

// The literal merge: each merged edge leaves the arrays of its two ends at once,
// and the walk of h's array takes next the entry that moved into its place.
void plain_merge_overlaps(Context& ctx, Vertex* first) {
    for (Vertex* h = first; h; h = h->next) {
        while (h->next && vertices_coincide(h, h->next, ctx.eps)) {
            Vertex* o = h->next;
            fold_vertex(ctx, h, o);
            h->next = o->next;
            o->next = nullptr;
        }
        std::vector<Edge*> ordered, apart;
        for (size_t i = 0; i < h->edges.size();) {
            Edge* e = h->edges[i];
            Edge* into = nullptr;
            if (e->high == h) {
                size_t at = 0;
                while (at < ordered.size() && edge_compare(ordered[at], e, ctx.eps) == -1) ++at;
                if (at == ordered.size()) {
                    ordered.push_back(e);
                } else if (edge_compare(ordered[at], e, ctx.eps) == 1) {
                    ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(at), e);
                } else if (ordered[at]->low == e->low) {
                    into = ordered[at];
                } else {
                    for (Edge* a : apart)
                        if (a->low == e->low) into = a;
                    if (!into) apart.push_back(e);
                }
            }
            if (!into) {
                ++i;
                continue;
            }
            into->windings.add_all({&e->windings});
            vertex_remove_edge(into->low, e);
            vertex_remove_edge(into->high, e);
            ctx.edge_list.unlink(e);
        }
    }
}

// The graph as text: vertices with their arrays (edges by their place in the
// edge list), then the edge list with windings.
std::string graph_text(const Context& ctx) {
    std::vector<const Edge*> order;
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) order.push_back(e);
    auto id = [&](const Edge* e) {
        const auto it = std::find(order.begin(), order.end(), e);
        return it == order.end() ? std::string("?") : std::to_string(it - order.begin());
    };
    std::ostringstream out;
    for (const Vertex* v = ctx.vertices; v; v = v->next) {
        out << describe(v) << ":";
        for (const Edge* e : v->edges) out << " " << id(e);
        out << "\n";
    }
    for (const std::string& e : edge_list(ctx)) out << e << "\n";
    return out.str();
}

// Outlines given many times over, rows of rectangles on one line and stars
// sharing stretches, up to the merge, then merged both ways: the same graph,
// arrays in the same order.
TEST(MergeOverlaps, SameGraphAsMergingOneEdgeAtATime) {
    std::mt19937_64 rng(9);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng); };
    int64_t merges = 0;
    for (int round = 0; round < 60; ++round) {
        Polygons p;
        const std::vector<Point> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = static_cast<int>(uniform(0, 40)); k > 0; --k) p.push_back(square);
        for (int k = static_cast<int>(uniform(0, 12)); k > 0; --k) {
            const double x0 = std::round(uniform(-3, 3)), x1 = x0 + std::round(uniform(1, 5));
            p.push_back({{x0, -2}, {x1, -2}, {x1, -2 + std::round(uniform(1, 3))}, {x0, -1}});
        }
        std::vector<Point> star;
        for (int k = 0; k < 10; ++k) {
            const double r = k % 2 ? 1.0 : 2.5, a = 0.6283185307179586 * k;
            star.push_back({std::round(r * std::cos(a) * 64) / 64, std::round(r * std::sin(a) * 64) / 64});
        }
        for (int k = static_cast<int>(uniform(0, 6)); k > 0; --k) p.push_back(star);
        const double eps = round % 3 == 0 ? 0.02 : 1e-9;
        Context fast(eps, static_cast<int32_t>(p.size())), slow(eps, static_cast<int32_t>(p.size()));
        for (Context* ctx : {&fast, &slow}) {
            read_polygons(*ctx, p);
            ctx->vertices = sort_vertices(ctx->vertices, eps);
            merge_coincident(*ctx, ctx->vertices);
            run_vertex_on_edge_loop(*ctx);
            Vertex* crossings = sort_vertices(find_crossings(*ctx, ctx->vertices), eps);
            ctx->vertices = merge_vertex_lists(ctx->vertices, crossings, eps);
            run_vertex_on_edge_loop(*ctx);
        }
        size_t before = 0;
        for (const Edge* e = slow.edge_list.head(); e; e = e->next) ++before;
        merge_overlaps(fast, fast.vertices);
        plain_merge_overlaps(slow, slow.vertices);
        ASSERT_EQ(graph_text(fast), graph_text(slow)) << "round " << round;
        merges += static_cast<int64_t>(before - edge_list(slow).size());
    }
    EXPECT_GT(merges, 5000);
}

TEST(EdgeCompare, ComparesTheEndsThatAreNotShared) {
    HandGraph g(1e-9, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    Edge* a = g.edge(0, 1);
    Edge* b = g.edge(0, 2);
    Edge* c = g.edge(1, 3);
    Edge* d = g.edge(2, 3);
    EXPECT_EQ(edge_compare(a, b, 1e-9), -1);  // same low: highs (1,0) < (2,0)
    EXPECT_EQ(edge_compare(c, a, 1e-9), 1);  // c.low is a.high: (3,0) > (0,0)
    EXPECT_EQ(edge_compare(a, c, 1e-9), -1);  // a.high is c.low: (0,0) < (3,0)
    EXPECT_EQ(edge_compare(c, d, 1e-9), -1);  // no shared low: lows (1,0) < (2,0)
    EXPECT_EQ(edge_compare(b, b, 1e-9), 0);
}

}  // namespace
}  // namespace polyweave
