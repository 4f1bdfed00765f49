// The graph records and the rings as read: adjacency order, the tolerant vertex
// order, sparse windings, the list primitives, and the edge and vertex lists that
// reading leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;

std::string describe(const Vertex* v) {
    std::ostringstream out;
    out << "(" << v->x << "," << v->y << ")";
    return out.str();
}

// "low-high:w" with the winding of every polygon in slot order.
std::vector<std::string> edge_list(const Context& ctx) {
    std::vector<std::string> out;
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) {
        std::string s = describe(e->low) + "-" + describe(e->high) + ":";
        for (int32_t i = 0; i < ctx.polygon_count; ++i)
            s += (i ? "," : "") + std::to_string(e->windings.at(i));
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> vertex_list(const Context& ctx) {
    std::vector<std::string> out;
    for (const Vertex* v = ctx.vertices; v; v = v->next) out.push_back(describe(v));
    return out;
}

// ---------------------------------------------------------------------------
// Adjacency arrays

TEST(VertexEdges, AddAndRemoveKeepEntriesPackedInOrder) {
    Context ctx(1e-9, 1);
    Vertex* v = ctx.vertex_new(0, 0);
    Vertex* w = ctx.vertex_new(1, 0);
    Edge* a = ctx.edge_new(v, w);
    Edge* b = ctx.edge_new(v, w);
    Edge* c = ctx.edge_new(v, w);
    Edge* d = ctx.edge_new(v, w);
    vertex_add_edge(v, a);
    vertex_add_edge(v, b);
    vertex_add_edge(v, c);
    EXPECT_EQ(v->edges, (EdgeArray{a, b, c}));
    vertex_remove_edge(v, a);
    EXPECT_EQ(v->edges, (EdgeArray{b, c}));
    vertex_add_edge(v, d);  // right after the last entry, never later
    EXPECT_EQ(v->edges, (EdgeArray{b, c, d}));
    vertex_remove_edge(v, a);  // absent: nothing changes
    EXPECT_EQ(v->edges, (EdgeArray{b, c, d}));
}

TEST(VertexEdges, RemoveTakesOnlyTheFirstOfRepeatedEntries) {
    Context ctx(1e-9, 1);
    Vertex* v = ctx.vertex_new(0, 0);
    Edge* a = ctx.edge_new(v, v);
    Edge* b = ctx.edge_new(v, v);
    v->edges = {a, b, a};
    vertex_remove_edge(v, a);
    EXPECT_EQ(v->edges, (EdgeArray{b, a}));
}

// Two entries live in the vertex itself, more in a heap array: the entries and
// their order are the same either way, through growth, removal, copies and swaps.
TEST(VertexEdges, EntriesSurviveMovingBetweenRecordAndHeap) {
    Context ctx(1e-9, 1);
    Vertex* v = ctx.vertex_new(0, 0);
    std::vector<Edge*> e;
    for (int i = 0; i < 9; ++i) e.push_back(ctx.edge_new(v, v));
    EdgeArray small{e[0], e[1]};
    EdgeArray large;
    for (int i = 2; i < 9; ++i) large.push_back(e[size_t(i)]);
    const EdgeArray small_copy = small;
    const EdgeArray large_copy = large;
    small.swap(large);
    EXPECT_EQ(small, large_copy);
    EXPECT_EQ(large, small_copy);
    large.swap(small);
    EXPECT_EQ(small, small_copy);
    EXPECT_EQ(large, large_copy);
    large.erase(large.begin());
    EXPECT_EQ(large, (EdgeArray{e[3], e[4], e[5], e[6], e[7], e[8]}));
    large.erase(std::remove(large.begin(), large.end(), e[5]), large.end());
    large.erase(large.begin() + 1, large.begin() + 3);
    EXPECT_EQ(large, (EdgeArray{e[3], e[7], e[8]}));
    EXPECT_EQ(large.front(), e[3]);
    EXPECT_EQ(large.back(), e[8]);
    large = small;
    EXPECT_EQ(large, small_copy);
    EdgeArray().swap(large);
    EXPECT_TRUE(large.empty());
    large.push_back(e[8]);
    EXPECT_EQ(large, (EdgeArray{e[8]}));
}

// Records are made in place in chunks and never move while the graph grows.
TEST(Context, RecordsStayWhereTheyWereMade) {
    Context ctx(1e-9, 2);
    std::vector<Vertex*> vertices;
    std::vector<Edge*> edges;
    for (int i = 0; i < 200000; ++i) {
        vertices.push_back(ctx.vertex_new(i, -i));
        if (i > 0) {
            Edge* e = ctx.edge_new(vertices[size_t(i) - 1], vertices[size_t(i)]);
            e->windings.set(i % 2, i);
            e->windings.set(1 - i % 2, -1);  // entries of their own, freed with the pool
            edges.push_back(e);
        }
    }
    for (int i = 0; i < 200000; ++i) {
        ASSERT_EQ(vertices[size_t(i)]->x, i);
        ASSERT_EQ(vertices[size_t(i)]->y, -i);
        ASSERT_TRUE(vertices[size_t(i)]->edges.empty());
    }
    for (size_t k = 0; k < edges.size(); ++k) {
        ASSERT_EQ(edges[k]->low, vertices[k]);
        ASSERT_EQ(edges[k]->windings.at(int32_t((k + 1) % 2)), int32_t(k + 1));
    }
    ctx.restart(1e-10);
    EXPECT_EQ(ctx.vertex_new(5, 6)->x, 5);
}

// ---------------------------------------------------------------------------
// The vertex order

struct CompareCase {
    double eps;
    double ax, ay, bx, by;
    int expected;
};

class VertexCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VertexCompare, FollowsTheDeadBandTests) {
    const CompareCase& c = GetParam();
    Context ctx(c.eps, 1);
    Vertex* a = ctx.vertex_new(c.ax, c.ay);
    Vertex* b = ctx.vertex_new(c.bx, c.by);
    EXPECT_EQ(vertex_compare(a, b, c.eps), c.expected);
    EXPECT_EQ(vertices_coincide(a, b, c.eps), c.expected == 0);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Cases, VertexCompare,
                         ::testing::Values(
                             // A difference of exactly eps lies inside the band, both coordinates.
                             CompareCase{0.5, 0, 0, 0.5, -0.5, 0}, CompareCase{0.5, 0, 0, 0.5, 0.75, -1},
                             CompareCase{0.5, 0.5, 0.75, 0, 0, 1},
                             // x within the band: y decides.
                             CompareCase{0.5, 0.5, 3, 0, 2, 1}, CompareCase{1e-9, 2, 0, 1, 5, 1},
                             CompareCase{1e-9, 1, 5, 2, 0, -1},
                             // eps 0: exact lexicographic order, only identical points coincide.
                             CompareCase{0, 1, 1, 1, 1, 0},
                             CompareCase{0, 1, 1, 1, std::nextafter(1.0, 2.0), -1},
                             CompareCase{0, std::nextafter(1.0, 2.0), 0, 1, 9, 1},
                             // A negative eps makes a vertex precede itself; a NaN eps coincides with
                             // all; a NaN coordinate passes its tests and leaves the other to decide.
                             CompareCase{-1, 3, 3, 3, 3, -1}, CompareCase{kNaN, 0, 0, 100, 100, 0},
                             CompareCase{1e-9, kNaN, 5, 1, 5, 0}, CompareCase{1e-9, kNaN, 0, 1, 1, -1}));

