// The fast paths of classification and hole joining against the plain algorithms
// they replace, on thousands of seeded inputs: grid layouts with shared sides and
// corners, frames full of holes that touch each other and the frame, nested rings,
// random crossing polygons and near-degenerate copies within a few eps.
//
// Classification is compared with a literal sweep kept here (every strip walked
// from the bottom, a map of dense depth tuples as the memo): the same sides, the
// same deleted edges, the same questions to the oracle in the same order. Hole
// joining with the outer-ring index is compared with the full scans: the same
// rings, vertex for vertex, and the same vertex list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "polyweave/classification.hpp"
#include "polyweave/hole_joining.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave/tracing.hpp"
#include "polyweave_inputs.hpp"
#include "polyweave_sweep_reference.hpp"

namespace polyweave {
namespace {

using Polygons = std::vector<std::vector<Point>>;
using Depths = std::vector<int>;
using Operation = std::function<int(const Depths&)>;

// ---------------------------------------------------------------- operations

int any_of(const Depths& d) {
    for (int x : d)
        if (x > 0) return 1;
    return 0;
}
int all_of(const Depths& d) {
    for (int x : d)
        if (x <= 0) return 0;
    return 1;
}
int odd(const Depths& d) {
    int s = 0;
    for (int x : d) s += x;
    return s % 2;
}
int first_only(const Depths& d) {
    if (d.empty() || d[0] <= 0) return 0;
    for (size_t i = 1; i < d.size(); ++i)
        if (d[i] > 0) return 0;
    return 1;
}
int majority(const Depths& d) {
    int n = 0;
    for (int x : d) n += x > 0;
    return 2 * n > int(d.size());
}
// Selects the region outside every polygon too, where one answer decides the
// regions between separate outlines.
int none_or_two(const Depths& d) {
    int n = 0;
    for (int x : d) n += x > 0;
    return n == 0 || n == 2;
}
// Depends on the depth values themselves, not only on which are positive.
int depth_parity(const Depths& d) {
    int s = 0;
    for (size_t i = 0; i < d.size(); ++i) s += d[i] * int(i + 1);
    return s % 3 == 1;
}

const std::vector<Operation> kOperations = {any_of,   all_of,      odd,         first_only,
                                            majority, none_or_two, depth_parity};

// Records every question, and fails at the question `fail_at` (counted from 0).
// With `ctx`, it answers as the pipeline does once the attempt has an open branch:
// 0, with nothing asked or recorded.
class RecordingOracle : public RegionOracle {
public:
    RecordingOracle(int32_t polygons, Operation f, size_t fail_at = SIZE_MAX, const Context* ctx = nullptr)
        : polygons_(polygons), f_(std::move(f)), fail_at_(fail_at), ctx_(ctx) {}

    int inside(const std::vector<DepthEntry>& depths) override {
        if (ctx_ && ctx_->unresolved()) return 0;
        Depths dense(size_t(polygons_), 0);
        for (const DepthEntry& d : depths) dense[size_t(d.polygon)] = d.depth;
        calls.push_back(dense);
        if (calls.size() - 1 == fail_at_) return -1;
        return f_(dense);
    }

