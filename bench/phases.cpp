// Times the phases of one polyweave overlay with no Python around them: reading,
// the sort and folding, the first vertex-on-edge loop, the crossing sweep, the
// sort and merge of the crossings, the second loop, the overlap merging, the
// classification (with a C++ two-set operation), tracing and hole joining. Each
// phase is called as build_planar_graph and run_pipeline call it, on a first
// attempt that resolves (the tool stops with an error when one does not).
//
// Input (text, from bench/phases.py): the number of polygons in set A, the number of
// polygons, then per polygon its vertex count and x y pairs; A's polygons first.
// Arguments: INPUT_FILE OPERATION (and, or, xor, not) REPEATS EPS.
// Output: one line per phase, "phase best_seconds", then "total best_seconds" (the
// best of the whole runs) and "questions N".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "polyweave/classification.hpp"
#include "polyweave/crossings.hpp"
#include "polyweave/hole_joining.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/ordering.hpp"
#include "polyweave/overlaps.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave/splitting.hpp"
#include "polyweave/tracing.hpp"

namespace {

using polyweave::Point;

// Inside A, inside B, and the two-set operation on the two.
class TwoSets final : public polyweave::RegionOracle {
public:
    TwoSets(int32_t count_a, std::string op) : count_a_(count_a), op_(std::move(op)) {}

    int inside(const std::vector<polyweave::DepthEntry>& depths) override {
        ++questions;
        bool a = false, b = false;
        for (const polyweave::DepthEntry& d : depths) (d.polygon < count_a_ ? a : b) = true;
        if (op_ == "and") return a && b;
        if (op_ == "or") return a || b;
        if (op_ == "xor") return a != b;
        return a && !b;
    }

    long questions = 0;

private:
    int32_t count_a_;
    std::string op_;
};

const char* const kPhases[] = {"read",  "sort",    "fold",     "split 1",  "crossings", "crossing sort",
                               "merge", "split 2", "overlaps", "classify", "trace",     "join holes"};
constexpr int kPhaseCount = sizeof kPhases / sizeof *kPhases;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: phases INPUT_FILE OPERATION REPEATS EPS\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    const std::string op = argv[2];
    const int repeats = std::max(1, std::atoi(argv[3]));
    const double eps = std::atof(argv[4]);
    int32_t count_a = 0, count = 0;
    if (!(in >> count_a >> count)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<std::vector<Point>> polygons(static_cast<size_t>(count));
    for (auto& p : polygons) {
        size_t n = 0;
        in >> n;
        p.resize(n);
        for (Point& q : p) in >> q.x >> q.y;
    }
    if (!in) {
        std::fprintf(stderr, "%s is cut short\n", argv[1]);
        return 2;
    }
    std::vector<double> best(kPhaseCount, 1e300);
    double best_total = 1e300;
    long questions = 0;
    for (int r = 0; r < repeats; ++r) {
        polyweave::Context ctx(eps, count);
        TwoSets oracle(count_a, op);
        double t[kPhaseCount + 1];
        int k = 0;
        t[k++] = now();
        polyweave::read_polygons(ctx, polygons);
        t[k++] = now();
        ctx.vertices = polyweave::sort_vertices(ctx.vertices, ctx.eps);
        t[k++] = now();
        polyweave::merge_coincident(ctx, ctx.vertices);
        t[k++] = now();
        if (polyweave::run_vertex_on_edge_loop(ctx).capped)
            ctx.open_branch(polyweave::OpenBranch::SplitCapped);
        t[k++] = now();
        polyweave::Vertex* crossings = polyweave::find_crossings(ctx, ctx.vertices);
        t[k++] = now();
        crossings = polyweave::sort_vertices(crossings, ctx.eps);
        t[k++] = now();
        ctx.vertices = polyweave::merge_vertex_lists(ctx.vertices, crossings, ctx.eps);
        t[k++] = now();
        if (polyweave::run_vertex_on_edge_loop(ctx).capped)
            ctx.open_branch(polyweave::OpenBranch::SplitCapped);
        t[k++] = now();
        polyweave::merge_overlaps(ctx, ctx.vertices);
        t[k++] = now();
        polyweave::classify_regions(ctx, oracle);
        t[k++] = now();
        for (polyweave::Edge* e = ctx.edge_list.head(); e;) {
            polyweave::Edge* next = e->next;
            if (e->side == 0) ctx.edge_delete(e);
            e = next;
        }
        polyweave::RingTree tree;
        polyweave::trace_boundaries(ctx, tree);
        t[k++] = now();
        polyweave::join_holes(ctx, tree);
        t[k++] = now();
        if (ctx.unresolved()) {
            std::fprintf(stderr,
                         "the first attempt met an open branch: its phases are not those of a call\n");
            return 1;
        }
        for (int i = 0; i < kPhaseCount; ++i) best[i] = std::min(best[i], t[i + 1] - t[i]);
        best_total = std::min(best_total, t[kPhaseCount] - t[0]);
        questions = oracle.questions;
    }
    for (int i = 0; i < kPhaseCount; ++i) std::printf("%s\t%.9g\n", kPhases[i], best[i]);
    std::printf("total\t%.9g\nquestions\t%ld\n", best_total, questions);
    return 0;
}