// ---------------------------------------------------------------------------
// Sparse windings

TEST(Windings, SumsByPolygonAndDropsZeros) {
    Windings a;
    a.set(3, 1);
    a.set(0, -1);
    Windings b;
    b.set(3, -1);
    b.set(1, 2);
    a.add(b);
    ASSERT_EQ(a.entries().size(), 2u);
    EXPECT_EQ(a.entries()[0].polygon, 0);
    EXPECT_EQ(a.entries()[1].polygon, 1);
    EXPECT_EQ(a.at(0), -1);
    EXPECT_EQ(a.at(1), 2);
    EXPECT_EQ(a.at(3), 0);
    a.set(0, 0);
    a.set(1, 0);
    EXPECT_TRUE(a.empty());
}

TEST(Windings, ManyMergedValuesDoNotWrapAt16Bits) {
    Windings sum;
    Windings one;
    one.set(0, 1);
    for (int i = 0; i < 40000; ++i) sum.add(one);
    EXPECT_EQ(sum.at(0), 40000);
    Windings big;
    big.set(0, std::numeric_limits<int32_t>::max());
    big.add(one);  // 32-bit wrap, defined
    EXPECT_EQ(big.at(0), std::numeric_limits<int32_t>::min());
}

// Pieces of one edge share its windings: a change to one piece, or a sum into
// it, leaves every other sharer as it was, whichever of them changes.
TEST(Windings, SharersAreCopiedWhenOneChanges) {
    Windings edge;
    edge.set(2, 1);
    edge.set(5, -1);
    Windings piece = edge;
    Windings other = piece;
    Windings from_five;
    from_five.set(5, 1);
    other.add(from_five);  // drops polygon 5 in `other` only
    piece.set(7, 3);
    EXPECT_EQ(edge.entries().size(), 2u);
    EXPECT_EQ(edge.at(5), -1);
    EXPECT_EQ(edge.at(7), 0);
    EXPECT_EQ(other.entries().size(), 1u);
    EXPECT_EQ(other.at(2), 1);
    EXPECT_EQ(piece.at(7), 3);
    EXPECT_EQ(piece.at(5), -1);
    // A sum of two sharers of the same entries doubles them in the one summed.
    Windings twin = edge;
    twin.add(edge);
    EXPECT_EQ(twin.at(2), 2);
    EXPECT_EQ(twin.at(5), -2);
    EXPECT_EQ(edge.at(2), 1);
    twin = edge;  // sharing again
    EXPECT_EQ(twin.at(2), 1);
}