    std::vector<Depths> calls;

private:
    int32_t polygons_;
    Operation f_;
    size_t fail_at_;
    const Context* ctx_;
};

// ---------------------------------------------------------------- the literal sweep

// Every strip walked up from the bottom with the depths counted afresh, a map of
// whole depth tuples for the memo, and the list passes exactly as described for
// the phase: an edge that joins while active, or leaves without having joined, is
// an open branch, and the sweep goes on to the end all the same.
bool reference_classify(Context& ctx, RegionOracle& oracle) {
    Vertex* first = ctx.vertices;
    if (!first) return true;
    SweepList sweep;
    sort_sweep_list(sweep, first->edges, ctx.eps);
    std::map<std::vector<DepthEntry>, bool,
             bool (*)(const std::vector<DepthEntry>&, const std::vector<DepthEntry>&)>
        memo([](const std::vector<DepthEntry>& a, const std::vector<DepthEntry>& b) {
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(), [](const DepthEntry& x, const DepthEntry& y) {
                    return x.polygon != y.polygon ? x.polygon < y.polygon : x.depth < y.depth;
                });
        });
    std::vector<int32_t> depths(size_t(ctx.polygon_count), 0);
    std::vector<int32_t> signs(size_t(ctx.polygon_count), 0);
    for (Vertex* v = first->next; v; v = v->next) {
        std::fill(depths.begin(), depths.end(), 0);
        std::fill(signs.begin(), signs.end(), 0);
        int inside = 0;
        for (Edge* e = sweep.head(); e; e = e->sweep_next) {
            if (!e->sweep_next) {
                e->side = inside > 0 ? -1 : 0;
                break;
            }
            for (const Winding& w : e->windings.entries()) {
                const size_t i = size_t(w.polygon);
                if (w.value == 0) continue;
                if (depths[i] == 0) {
                    signs[i] = w.value;
                    depths[i] = 1;
                } else {
                    depths[i] += (w.value > 0) == (signs[i] > 0) ? 1 : -1;
                }
            }
            std::vector<DepthEntry> key;
            for (size_t i = 0; i < depths.size(); ++i)
                if (depths[i] != 0) key.push_back(DepthEntry{int32_t(i), depths[i]});
            auto it = memo.find(key);
            if (it == memo.end()) {
                const int answer = oracle.inside(key);
                if (answer < 0) return false;
                it = memo.emplace(key, answer > 0).first;
            }
            const int t = it->second ? 1 : 0;
            if (t == inside) {
                e->side = 0;
            } else {
                inside = t;
                e->side = t > 0 ? 1 : -1;
            }
        }
        size_t i = 0;
        while (i < v->edges.size()) {
            Edge* e = v->edges[i];
            if (e->low == v) {
                if (e->in_sweep) ctx.open_branch(OpenBranch::MetTwice);
                sweep_insert(sweep, e, ctx.eps);
                ++i;
                continue;
            }
            if (!e->in_sweep) ctx.open_branch(OpenBranch::NoSide);
            sweep.unlink(e);
            if (e->side != 0) {
                ++i;
                continue;
            }
            ctx.edge_delete(e);
            if (i < v->edges.size() && v->edges[i] == e) ++i;
        }
    }
    return true;
}

// ---------------------------------------------------------------- snapshots

uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The graph as index numbers: every vertex with its coordinates and its edges
// array, every edge with its ends and its side.
std::string graph_snapshot(const Context& ctx) {
    std::unordered_map<const Vertex*, size_t> vertex_index;
    std::unordered_map<const Edge*, size_t> edge_index;
    for (const Vertex* v = ctx.vertices; v; v = v->next) vertex_index.emplace(v, vertex_index.size());
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next) edge_index.emplace(e, edge_index.size());
    std::string out;
    for (const Vertex* v = ctx.vertices; v; v = v->next) {
        out += "v " + std::to_string(bits(v->x)) + " " + std::to_string(bits(v->y)) + ":";
        for (const Edge* e : v->edges) {
            auto it = edge_index.find(e);
            out += " " + (it == edge_index.end() ? std::string("gone") : std::to_string(it->second));
        }
        out += "\n";
    }
    for (const Edge* e = ctx.edge_list.head(); e; e = e->next)
        out += "e " + std::to_string(vertex_index.at(e->low)) + " " +
               std::to_string(vertex_index.at(e->high)) + " " + std::to_string(e->side) + "\n";
    return out;
}

// The result rings vertex for vertex (coordinates bit for bit, copies marked,
// each vertex by its place in the vertex list), then the vertex list itself.
std::string rings_snapshot(const Context& ctx, const Ring* top_level) {
    std::unordered_map<const Vertex*, size_t> index;
    for (const Vertex* v = ctx.vertices; v; v = v->next) index.emplace(v, index.size());
    std::string out;
    for (const Ring* r = top_level; r; r = r->next) {
        out += "ring";
        size_t n = 0;
        for (const Vertex* v = r->first; v && n <= index.size(); v = v->ring_next, ++n)
            out += " " + std::to_string(index.count(v) ? index.at(v) : SIZE_MAX);
        out += r->children ? " children\n" : "\n";
    }
    for (const Vertex* v = ctx.vertices; v; v = v->next)
        out += std::to_string(bits(v->x)) + "," + std::to_string(bits(v->y)) + (v->copy_of ? "c " : " ");
    return out;
}

