// The ring phases on hand-built graphs and rings: classification sides and memo,
// tracing with loops and copies, the ring tree, and hole joining.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "polyweave/classification.hpp"
#include "polyweave/hole_joining.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave/tracing.hpp"
#include "polyweave_sweep_reference.hpp"

namespace polyweave {
namespace {

using Pt = std::pair<double, double>;
using Seq = std::vector<Pt>;

Seq chain_points(const Vertex* first) {
    Seq out;
    for (const Vertex* v = first; v; v = v->ring_next) out.emplace_back(v->x, v->y);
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

// A graph built by hand: vertices appended to the vertex list in the order given
// (the caller gives them sorted), edges attached low end first.
struct TestGraph {
    explicit TestGraph(int32_t polygons, double eps = 1e-9) : ctx(eps, polygons) {}

    Vertex* vertex(double x, double y) {
        Vertex* v = ctx.vertex_new(x, y);
        if (tail)
            tail->next = v;
        else
            ctx.vertices = v;
        tail = v;
        return v;
    }

    Edge* edge(Vertex* low, Vertex* high, int16_t side = 0) {
        Edge* e = ctx.edge_new(low, high);
        e->side = side;
        ctx.edge_list.push_back(e);
        vertex_add_edge(low, e);
        vertex_add_edge(high, e);
        return e;
    }

    Edge* edge(Vertex* low, Vertex* high, int32_t polygon, int32_t winding) {
        Edge* e = edge(low, high);
        e->windings.set(polygon, winding);
        return e;
    }

    Context ctx;
    Vertex* tail = nullptr;
};

// Answers through a function of the dense depth tuple and records every question.
class RecordingOracle : public RegionOracle {
public:
    RecordingOracle(int32_t polygons, std::function<int(const std::vector<int>&)> f)
        : polygons_(polygons), f_(std::move(f)) {}

    int inside(const std::vector<DepthEntry>& depths) override {
        std::vector<int> dense(polygons_, 0);
        for (const DepthEntry& d : depths) dense[d.polygon] = d.depth;
        calls.push_back(dense);
        return f_(dense);
    }

    std::vector<std::vector<int>> calls;

private:
    int32_t polygons_;
    std::function<int(const std::vector<int>&)> f_;
};

int any_positive(const std::vector<int>& d) {
    return std::any_of(d.begin(), d.end(), [](int x) { return x > 0; }) ? 1 : 0;
}

// ---------------------------------------------------------------- classification

TEST(EdgeHeight, VerticalBandAndExactlyVertical) {
    TestGraph g(1, 0.5);
    Vertex* a = g.vertex(0, 0);
    Vertex* b = g.vertex(0.25, 4);
    Vertex* c = g.vertex(2, 2);
    Edge* steep = g.edge(a, b);
    Edge* slope = g.edge(a, c);
    EXPECT_EQ(edge_height(steep, 100.0, 0.5), 2.0);  // within the band: the middle
    EXPECT_EQ(edge_height(slope, 1.0, 0.5), 1.0);
    // With eps 0 the band is empty, but an exactly vertical edge is still vertical.
    TestGraph z(1, 0.0);
    Edge* upright = z.edge(z.vertex(3, 1), z.vertex(3, 5));
    EXPECT_EQ(edge_height(upright, 3.0, 0.0), 3.0);
    EXPECT_EQ(edge_height(upright, 7.0, 0.0), 3.0);
}

TEST(SweepInsert, EqualHeightGoesBelow) {
    TestGraph g(1);
    Vertex* a = g.vertex(0, 0);
    Vertex* b = g.vertex(1, 1);
    Vertex* c = g.vertex(2, 2);
    Edge* e1 = g.edge(a, b);
    Edge* e2 = g.edge(a, c);  // same line: level with e1 in their shared range
    Edge* e3 = g.edge(g.vertex(0, 5), g.vertex(2, 5));
    SweepList sweep;
    sort_sweep_list(sweep, {e3, e1, e2}, 1e-9);
    EXPECT_EQ(sweep.head(), e2);
    EXPECT_EQ(e2->sweep_next, e1);
    EXPECT_EQ(e1->sweep_next, e3);
    EXPECT_EQ(e3->sweep_next, nullptr);
}

// The unit square as it stands after the graph phases: vertices in x-major order,
// edges from low to high with the input's direction as winding.
struct UnitSquare : TestGraph {
    UnitSquare() : TestGraph(1) {
        a = vertex(0, 0);
        b = vertex(0, 1);
        c = vertex(1, 0);
        d = vertex(1, 1);
        left = edge(a, b, 0, -1);
        bottom = edge(a, c, 0, 1);
        top = edge(b, d, 0, -1);
        right = edge(c, d, 0, 1);
    }
    Vertex *a, *b, *c, *d;
    Edge *left, *bottom, *top, *right;
};

TEST(ClassifyRegions, SquareSidesAndOneQuestion) {
    UnitSquare g;
    RecordingOracle oracle(1, any_positive);
    ASSERT_TRUE(classify_regions(g.ctx, oracle));
    EXPECT_EQ(g.bottom->side, 1);
    EXPECT_EQ(g.right->side, 1);
    EXPECT_EQ(g.top->side, -1);
    EXPECT_EQ(g.left->side, -1);
    EXPECT_EQ(oracle.calls, (std::vector<std::vector<int>>{{1}}));
}

TEST(ClassifyRegions, NothingSelectedDeletesEveryEdge) {
    UnitSquare g;
    RecordingOracle oracle(1, [](const std::vector<int>&) { return 0; });
    ASSERT_TRUE(classify_regions(g.ctx, oracle));
    EXPECT_TRUE(g.ctx.edge_list.empty());
    for (Vertex* v = g.ctx.vertices; v; v = v->next) EXPECT_TRUE(v->edges.empty());
}

TEST(ClassifyRegions, OracleFailureStopsAtOnce) {
    UnitSquare g;
    RecordingOracle oracle(1, [](const std::vector<int>&) { return -1; });
    EXPECT_FALSE(classify_regions(g.ctx, oracle));
    EXPECT_EQ(oracle.calls.size(), 1u);
}

// A doubled edge (winding 2) moves the depth by one, and a depth back at zero
// forgets how it was entered: the next crossing enters afresh, whatever its sign.
TEST(ClassifyRegions, DepthMovesByOneAndForgetsItsEntrySign) {
    TestGraph g(2);
    Vertex* l0 = g.vertex(0, 0);
    Vertex* l2 = g.vertex(0, 2);
    Vertex* l4 = g.vertex(0, 4);
    Vertex* l6 = g.vertex(0, 6);
    g.edge(l0, g.vertex(4, 0), 0, 2);
    g.edge(l2, g.vertex(4, 2), 0, -1);
    g.edge(l4, g.vertex(4, 4), 0, -1);
    g.edge(l6, g.vertex(4, 6), 1, 1);
    RecordingOracle oracle(2, any_positive);
    ASSERT_TRUE(classify_regions(g.ctx, oracle));
    // Left of x 4: e1 enters (depth 1, not 2), e2 leaves, e3 enters afresh
    // (depth 1 again, a memo hit). Once e1 has ended, e2 enters and e3, in the same
    // direction, goes one deeper.
    EXPECT_EQ(oracle.calls, (std::vector<std::vector<int>>{{1, 0}, {0, 0}, {2, 0}}));
}

// The same depths entered from opposite directions react differently to the next
// edge: below e the depth of polygon 0 is 1 in both strips, entered with +1 and
// then with -1, so crossing e goes to depth 2 in one strip and back to 0 in the
// other. A remembered crossing must not confuse the two.
TEST(ClassifyRegions, EntrySignIsPartOfTheState) {
    TestGraph g(2);
    Vertex* a0 = g.vertex(0, 0);
    Vertex* e0 = g.vertex(0, 5);
    Vertex* f0 = g.vertex(0, 9);
    Vertex* mid = g.vertex(2, 0);
    Vertex* b1 = g.vertex(4, 0);
    Vertex* e1 = g.vertex(4, 5);
    Vertex* f1 = g.vertex(4, 9);
    g.edge(a0, mid, 0, 1);
    g.edge(mid, b1, 0, -1);
    g.edge(e0, e1, 0, 1);
    g.edge(f0, f1, 1, 1);
    RecordingOracle oracle(2, any_positive);
    ASSERT_TRUE(classify_regions(g.ctx, oracle));
    EXPECT_EQ(oracle.calls, (std::vector<std::vector<int>>{{1, 0}, {2, 0}, {0, 0}}));
}

// Dense per-phase arrays are reset by undoing what changed: a polygon touched in
// one strip must not leak into the next strip's states.
TEST(ClassifyRegions, StatesDoNotLeakBetweenStrips) {
    TestGraph g(3);
    // Polygon 2 spans x 0..1 only, polygon 0 spans x 0..3 above it.
    Vertex* a = g.vertex(0, 0);
    Vertex* b = g.vertex(0, 1);
    Vertex* c = g.vertex(0, 5);
    Vertex* d = g.vertex(0, 6);
    Vertex* e = g.vertex(1, 0);
    Vertex* f = g.vertex(1, 1);
    Vertex* h = g.vertex(3, 5);
    Vertex* i = g.vertex(3, 6);
    g.edge(a, b, 2, -1);
    g.edge(a, e, 2, 1);
    g.edge(b, f, 2, -1);
    g.edge(e, f, 2, 1);
    g.edge(c, d, 0, -1);
    g.edge(c, h, 0, 1);
    g.edge(d, i, 0, -1);
    g.edge(h, i, 0, 1);
    RecordingOracle oracle(3, any_positive);
    ASSERT_TRUE(classify_regions(g.ctx, oracle));
    // Without the reset polygon 2 would reach depth 2 in the second strip.
    EXPECT_EQ(oracle.calls, (std::vector<std::vector<int>>{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}}));
    int kept = 0;
    for (Edge* x = g.ctx.edge_list.head(); x; x = x->next) ++kept;
    EXPECT_EQ(kept, 8);
}

// ---------------------------------------------------------------- ring tree

struct RingMaker {
    explicit RingMaker(double eps = 1e-9) : ctx(eps, 1) {}
    Context ctx;
    RingTree tree;