// The windings as one word (no entry, one packed entry, or a shared block)
// against a map of polygon to value: every set, sum and copy gives the same
// entries in the same order, negative polygon indices and the ends of the 32-bit
// range included, and a copy never changes with the edge it was taken from.
TEST(Windings, AsAMapThroughSetsSumsAndCopies) {
    using Model = std::map<int32_t, int32_t>;
    auto wrap = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
    auto entries_of = [](const Windings& w) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const Winding& e : w.entries()) out.emplace_back(e.polygon, e.value);
        return out;
    };
    auto model_entries = [](const Model& m) {
        std::vector<std::pair<int32_t, int32_t>> out(m.begin(), m.end());
        return out;
    };
    const int32_t polygons[] = {0, 1, 2, 7, -1, -5, INT32_MAX, INT32_MAX - 1, INT32_MIN};
    const int32_t values[] = {1, -1, 2, 0, INT32_MAX, INT32_MIN, -3};
    std::mt19937 rng(11);
    auto polygon = [&] { return polygons[rng() % (rng() % 3 ? 4 : 9)]; };
    auto value = [&] { return values[rng() % (rng() % 3 ? 3 : 7)]; };
    std::vector<Windings> ws(6);
    std::vector<Model> ms(6);
    for (int round = 0; round < 40000; ++round) {
        const size_t i = rng() % ws.size(), j = rng() % ws.size();
        switch (rng() % 6) {
            case 0:
            case 1: {
                const int32_t p = polygon(), v = value();
                ws[i].set(p, v);
                if (v == 0)
                    ms[i].erase(p);
                else
                    ms[i][p] = v;
                break;
            }
            case 2: {
                const Model theirs = ms[j];
                ws[i].add(ws[j]);
                for (const auto& [p, v] : theirs) {
                    const int32_t sum = wrap(ms[i].count(p) ? ms[i][p] : 0, v);
                    if (sum == 0)
                        ms[i].erase(p);
                    else
                        ms[i][p] = sum;
                }
                break;
            }
            case 3: {
                std::vector<const Windings*> others;
                Model sum = ms[i];
                for (int k = int(rng() % 4); k >= 0; --k) {
                    const size_t o = rng() % ws.size();
                    others.push_back(&ws[o]);
                    for (const auto& [p, v] : ms[o]) sum[p] = wrap(sum.count(p) ? sum[p] : 0, v);
                }
                ws[i].add_all(others);
                for (auto it = sum.begin(); it != sum.end();) it = it->second == 0 ? sum.erase(it) : ++it;
                ms[i] = sum;
                break;
            }
            case 4:
                ws[i] = ws[j];
                ms[i] = ms[j];
                break;
            default: {
                Windings copy(ws[j]);
                ws[i] = copy;
                ms[i] = ms[j];
                break;
            }
        }
        for (size_t k = 0; k < ws.size(); ++k) {
            ASSERT_EQ(entries_of(ws[k]), model_entries(ms[k])) << "round " << round << ", windings " << k;
            ASSERT_EQ(ws[k].empty(), ms[k].empty());
        }
        const int32_t p = polygon();
        ASSERT_EQ(ws[i].at(p), ms[i].count(p) ? ms[i][p] : 0);
    }
}