// ---------------------------------------------------------------- runs

struct Run {
    std::unique_ptr<Context> ctx;
    RingTree tree;
    std::vector<Depths> calls;
    bool classified = false;
    std::string graph;  // after classification
};

enum class Classifier { Reference, Production };

// Reads, builds the graph and classifies; traces when the classification held.
std::unique_ptr<Run> classify_run(const Polygons& polygons, const Operation& op, double eps, Classifier which,
                                  size_t fail_at = SIZE_MAX) {
    auto run = std::make_unique<Run>();
    run->ctx = std::make_unique<Context>(eps, int32_t(polygons.size()));
    read_polygons(*run->ctx, polygons);
    if (!run->ctx->vertices) return run;
    build_planar_graph(*run->ctx);
    RecordingOracle oracle(int32_t(polygons.size()), op, fail_at, run->ctx.get());
    run->classified = which == Classifier::Reference ? reference_classify(*run->ctx, oracle)
                                                     : classify_regions(*run->ctx, oracle);
    run->calls = oracle.calls;
    run->graph = graph_snapshot(*run->ctx);
    if (run->classified && !run->ctx->unresolved() && !run->ctx->edge_list.empty())
        trace_boundaries(*run->ctx, run->tree);
    return run;
}

// Both classifiers on the same input; on success, both rings joined with and
// without the outer-ring index. Returns a description of the first difference.
std::string compare_everything(const Polygons& polygons, const Operation& op, double eps,
                               size_t fail_at = SIZE_MAX) {
    auto reference = classify_run(polygons, op, eps, Classifier::Reference, fail_at);
    auto fast = classify_run(polygons, op, eps, Classifier::Production, fail_at);
    if (reference->classified != fast->classified) return "classification outcome";
    if (reference->calls != fast->calls) return "oracle calls";
    if (reference->ctx->unresolved() != fast->ctx->unresolved()) return "open branch";
    // An attempt with an open branch is abandoned, and its graph is never read: the
    // production sweep stops at the first open branch, the literal one goes on.
    if (fast->ctx->unresolved()) {
        if (reference->ctx->first_open_branch != fast->ctx->first_open_branch) return "first open branch";
        return "";
    }
    if (reference->graph != fast->graph) return "graph after classification";
    if (!fast->classified) return "";
    join_holes(*reference->ctx, reference->tree, SIZE_MAX);
    join_holes(*fast->ctx, fast->tree, 0);
    if (rings_snapshot(*reference->ctx, reference->tree.top_level()) !=
        rings_snapshot(*fast->ctx, fast->tree.top_level()))
        return "joined rings";
    return "";
}

// ---------------------------------------------------------------- input families

using testing_inputs::Inputs;

const Operation& pick_operation(Inputs& in) {
    return kOperations[size_t(in.integer(0, int(kOperations.size()) - 1))];
}

std::vector<Point> box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<Point> maybe_reversed(Inputs& in, std::vector<Point> p) {
    if (in.chance(0.5)) std::reverse(p.begin(), p.end());
    return p;
}

// Rectangles on a small integer grid: shared sides, corners and T-joins.
Polygons grid_rectangles(Inputs& in, int count, int size) {
    Polygons out;
    for (int i = 0; i < count; ++i) {
        const int x0 = in.integer(0, size - 1), y0 = in.integer(0, size - 1);
        const int x1 = in.integer(x0 + 1, size), y1 = in.integer(y0 + 1, size);
        out.push_back(maybe_reversed(in, box(x0, y0, x1, y1)));
    }
    return out;
}

// A frame with many small squares in it on a lattice; neighbours share corners or
// sides now and then, and some touch the frame.
Polygons frame_with_squares(Inputs& in) {
    const int n = in.integer(2, 7);
    Polygons out{box(0, 0, 2 * n, 2 * n)};
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            if (in.chance(0.3)) continue;
            const double x = 2 * i + (in.chance(0.7) ? 0.5 : in.integer(0, 1));
            const double y = 2 * j + (in.chance(0.7) ? 0.5 : in.integer(0, 1));
            const double w = in.chance(0.6) ? 1.0 : in.integer(1, 2) * 0.5 + 0.5;
            out.push_back(maybe_reversed(in, box(x, y, std::min(x + w, 2.0 * n), std::min(y + w, 2.0 * n))));
        }
    }
    return out;
}