    Vertex* chain(const Seq& pts) {
        Vertex* first = nullptr;
        Vertex* prev = nullptr;
        for (const Pt& p : pts) {
            Vertex* v = ctx.vertex_new(p.first, p.second);
            v->next = ctx.vertices;  // every vertex on the vertex list
            ctx.vertices = v;
            if (prev)
                prev->ring_next = v;
            else
                first = v;
            prev = v;
        }
        return first;
    }

    Ring* ring(const Seq& pts) { return ring_new(ctx, chain(pts)); }
    Ring* insert(const Seq& pts) {
        Ring* r = ring(pts);
        ring_insert(tree, r);
        return r;
    }
};

const Seq kSquare8 = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
const Seq kDiamond = {{1, 0}, {2, 1}, {1, 2}, {0, 1}};

TEST(RingNew, TwoVerticesNoReversalBoxSpansBoth) {
    RingMaker m;
    Vertex* first = m.chain({{3, 1}, {1, 4}});
    Ring* r = ring_new(m.ctx, first);
    EXPECT_EQ(r->first, first);
    EXPECT_EQ(chain_points(r->first), (Seq{{3, 1}, {1, 4}}));
    EXPECT_EQ(r->min_x, 1);
    EXPECT_EQ(r->max_x, 3);
    EXPECT_EQ(r->min_y, 1);
    EXPECT_EQ(r->max_y, 4);
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(r->children, nullptr);
}

TEST(RingNew, ClockwiseIsReversedCounterClockwiseKept) {
    RingMaker m;
    Ring* cw = m.ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_EQ(chain_points(cw->first), (Seq{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    Ring* ccw = m.ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(chain_points(ccw->first), (Seq{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    Ring* flat = m.ring({{0, 0}, {1, 0}, {2, 0}});  // zero area: unchanged
    EXPECT_EQ(chain_points(flat->first), (Seq{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(PointInRing, EvenOddWithHalfOpenEdges) {
    RingMaker m;
    Ring* r = m.ring({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_EQ(point_in_ring(r, 2, 2), 1);
    EXPECT_EQ(point_in_ring(r, 5, 2), 0);
    EXPECT_EQ(point_in_ring(r, -1, 2), 0);
    EXPECT_EQ(point_in_ring(r, 2, 4), 1);  // the sides reach up to the line: counted
    EXPECT_EQ(point_in_ring(r, 2, 0), 0);  // no side lies strictly below y 0
}

TEST(RingInsert, DiamondNestsInSquareWithIdenticalBoxInEitherOrder) {
    for (bool square_first : {true, false}) {
        RingMaker m;
        Ring* square = square_first ? m.insert(kSquare8) : nullptr;
        Ring* diamond = m.insert(kDiamond);
        if (!square_first) square = m.insert(kSquare8);
        EXPECT_EQ(m.tree.top_level(), square) << square_first;
        EXPECT_EQ(square->next, nullptr);
        EXPECT_EQ(square->children, diamond);
        EXPECT_EQ(diamond->next, nullptr);
    }
}

TEST(RingInsert, SiblingsDisjointAndNested) {
    RingMaker m;
    // Identical boxes, neither test point inside the other ring: siblings.
    Ring* l1 = m.insert({{0, 0}, {1, 0}, {0, 1}});
    Ring* l2 = m.insert({{1, 1}, {0, 1}, {1, 0}});
    EXPECT_EQ(m.tree.top_level(), l2);
    EXPECT_EQ(l2->next, l1);
    // A disjoint ring goes to the front; a ring around everything adopts them all
    // (each moved to the front of its children, so their order turns round).
    Ring* far = m.insert({{5, 5}, {6, 5}, {6, 6}});
    EXPECT_EQ(m.tree.top_level(), far);
    Ring* big = m.insert({{-1, -1}, {10, -1}, {10, 10}, {-1, 10}});
    EXPECT_EQ(m.tree.top_level(), big);
    EXPECT_EQ(big->next, nullptr);
    EXPECT_EQ(big->children, l1);
    EXPECT_EQ(l1->next, l2);
    EXPECT_EQ(l2->next, far);
    // A ring inside one child descends to it.
    Ring* inner = m.insert({{5.5, 5.2}, {5.9, 5.2}, {5.9, 5.6}});
    EXPECT_EQ(far->children, inner);
}

// ---------------------------------------------------------------- tracing

TEST(TraceBoundaries, SquareGivesOneRingFirstIsTracedLast) {
    UnitSquare g;
    RecordingOracle oracle(1, any_positive);
    ASSERT_TRUE(classify_regions(g.ctx, oracle));
    RingTree tree;
    trace_boundaries(g.ctx, tree);
    EXPECT_TRUE(g.ctx.edge_list.empty());
    Ring* r = tree.top_level();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->next, nullptr);
    // Traced a, b, d, c (clockwise) from the left edge, so reversed to start at c.
    EXPECT_EQ(r->first, g.c);
    EXPECT_EQ(chain_points(r->first), (Seq{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    for (Vertex* v = g.ctx.vertices; v; v = v->next) {
        EXPECT_FALSE(v->pending);
        EXPECT_EQ(v->copy_of, nullptr);
        EXPECT_TRUE(v->edges.empty());
    }
}

// Two unit squares touching at the corner (1, 1), with the sides that the
// classification would give them.
struct CornerSquares : TestGraph {
    CornerSquares() : TestGraph(2) {
        Vertex* a = vertex(0, 0);
        Vertex* b = vertex(0, 1);
        Vertex* c = vertex(1, 0);
        corner = vertex(1, 1);
        Vertex* e = vertex(1, 2);
        Vertex* f = vertex(2, 1);
        Vertex* h = vertex(2, 2);
        edge(a, b, -1);
        edge(a, c, 1);
        edge(b, corner, -1);
        edge(c, corner, 1);
        edge(corner, e, -1);
        edge(corner, f, 1);
        edge(e, h, -1);
        edge(f, h, 1);
    }
    Vertex* corner;
};

void expect_corner_rings(const RingTree& tree, const Vertex* corner) {
    Ring* later = tree.top_level();
    ASSERT_NE(later, nullptr);
    Ring* earlier = later->next;
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(earlier->next, nullptr);
    int originals = 0, copies = 0;
    for (const Ring* r : {later, earlier}) {
        const Seq s = chain_points(r->first);
        EXPECT_EQ(s.size(), 4u);
        EXPECT_GT(shoelace(s), 0.0);
        for (const Vertex* v = r->first; v; v = v->ring_next) {
            if (v == corner) ++originals;
            if (v->copy_of == corner) ++copies;
        }
    }
    EXPECT_EQ(originals, 1);
    EXPECT_EQ(copies, 1);
    for (const Vertex* v = later->first; v; v = v->ring_next)
        EXPECT_NE(v->copy_of, corner) << "the ring finished last holds the vertex itself";
}

TEST(TraceBoundaries, CornerTouchingSquaresSeparateRings) {
    CornerSquares g;
    RingTree tree;
    trace_boundaries(g.ctx, tree);
    expect_corner_rings(tree, g.corner);
}

// Starting on the lower square's top edge the walk passes the corner, runs round
// the upper square and meets the corner again: that loop is cut out first.
TEST(TraceBoundaries, LoopAtRepeatedVertexIsCutOutFirst) {
    CornerSquares g;
    // The upper square's edges first in the corner's array.
    std::rotate(g.corner->edges.begin(), g.corner->edges.begin() + 2, g.corner->edges.end());
    RingTree tree;
    trace_boundaries(g.ctx, tree);
    EXPECT_TRUE(g.ctx.edge_list.empty());
    expect_corner_rings(tree, g.corner);
    // The loop (the upper square) was recorded first, so it stands behind.
    EXPECT_EQ(tree.top_level()->next->min_x, 1.0);
}

// Sides that do not close (one region classified differently in two strips): the
// walk reaches a vertex with no qualifying edge, records the open branch and
// closes the ring there; a walk that dead-ends after a single edge encloses
// nothing and makes no ring.
TEST(TraceBoundaries, NoQualifyingEdgeClosesTheRingThere) {
    UnitSquare g;
    g.left->side = -1;
    g.bottom->side = 1;
    g.top->side = -1;
    g.right->side = -1;  // would have to be +1 to lead on from (1, 1)
    RingTree tree;
    trace_boundaries(g.ctx, tree);
    EXPECT_TRUE(g.ctx.edge_list.empty());
    EXPECT_EQ(g.ctx.first_open_branch, OpenBranch::DeadEnd);
    Ring* r = tree.top_level();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->next, nullptr);
    // Traced a, b, d (clockwise, so reversed); a and d still had edges: copies.
    EXPECT_EQ(chain_points(r->first), (Seq{{1, 1}, {0, 1}, {0, 0}}));
    EXPECT_EQ(r->first->copy_of, g.d);
    EXPECT_EQ(r->first->ring_next->ring_next->copy_of, g.a);
    for (Vertex* v = g.ctx.vertices; v; v = v->next) {
        EXPECT_FALSE(v->pending);
        EXPECT_TRUE(v->edges.empty());
    }
}

// ---------------------------------------------------------------- hole joining

TEST(SortRings, StableByMinX) {
    for (size_t n = 0; n < 12; ++n) {
        Context ctx(1e-9, 1);
        std::vector<Ring*> rings;
        Ring* head = nullptr;
        Ring* tail = nullptr;
        for (size_t i = 0; i < n; ++i) {
            Ring* r = ctx.ring_alloc();
            r->min_x = double((i * 7) % 4);
            rings.push_back(r);
            if (tail)
                tail->next = r;
            else
                head = r;
            tail = r;
        }
        std::stable_sort(rings.begin(), rings.end(),
                         [](const Ring* a, const Ring* b) { return a->min_x < b->min_x; });
        std::vector<Ring*> got;
        for (Ring* r = sort_rings(head); r; r = r->next) got.push_back(r);
        EXPECT_EQ(got, rings) << n;
    }
}

TEST(LeftmostVertex, ToleranceThenLowestEarlierOnTie) {
    RingMaker m;
    Ring r;
    r.first = m.chain({{2, 2}, {0.3, 5}, {0, 3}, {0.4, 3}, {0.2, 1}, {3, 0}});
    EXPECT_EQ(chain_points(leftmost_vertex(&r, 0.5)), (Seq{{0.2, 1}, {3, 0}}));
    r.first = m.chain({{1, 0}, {0, 2}, {0.25, 2}, {2, 3}});
    EXPECT_EQ(chain_points(leftmost_vertex(&r, 0.5)), (Seq{{0, 2}, {0.25, 2}, {2, 3}}));
}

// Hand-built trees for join_holes: rings made directly, nested by ring_insert.
struct JoinFixture : RingMaker {
    using RingMaker::RingMaker;
    Seq only_polygon() {
        join_holes(ctx, tree);
        Ring* r = tree.top_level();
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(r->next, nullptr);
        EXPECT_EQ(r->children, nullptr);
        return chain_points(r->first);
    }
};

TEST(JoinHoles, SquareHoleBridgedFromTheLeft) {
    JoinFixture m;
    m.insert({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    m.insert({{4, 4}, {6, 4}, {6, 6}, {4, 6}});
    const Seq s = m.only_polygon();
    EXPECT_EQ(
        s, (Seq{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 4}, {4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}, {0, 4}}));
    EXPECT_DOUBLE_EQ(shoelace(s), 96.0);
}

TEST(JoinHoles, BridgeEndsAtOuterVertexWithinEps) {
    JoinFixture m;
    m.insert({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5 + 1e-10}});
    m.insert({{4, 5}, {6, 4}, {6, 6}});
    const Seq s = m.only_polygon();
    EXPECT_EQ(s.size(), 5u + 3u + 2u);  // no new vertex: the end repeats
    EXPECT_EQ(std::count(s.begin(), s.end(), Pt{0, 5 + 1e-10}), 2);
}

// Twins made by hand: a hole vertex that is a copy of an outer vertex.
TEST(JoinHoles, TouchingHoleSplicedAtSharedPoint) {
    JoinFixture m;
    Vertex* outer = m.chain({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}});
    Vertex* k = outer->ring_next->ring_next->ring_next->ring_next;
    Vertex* d = m.ctx.vertex_copy(k);
    d->ring_next = m.chain({{5, 3}, {5, 7}});
    ring_insert(m.tree, ring_new(m.ctx, outer));
    ring_insert(m.tree, ring_new(m.ctx, d));
    const Seq s = m.only_polygon();
    EXPECT_EQ(s, (Seq{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}, {5, 7}, {5, 3}, {0, 5}}));
    EXPECT_DOUBLE_EQ(shoelace(s), 100.0 - 10.0);
}

// Two holes touching at (5, 5) and nothing else: merged, then one bridge.
TEST(JoinHoles, TouchingHolesMergedThenOneBridge) {
    JoinFixture m;
    m.insert({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Vertex* left = m.chain({{2, 4}, {5, 5}, {2, 6}});
    Vertex* shared = left->ring_next;
    Vertex* twin = m.ctx.vertex_copy(shared);
    twin->ring_next = m.chain({{8, 4}, {8, 6}});
    ring_insert(m.tree, ring_new(m.ctx, left));
    ring_insert(m.tree, ring_new(m.ctx, twin));
    const Seq s = m.only_polygon();
    EXPECT_DOUBLE_EQ(shoelace(s), 100.0 - 3.0 - 3.0);
    EXPECT_EQ(s.size(), 4u + 6u + 3u);  // outer, merged holes, new bridge end, two copies
    EXPECT_EQ(std::count(s.begin(), s.end(), Pt{5, 5}), 2);
    EXPECT_EQ(std::count(s.begin(), s.end(), Pt{0, 4}), 2);
}

TEST(JoinHoles, IslandInHoleBecomesLaterPolygon) {
    JoinFixture m;
    m.insert({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    m.insert({{2, 2}, {8, 2}, {8, 8}, {2, 8}});
    m.insert({{4, 4}, {6, 4}, {6, 6}, {4, 6}});
    m.insert({{20, 0}, {21, 0}, {21, 1}});
    join_holes(m.ctx, m.tree);
    std::vector<Seq> polys;
    for (Ring* r = m.tree.top_level(); r; r = r->next) polys.push_back(chain_points(r->first));
    ASSERT_EQ(polys.size(), 3u);
    EXPECT_EQ(polys[0], (Seq{{20, 0}, {21, 0}, {21, 1}}));
    EXPECT_DOUBLE_EQ(shoelace(polys[1]), 100.0 - 36.0);
    EXPECT_EQ(polys[2], (Seq{{4, 4}, {6, 4}, {6, 6}, {4, 6}}));
}

// The merged hole's leftmost vertex is where it touches the outer ring, with
// nothing further left: it is spliced in at that point.
TEST(JoinHoles, MergedHoleTouchingOuterIsSplicedWithoutBridge) {
    JoinFixture m;
    Vertex* outer = m.chain({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}});
    Vertex* k = outer->ring_next->ring_next->ring_next->ring_next;
    Vertex* c = m.chain({{5, 5}, {7, 4}, {9, 5}, {7, 6}});
    Vertex* d = m.ctx.vertex_copy(k);
    Vertex* d_mid = m.ctx.vertex_copy(c);
    d->ring_next = m.chain({{5, 3}});
    d->ring_next->ring_next = d_mid;
    d_mid->ring_next = m.chain({{5, 7}});
    Ring* outer_ring = ring_new(m.ctx, outer);
    Ring* c_ring = ring_new(m.ctx, c);
    Ring* d_ring = ring_new(m.ctx, d);
    ring_insert(m.tree, outer_ring);
    ring_insert(m.tree, d_ring);
    ring_insert(m.tree, c_ring);  // C first among the holes: it absorbs D
    ASSERT_EQ(outer_ring->children, c_ring);
    const size_t before = [&] {
        size_t n = 0;
        for (Vertex* v = m.ctx.vertices; v; v = v->next) ++n;
        return n;
    }();
    const Seq s = m.only_polygon();
    EXPECT_DOUBLE_EQ(shoelace(s), 100.0 - 4.0 - 10.0);
    EXPECT_EQ(s.size(), 5u + 4u + 4u);
    EXPECT_EQ(std::count(s.begin(), s.end(), Pt{0, 5}), 2);
    EXPECT_EQ(std::count(s.begin(), s.end(), Pt{5, 5}), 2);
    size_t after = 0;
    for (Vertex* v = m.ctx.vertices; v; v = v->next) ++after;
    EXPECT_EQ(after, before) << "no bridge vertex or copy made";
}

// An outer edge that ends between eps and 2 eps below the line is hidden from the
// banded search; the exact search finds it.
TEST(JoinHoles, HiddenCrossingFoundWithoutBands) {
    JoinFixture m(0.1);
    m.insert({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5.5}, {0.5, 4.85}});
    m.insert({{5, 5}, {6, 4}, {6, 6}});
    const Seq s = m.only_polygon();
    EXPECT_EQ(s.size(), 6u + 1u + 3u + 2u);
    const double c = ((5 - 5.5) / (4.85 - 5.5)) * 0.5;
    EXPECT_EQ(std::count(s.begin(), s.end(), Pt{c, 5}), 2);
    EXPECT_NEAR(shoelace(s), shoelace({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5.5}, {0.5, 4.85}}) - 1.0,
                1e-12);
}

// A "hole" that no line to the left reaches (it lies outside the outer ring): no
// slit could join it without crossing the outside, so it is an open branch and
// stays apart; the outer ring is left as it was. The hidden crossing above is no
// open branch.
TEST(JoinHoles, NoCandidateAnywhereIsAnOpenBranch) {
    JoinFixture m;
    Ring* outer = m.ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Ring* hole = m.ring({{-5, 1}, {-4, 1}, {-4, 2}});
    m.tree.root.children = outer;
    outer->children = hole;
    EXPECT_EQ(m.only_polygon(), (Seq{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_EQ(m.ctx.open_branches, 1);
    EXPECT_EQ(m.ctx.first_open_branch, OpenBranch::NoBridgeEnd);

    JoinFixture hidden(0.1);
    hidden.insert({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5.5}, {0.5, 4.85}});
    hidden.insert({{5, 5}, {6, 4}, {6, 6}});
    hidden.only_polygon();
    EXPECT_FALSE(hidden.ctx.unresolved());
}

}  // namespace
}  // namespace polyweave