// Reading keeps the coordinates apart until a ring is complete; the survivors of
// the near-collinear removal are those of the walk of the linked ring.
std::vector<Point> literal_collinear_removal(const std::vector<Point>& read, double eps) {
    const size_t n = read.size();
    std::vector<size_t> next(n);
    for (size_t k = 0; k < n; ++k) next[k] = (k + 1) % n;
    size_t head = 0;
    int64_t count = int64_t(n);
    if (count >= 3) {
        int64_t changed;
        do {
            changed = 0;
            size_t u = head;
            do {
                const size_t v = next[u], w = next[v];
                const double cross = (read[w].y - read[v].y) * (read[u].x - read[v].x) -
                                     (read[w].x - read[v].x) * (read[u].y - read[v].y);
                if (eps * 0.5 > cross && cross > eps * (-0.5)) {
                    next[u] = w;
                    if (v == head) head = w;
                    --count;
                    changed = count - 2;
                }
                u = next[u];
            } while (u != head && count > 2);
        } while (changed > 0);
    }
    std::vector<Point> out;
    if (count < 3) return out;
    // The vertex list: from the vertex after the head round to the head.
    for (size_t k = next[head], m = 0; m < size_t(count); k = next[k], ++m) out.push_back(read[k]);
    return out;
}

TEST(ReadPolygons, SurvivorsAsTheLinkedRingWalkLeavesThem) {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<int> coord(0, 6), len(0, 12);
    int64_t removed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<Point> ring(size_t(len(rng)));
        for (Point& p : ring) p = Point{double(coord(rng)), double(coord(rng))};
        const double eps = round % 3 == 0 ? 0.0 : (round % 3 == 1 ? 1.0 : 3.0);
        Context ctx(eps, 1);
        read_polygons(ctx, {ring});
        // Vertices are handed over from the last input index down.
        const std::vector<Point> expected = literal_collinear_removal({ring.rbegin(), ring.rend()}, eps);
        std::vector<Point> got;
        for (const Vertex* v = ctx.vertices; v; v = v->next) got.push_back(Point{v->x, v->y});
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].x, expected[k].x) << "round " << round;
            EXPECT_EQ(got[k].y, expected[k].y) << "round " << round;
        }
        removed += int64_t(ring.size() - got.size());
    }
    EXPECT_GT(removed, 1500);
}

// ---------------------------------------------------------------------------
// List primitives

TEST(EdgeList, UnlinkingAnEdgeTwiceLeavesTheListIntact) {
    Context ctx(1e-9, 1);
    Vertex* v = ctx.vertex_new(0, 0);
    Edge* a = ctx.edge_new(v, v);
    Edge* b = ctx.edge_new(v, v);
    Edge* c = ctx.edge_new(v, v);
    ctx.edge_list.push_back(a);
    ctx.edge_list.push_back(c);
    ctx.edge_list.insert_after(a, b);
    ctx.edge_list.unlink(b);
    ctx.edge_list.unlink(b);
    ctx.edge_list.unlink(a);
    ASSERT_EQ(ctx.edge_list.head(), c);
    EXPECT_EQ(ctx.edge_list.tail(), c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->prev, nullptr);
}