// Diamonds and squares of a checkerboard that touch at corners.
Polygons checkerboard(Inputs& in) {
    const int n = in.integer(2, 6);
    Polygons out{box(-1, -1, n + 1, n + 1)};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if ((i + j) % 2 == 0 && !in.chance(0.15))
                out.push_back(maybe_reversed(in, box(i, j, i + 1, j + 1)));
    return out;
}

// Random polygons with real coordinates: many proper crossings.
Polygons random_polygons(Inputs& in) {
    Polygons out(size_t(in.integer(1, 4)));
    for (std::vector<Point>& p : out) {
        const int m = in.integer(3, 9);
        for (int j = 0; j < m; ++j) p.push_back({in.uniform(0, 10), in.uniform(0, 10)});
    }
    return out;
}

// Integer points and their copies moved by a few eps: the dead band and the
// order that is not transitive.
Polygons near_degenerate(Inputs& in, double eps) {
    Polygons out(size_t(in.integer(1, 4)));
    for (size_t i = 0; i < out.size(); ++i) {
        std::vector<Point>& p = out[i];
        if (i > 0 && in.chance(0.5)) {
            p = out[size_t(in.integer(0, int(i) - 1))];
        } else {
            const int m = in.integer(3, 7);
            for (int j = 0; j < m; ++j) p.push_back({double(in.integer(0, 3)), double(in.integer(0, 3))});
        }
        for (Point& q : p) {
            q.x += eps * in.integer(-3, 3) * 0.7;
            q.y += eps * in.integer(-3, 3) * 0.7;
        }
    }
    return out;
}

// Nested squares and rings around them: holes with islands with holes.
Polygons nested(Inputs& in) {
    Polygons out;
    const int depth = in.integer(2, 5);
    for (int k = 0; k < depth; ++k) out.push_back(maybe_reversed(in, box(k, k, 12 - k, 12 - k)));
    for (int k = 0; k < in.integer(0, 6); ++k) {
        const int x = in.integer(0, 10), y = in.integer(0, 10);
        out.push_back(maybe_reversed(in, box(x, y, x + in.integer(1, 2), y + in.integer(1, 2))));
    }
    return out;
}

#define EXPECT_SAME(polygons, op, eps, seed)                                        \
    do {                                                                            \
        const std::string difference = compare_everything(polygons, op, eps);       \
        if (!difference.empty()) FAIL() << "seed " << (seed) << ": " << difference; \
    } while (0)

// ---------------------------------------------------------------- the runs

TEST(IncrementalClassification, GridRectangles) {
    for (uint64_t seed = 0; seed < 1500; ++seed) {
        Inputs in(seed);
        const Polygons p = grid_rectangles(in, in.integer(1, 7), in.integer(2, 9));
        EXPECT_SAME(p, pick_operation(in), 1e-9, seed);
    }
}

TEST(IncrementalClassification, FramesAndCheckerboards) {
    for (uint64_t seed = 0; seed < 800; ++seed) {
        Inputs in(seed);
        const Polygons p = seed % 2 ? frame_with_squares(in) : checkerboard(in);
        const Operation& op = in.chance(0.5) ? Operation(first_only) : pick_operation(in);
        EXPECT_SAME(p, op, 1e-9, seed);
    }
}

TEST(IncrementalClassification, NestedRings) {
    for (uint64_t seed = 0; seed < 500; ++seed) {
        Inputs in(seed);
        EXPECT_SAME(nested(in), in.chance(0.5) ? Operation(odd) : pick_operation(in), 1e-9, seed);
    }
}

TEST(IncrementalClassification, RandomCrossingPolygons) {
    for (uint64_t seed = 0; seed < 1000; ++seed) {
        Inputs in(seed);
        EXPECT_SAME(random_polygons(in), pick_operation(in), 1e-9, seed);
    }
}

TEST(IncrementalClassification, NearDegenerateAndAnyEps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tolerances[] = {1e-9, 0.0, 1e-6, 0.01, 0.1, 0.3, 0.7, -0.5, nan};
    for (uint64_t seed = 0; seed < 1800; ++seed) {
        Inputs in(seed);
        const double eps = tolerances[seed % 9];
        const double jitter = std::isfinite(eps) && eps > 0 ? eps : 1e-9;
        // Frames and jittered copies only with tolerances small against the
        // geometry: with eps near the size of the squares the graph phases run
        // to their caps, which takes long and says nothing more here.
        const bool small = eps >= 0.0 && eps < 0.05;
        const Polygons p = !small          ? grid_rectangles(in, in.integer(1, 5), 4)
                           : seed % 3 == 0 ? near_degenerate(in, jitter)
                           : seed % 3 == 1 ? grid_rectangles(in, in.integer(1, 5), 4)
                                           : frame_with_squares(in);
        EXPECT_SAME(p, pick_operation(in), eps, seed);
    }
}

// Graphs made at random, not planar: edges cross, stand vertical or at a point,
// have no windings or two entries in one array, and the vertex list need not be
// in vertex order, so an edge can be met at its high end before its low end. The
// sweep is then anything but a tidy stack of strips, and changes at one vertex
// land at separate places of the list.
void random_graph(Context& ctx, uint64_t seed, int max_vertices = 14) {
    Inputs in(seed);
    const int n = in.integer(2, max_vertices);
    const int grid = in.integer(1, 5);
    std::vector<Vertex*> vertices;
    for (int i = 0; i < n; ++i) {
        Vertex* v = ctx.vertex_new(in.integer(0, grid), in.integer(0, grid) + (in.chance(0.2) ? 0.5 : 0.0));
        vertices.push_back(v);
    }
    if (in.chance(0.8))
        std::stable_sort(vertices.begin(), vertices.end(),
                         [&](const Vertex* a, const Vertex* b) { return vertex_compare(a, b, ctx.eps) < 0; });
    for (size_t i = 0; i + 1 < vertices.size(); ++i) vertices[i]->next = vertices[i + 1];
    ctx.vertices = vertices[0];
    const int edges = in.integer(1, 3 * n);
    for (int k = 0; k < edges; ++k) {
        int a = in.integer(0, n - 1), b = in.integer(0, n - 1);
        if (a == b) continue;
        if (a > b && in.chance(0.9)) std::swap(a, b);
        Edge* e = ctx.edge_new(vertices[size_t(a)], vertices[size_t(b)]);
        for (int32_t p = 0; p < ctx.polygon_count; ++p)
            if (in.chance(0.6)) e->windings.set(p, in.integer(-2, 2));
        ctx.edge_list.push_back(e);
        vertex_add_edge(e->low, e);
        vertex_add_edge(e->high, e);
        if (in.chance(0.03)) vertex_add_edge(e->high, e);
    }
}

// The same open branch first, or else the same graph after classification.
void expect_same_attempt(const Context& reference, const Context& fast, uint64_t seed) {
    ASSERT_EQ(reference.unresolved(), fast.unresolved()) << "seed " << seed;
    if (fast.unresolved())
        EXPECT_EQ(reference.first_open_branch, fast.first_open_branch) << "seed " << seed;
    else
        EXPECT_EQ(graph_snapshot(reference), graph_snapshot(fast)) << "seed " << seed;
}

TEST(IncrementalClassification, RandomGraphs) {
    int64_t abandoned = 0;
    for (uint64_t seed = 0; seed < 4000; ++seed) {
        const int32_t polygons = int32_t(1 + seed % 3);
        const Operation& op = kOperations[seed % kOperations.size()];
        Context reference(seed % 5 == 0 ? 0.6 : 1e-9, polygons);
        Context fast(reference.eps, polygons);
        random_graph(reference, seed);
        random_graph(fast, seed);
        RecordingOracle reference_oracle(polygons, op, SIZE_MAX, &reference);
        RecordingOracle fast_oracle(polygons, op, SIZE_MAX, &fast);
        ASSERT_EQ(reference_classify(reference, reference_oracle), classify_regions(fast, fast_oracle));
        ASSERT_EQ(reference_oracle.calls, fast_oracle.calls) << "seed " << seed;
        expect_same_attempt(reference, fast, seed);
        abandoned += fast.unresolved();
    }
    EXPECT_GT(abandoned, 0);
}