// The walk in record order meets exactly the edges of the list walk, each once:
// over several chunks of records, with pieces linked in after their edge, edges
// unlinked or deleted (the head among them), and records never linked.
TEST(EdgeList, RecordOrderWalkMeetsTheListedEdges) {
    Context ctx(1e-9, 1);
    Vertex* v = ctx.vertex_new(0, 0);
    Vertex* w = ctx.vertex_new(1, 0);
    auto listed = [&] {
        std::vector<Edge*> out;
        for (Edge* e = ctx.edge_list.head(); e; e = e->next) out.push_back(e);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto walked = [&] {
        std::vector<Edge*> out;
        ctx.for_each_listed_edge([&](Edge* e) { out.push_back(e); });
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_TRUE(walked().empty());
    ctx.edge_new(v, w);  // never linked
    EXPECT_TRUE(walked().empty());
    std::mt19937 rng(5);
    std::vector<Edge*> made;
    for (int round = 0; round < 3000; ++round) {
        const unsigned pick = rng() % 8;
        if (pick < 3 || made.empty()) {
            Edge* e = ctx.edge_new(v, w);
            vertex_add_edge(v, e);
            vertex_add_edge(w, e);
            ctx.edge_list.push_back(e);
            made.push_back(e);
        } else if (pick < 5 && ctx.edge_list.head()) {
            const std::vector<Edge*> now = listed();
            Edge* e = ctx.edge_new(v, w);
            vertex_add_edge(v, e);
            vertex_add_edge(w, e);
            ctx.edge_list.insert_after(now[rng() % now.size()], e);
            made.push_back(e);
        } else if (pick == 5) {
            ctx.edge_new(w, v);  // never linked
        } else if (pick == 6 && ctx.edge_list.head()) {
            ctx.edge_list.unlink(ctx.edge_list.head());
        } else {
            ctx.edge_delete(made[rng() % made.size()]);
        }
        if (round % 97 == 0) {
            ASSERT_EQ(walked(), listed()) << "round " << round;
        }
    }
    EXPECT_GT(listed().size(), 300u);
    EXPECT_EQ(walked(), listed());
    while (ctx.edge_list.head()) ctx.edge_list.unlink(ctx.edge_list.head());
    EXPECT_TRUE(walked().empty());
}

std::vector<Edge*> members(const SweepList& s) {
    std::vector<Edge*> out;
    for (Edge* e = s.head(); e; e = e->sweep_next) out.push_back(e);
    return out;
}

TEST(SweepList, BehavesLikeASinglyLinkedListFromASentinel) {
    Context ctx(1e-9, 1);
    Vertex* v = ctx.vertex_new(0, 0);
    std::vector<Edge*> e;
    for (int i = 0; i < 4; ++i) e.push_back(ctx.edge_new(v, v));
    SweepList s;
    for (int i = 0; i < 4; ++i) s.push_back(e[i]);
    s.unlink(e[3]);  // the tail: the tail moves to its predecessor
    EXPECT_EQ(s.tail(), e[2]);
    s.unlink(e[3]);  // not a member: nothing
    EXPECT_EQ(members(s), (std::vector<Edge*>{e[0], e[1], e[2]}));
    // Appending a member links the old tail to it and ends the list there: the
    // members after it fall off.
    s.push_back(e[1]);
    EXPECT_EQ(members(s), (std::vector<Edge*>{e[0], e[1]}));
    EXPECT_EQ(s.tail(), e[1]);
    s.unlink(e[2]);  // fell off: nothing
    s.push_back(e[2]);
    EXPECT_EQ(members(s), (std::vector<Edge*>{e[0], e[1], e[2]}));
}

// ---------------------------------------------------------------------------
// Reading rings

const std::vector<Point> kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(InputRings, CounterClockwiseSquare) {
    Context ctx(1e-9, 1);
    read_polygons(ctx, {kSquare});
    EXPECT_EQ(edge_list(ctx), (std::vector<std::string>{"(0,1)-(1,1):-1", "(1,0)-(1,1):1", "(0,0)-(1,0):1",
                                                        "(0,0)-(0,1):-1"}));
    EXPECT_EQ(vertex_list(ctx), (std::vector<std::string>{"(1,1)", "(1,0)", "(0,0)", "(0,1)"}));
    // Each vertex holds its two sides, the side towards the later input vertex
    // first (it was created first).
    for (const Vertex* v = ctx.vertices; v; v = v->next) EXPECT_EQ(v->edges.size(), 2u);
    const Edge* first = ctx.edge_list.head();
    EXPECT_EQ(first->high->edges[0], first);
}

TEST(InputRings, ClockwiseSquareHasOppositeSigns) {
    Context ctx(1e-9, 1);
    read_polygons(ctx, {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}});
    EXPECT_EQ(edge_list(ctx), (std::vector<std::string>{"(0,0)-(1,0):-1", "(1,0)-(1,1):-1", "(0,1)-(1,1):1",
                                                        "(0,0)-(0,1):1"}));
    EXPECT_EQ(vertex_list(ctx), (std::vector<std::string>{"(1,0)", "(1,1)", "(0,1)", "(0,0)"}));
}

TEST(InputRings, RepeatedFirstVertexKeepsTheLaterCopy) {
    Context ctx(1e-9, 1);
    read_polygons(ctx, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}});
    // The survivor at (0, 0) is the ring head (input index 4), so the sides start
    // from it and it ends the vertex list.
    EXPECT_EQ(edge_list(ctx), (std::vector<std::string>{"(0,0)-(0,1):-1", "(0,1)-(1,1):-1", "(1,0)-(1,1):1",
                                                        "(0,0)-(1,0):1"}));
    EXPECT_EQ(vertex_list(ctx), (std::vector<std::string>{"(0,1)", "(1,1)", "(1,0)", "(0,0)"}));
}