// Graphs with hundreds of edges, so that the sweep list outgrows its blocks and
// they are split and joined again.
TEST(IncrementalClassification, LargeRandomGraphs) {
    for (uint64_t seed = 0; seed < 60; ++seed) {
        const int32_t polygons = int32_t(1 + seed % 3);
        const Operation& op = kOperations[seed % kOperations.size()];
        Context reference(1e-9, polygons);
        Context fast(reference.eps, polygons);
        random_graph(reference, seed, 160);
        random_graph(fast, seed, 160);
        RecordingOracle reference_oracle(polygons, op, SIZE_MAX, &reference);
        RecordingOracle fast_oracle(polygons, op, SIZE_MAX, &fast);
        ASSERT_EQ(reference_classify(reference, reference_oracle), classify_regions(fast, fast_oracle));
        ASSERT_EQ(reference_oracle.calls, fast_oracle.calls) << "seed " << seed;
        expect_same_attempt(reference, fast, seed);
    }
}

// A tall stack of overlapping bars of random lengths: a few hundred edges active
// at once, entering and leaving all along the list.
TEST(IncrementalClassification, StackedBars) {
    for (uint64_t seed = 0; seed < 10; ++seed) {
        Inputs in(seed);
        Polygons p;
        const int bars = in.integer(100, 220);
        for (int k = 0; k < bars; ++k) {
            const double x0 = in.integer(0, 30), y0 = k * 0.5 + in.integer(0, 1) * 0.25;
            p.push_back(maybe_reversed(in, box(x0, y0, x0 + in.integer(1, 30), y0 + in.integer(1, 3) * 0.5)));
        }
        const Operation op = seed % 2 ? Operation(any_of) : Operation([](const Depths& d) {
            int n = 0;
            for (int x : d) n += x > 0;
            return n % 2;
        });
        EXPECT_SAME(p, op, 1e-9, seed);
    }
}

// Tall bars that overlap by hundreds, some of them rings run twice (depth 2), some
// bow ties (their two halves wound opposite ways, so one depth state is reached
// in two signed states) and some reversed: the states below the edges hold many
// polygons each, a state differs from the one below it by one polygon, and one
// walk up a strip takes many polygons back to depth zero between the states it
// remembers.
TEST(IncrementalClassification, DeepOverlapsOfManyPolygons) {
    for (uint64_t seed = 0; seed < 3; ++seed) {
        Inputs in(seed);
        Polygons p;
        const int bars = in.integer(250, 400);
        for (int k = 0; k < bars; ++k) {
            const double x0 = in.integer(0, 40), y0 = k * 0.25;
            const double x1 = x0 + in.integer(5, 60), y1 = y0 + in.integer(20, 80) * 0.5;
            std::vector<Point> ring = box(x0, y0, x1, y1);
            if (in.chance(0.1)) {
                ring = {{x0, y0}, {x1, y1}, {x1, y0}, {x0, y1}};
            } else if (in.chance(0.1)) {
                const std::vector<Point> once = ring;
                ring.insert(ring.end(), once.begin(), once.end());
            }
            p.push_back(maybe_reversed(in, ring));
        }
        EXPECT_SAME(p, seed % 2 ? Operation(any_of) : Operation(depth_parity), 1e-9, seed);
    }
}

// States whose entries lie far apart in polygon index (hundreds of small squares
// apart from the overlapping ones, listed between them) and whose depths run into
// the tens (one ring that winds round a centre dozens of times, each turn a little
// smaller): the states' keys hold steps and depths that take more than a byte.
TEST(IncrementalClassification, StatesWithWideStepsAndDeepDepths) {
    for (uint64_t seed = 0; seed < 4; ++seed) {
        Inputs in(seed);
        Polygons p;
        const int spread = in.integer(130, 300);
        for (int k = 0; k < 3 * spread; ++k) {
            if (k % spread == 0) {
                const double x0 = in.integer(0, 10);
                p.push_back(maybe_reversed(in, box(x0, 0, x0 + 100, 100)));
            } else {
                const double x = 200 + 2 * (k % 40), y = 2 * (k / 40);
                p.push_back(box(x, y, x + 1, y + 1));
            }
        }
        std::vector<Point> spiral;
        const int turns = in.integer(64, 90);
        for (int t = 0; t < turns; ++t) {
            const double a = 5 + 0.5 * t, b = 95 - 0.5 * t;
            for (const Point& q : box(a, a, b, b)) spiral.push_back(q);
        }
        p.insert(p.begin() + in.integer(0, int(p.size())), maybe_reversed(in, spiral));
        EXPECT_SAME(p, seed % 2 ? Operation(depth_parity) : Operation(any_of), 1e-9, seed);
    }
}

// Thin triangles that share the apex (x0, 0), their far sides over a narrow
// angle so that each overlaps a few neighbours. On a tolerance of 1e-3 the
// sides near the apex lie within eps of each other, and the states below an edge
// come back from strip to strip.
Polygons fan(Inputs& in, double x0, int triangles) {
    Polygons out;
    for (int k = 0; k < triangles; ++k) {
        const double a = 0.2 * k / triangles + in.uniform(0, 1e-4);
        const double w = in.uniform(2e-4, 6e-4);
        const double r = in.uniform(90, 110);
        out.push_back({{x0, 0},
                       {x0 + r * std::cos(a), r * std::sin(a)},
                       {x0 + r * std::cos(a + w), r * std::sin(a + w)}});
    }
    return out;
}

// Long sweeps: random polygons crossing each other everywhere, where every
// transition is met once, so that the classification stops remembering them for
// a while, and then a fan, where remembered transitions are met again.
TEST(IncrementalClassification, LongSweepsThatRepeatTransitionsAndDoNot) {
    for (uint64_t seed = 0; seed < 3; ++seed) {
        Inputs in(seed);
        Polygons p(2);
        for (std::vector<Point>& ring : p)
            for (int j = 0; j < 100; ++j) ring.push_back({in.uniform(0, 1000), in.uniform(0, 1000)});
        for (auto& ring : fan(in, 1100, 350)) p.push_back(ring);
        EXPECT_SAME(p, seed == 1 ? Operation(odd) : Operation(any_of), 1e-3, seed);
    }
}

// The oracle failing at every possible question: both stop at the same one.
TEST(IncrementalClassification, OracleFailureAtEachQuestion) {
    for (uint64_t seed = 0; seed < 150; ++seed) {
        Inputs in(seed);
        const Polygons p = seed % 2 ? grid_rectangles(in, 4, 6) : random_polygons(in);
        const Operation& op = pick_operation(in);
        const size_t questions = classify_run(p, op, 1e-9, Classifier::Reference)->calls.size();
        for (size_t k = 0; k < questions; ++k) {
            const std::string difference = compare_everything(p, op, 1e-9, k);
            if (!difference.empty()) FAIL() << "seed " << seed << " failing at " << k << ": " << difference;
        }
    }
}

// Many holes in one outer ring, so the index path is the one that counts: rows of
// holes bridged onto each other, holes touching the frame and each other.
TEST(IndexedHoleJoining, ManyHolesSameRings) {
    for (uint64_t seed = 0; seed < 300; ++seed) {
        Inputs in(seed);
        Polygons p{box(0, 0, 40, 40)};
        const int n = in.integer(10, 60);
        for (int k = 0; k < n; ++k) {
            const int x = in.integer(0, 38), y = in.integer(0, 38);
            p.push_back(box(x, y, x + in.integer(1, 2), y + in.integer(1, 2)));
        }
        EXPECT_SAME(p, seed % 2 ? Operation(first_only) : Operation(odd), 1e-9, seed);
    }
}