TEST(InputRings, NearCollinearVerticesGoByArea) {
    Context ctx(1e-3, 1);
    // (1, 0) lies on the bottom side; (2.0002, 1) stands off the right side by a
    // doubled triangle area of 0.0004 < eps / 2, so it goes too.
    read_polygons(ctx, {{{0, 0}, {1, 0}, {2, 0}, {2.0002, 1}, {2, 2}, {0, 2}}});
    EXPECT_EQ(vertex_list(ctx), (std::vector<std::string>{"(2,2)", "(2,0)", "(0,0)", "(0,2)"}));
    EXPECT_EQ(edge_list(ctx).size(), 4u);
}

TEST(InputRings, ShortAndCollinearRingsAreDiscarded) {
    for (const Polygons& polygons :
         {Polygons{{}}, Polygons{{{1, 1}}}, Polygons{{{0, 0}, {1, 0}}},
          Polygons{{{0, 0}, {1, 0}, {2, 1e-12}}}, Polygons{{{0, 0}, {0, 0}, {0, 0}, {1, 1}}}}) {
        Context ctx(1e-9, 1);
        read_polygons(ctx, polygons);
        EXPECT_EQ(ctx.vertices, nullptr);
        EXPECT_TRUE(ctx.edge_list.empty());
    }
}

TEST(InputRings, EpsZeroRemovesNothing) {
    Context ctx(0, 1);
    read_polygons(ctx, {{{0, 0}, {1, 0}, {2, 0}}});
    EXPECT_EQ(vertex_list(ctx).size(), 3u);
    EXPECT_EQ(edge_list(ctx), (std::vector<std::string>{"(1,0)-(2,0):1", "(0,0)-(1,0):1", "(0,0)-(2,0):-1"}));
}

TEST(InputRings, PolygonsReadFromTheLastOwnTheirSlots) {
    Context ctx(1e-9, 3);
    // Polygon 1 is discarded but keeps slot 1 at zero everywhere.
    read_polygons(ctx, {kSquare, {{5, 5}, {6, 6}}, {{2, 0}, {3, 0}, {2, 1}}});
    EXPECT_EQ(edge_list(ctx),
              (std::vector<std::string>{"(2,1)-(3,0):0,0,-1", "(2,0)-(3,0):0,0,1", "(2,0)-(2,1):0,0,-1",
                                        "(0,1)-(1,1):-1,0,0", "(1,0)-(1,1):1,0,0", "(0,0)-(1,0):1,0,0",
                                        "(0,0)-(0,1):-1,0,0"}));
    EXPECT_EQ(vertex_list(ctx),
              (std::vector<std::string>{"(3,0)", "(2,0)", "(2,1)", "(1,1)", "(1,0)", "(0,0)", "(0,1)"}));
}

TEST(InputRings, CoincidentEndsGiveAZeroWindingEdge) {
    Context ctx(1e-3, 1);
    // Two vertices 0.0005 apart between tall sides: each triangle they make with a
    // neighbour has a doubled area of 0.005, so both stay, and the side between
    // them has no direction in the vertex order.
    read_polygons(ctx, {{{0, 0}, {0.0005, 0}, {10, 10}, {-10, 10}}});
    ASSERT_EQ(edge_list(ctx).size(), 4u);
    EXPECT_EQ(edge_list(ctx)[2], "(0,0)-(0.0005,0):0");  // low is the earlier input vertex
    EXPECT_TRUE(ctx.edge_list.head()->next->next->windings.empty());
}

}  // namespace
}  // namespace polyweave