// Long rows of holes: each bridges onto the one before it, so insertions nest deep
// at one place of the outer ring and its order labels have to be spread anew. A
// triangle's lowest vertex is its only point on the line, so the next hole's line
// meets it and its copy at the same abscissa: a tie that ring order decides.
TEST(IndexedHoleJoining, LongRowsOfHoles) {
    for (uint64_t seed = 0; seed < 16; ++seed) {
        Inputs in(seed);
        const int rows = in.integer(1, 3);
        const int columns = in.integer(60, 160);
        Polygons p{box(-1, -1, columns + 1, rows * 2 + 1)};
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                const double y = 2 * j + (in.chance(0.8) ? 0.0 : 0.25);
                if (seed % 2)
                    p.push_back({{i + 0.25, y}, {i + 0.75, y + 0.5}, {i + 0.5, y + 1}});
                else
                    p.push_back(box(i + 0.25, y, i + 0.75, 2 * j + 1));
            }
        }
        EXPECT_SAME(p, Operation(first_only), 1e-9, seed);
    }
}

// Rows of slanted holes, one per cell, some nearly touching their neighbours: each
// bridge runs left into the slanted sides of the holes bridged before it, often
// near one end of a side or across the abscissa of its own start, and rows that
// share their heights put vertices of earlier holes on the line.
TEST(IndexedHoleJoining, SlantedHolesInRows) {
    for (uint64_t seed = 0; seed < 60; ++seed) {
        Inputs in(seed);
        const int rows = in.integer(1, 4);
        const int columns = in.integer(20, 90);
        Polygons p{box(-1, -1, columns + 1, rows + 1)};
        const bool shared_heights = in.chance(0.5);
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                auto at = [&](double lo, double hi) { return shared_heights ? lo : in.uniform(lo, hi); };
                const double y0 = j + at(0.1, 0.3);
                const double y1 = j + at(0.7, 0.9);
                std::vector<Point> hole{{i + in.uniform(0.02, 0.45), y0},
                                        {i + in.uniform(0.55, 0.98), j + in.uniform(0.1, 0.45)},
                                        {i + in.uniform(0.55, 0.98), y1}};
                if (in.chance(0.5)) hole.push_back({i + in.uniform(0.02, 0.45), j + in.uniform(0.55, 0.9)});
                p.push_back(hole);
            }
        }
        EXPECT_SAME(p, Operation(first_only), in.chance(0.5) ? 1e-9 : 1e-3, seed);
    }
}

// Combs crossed by a bar: every gap between two teeth below the bar is a hole, all
// of them at the same heights, so each search meets the teeth of every hole bridged
// before it and must stop early without missing the nearest one. Teeth lean at
// random (slanted edges whose crossings are interpolated), some exactly vertical,
// some gaps repeat a width so that crossings tie, and the bar's lower side sometimes
// runs through tooth corners.
TEST(IndexedHoleJoining, CombsAcrossABar) {
    for (uint64_t seed = 0; seed < 60; ++seed) {
        Inputs in(seed);
        const int teeth = in.integer(10, 120);
        const double lean = in.chance(0.3) ? 0.0 : in.uniform(0.0, 0.3);
        std::vector<Point> comb{{0, 0}};
        double x = 0;
        for (int k = 0; k < teeth; ++k) {
            x += in.chance(0.3) ? 0.5 : in.uniform(0.3, 1.0);
            const double t = in.chance(0.3) ? 0.25 : in.uniform(0.1, 0.3);
            const double dx = in.chance(0.5) ? 0.0 : in.uniform(-lean, lean);
            const double top = in.chance(0.2) ? 4.0 : 10.0;
            comb.insert(comb.end(), {{x, 0}, {x + dx, top}, {x + t + dx, top}, {x + t, 0}});
            x += t;
        }
        x += 1;
        comb.insert(comb.end(), {{x, 0}, {x, -1}, {0, -1}});
        std::reverse(comb.begin(), comb.end());
        const double bar_low = in.chance(0.5) ? 4.0 : in.uniform(2.0, 5.0);
        Polygons p{comb, box(-1, bar_low, x + 1, bar_low + 2)};
        const double eps = in.chance(0.5) ? 1e-9 : 1e-3;
        EXPECT_SAME(p, seed % 3 ? Operation(any_of) : Operation(odd), eps, seed);
    }
}

}  // namespace
}  // namespace polyweave
