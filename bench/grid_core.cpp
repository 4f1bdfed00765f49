// polyweave's core on the grid, without the interpreter: the pipeline from the
// rings as read to the joined rings, with a C++ union oracle, so that neither
// building argument tuples nor a Python `operation` is in the time. The phases are
// timed one by one (median of the runs).
//
// Input (text, from bench/run.py): eps, the polygon count, then per polygon its
// vertex count and x y pairs. Output: one line "phase seconds" per phase, then
// "questions N" (distinct depth tuples the oracle was asked about).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "polyweave/classification.hpp"
#include "polyweave/hole_joining.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/ring_tree.hpp"
#include "polyweave/tracing.hpp"

namespace {

using polyweave::Point;
using Polygons = std::vector<std::vector<Point>>;
using Clock = std::chrono::steady_clock;

class Union final : public polyweave::RegionOracle {
public:
    int inside(const std::vector<polyweave::DepthEntry>& depths) override {
        ++asked;
        return depths.empty() ? 0 : 1;
    }
    long asked = 0;
};

const char* const kPhases[] = {"rings", "planar graph", "classification", "tracing", "hole joining"};
constexpr int kPhaseCount = 5;

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One run, phase by phase as the pipeline runs them on an attempt that resolves;
// false when the attempt met an open branch (the times would not be the call's).
bool run(const Polygons& polygons, double eps, double (&times)[kPhaseCount], long& asked) {
    Clock::time_point t[kPhaseCount + 1];
    t[0] = Clock::now();
    polyweave::Context ctx(eps, int32_t(polygons.size()));
    polyweave::read_polygons(ctx, polygons);
    t[1] = Clock::now();
    polyweave::build_planar_graph(ctx);
    t[2] = Clock::now();
    Union oracle;
    if (ctx.unresolved() || !polyweave::classify_regions(ctx, oracle) || ctx.unresolved()) return false;
    t[3] = Clock::now();
    for (polyweave::Edge* e = ctx.edge_list.head(); e;) {
        polyweave::Edge* next = e->next;
        if (e->side == 0) ctx.edge_delete(e);
        e = next;
    }
    polyweave::RingTree tree;
    polyweave::trace_boundaries(ctx, tree);
    t[4] = Clock::now();
    if (ctx.unresolved() || !tree.top_level()) return false;
    polyweave::join_holes(ctx, tree);
    t[5] = Clock::now();
    if (ctx.unresolved()) return false;
    for (int k = 0; k < kPhaseCount; ++k) times[k] = seconds_between(t[k], t[k + 1]);
    asked = oracle.asked;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: grid_core POLYGONS_FILE RUNS\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    const int runs = std::max(1, std::stoi(argv[2]));
    double eps = 0;
    size_t count = 0;
    in >> eps >> count;
    Polygons polygons(count);
    for (auto& p : polygons) {
        size_t n = 0;
        in >> n;
        p.resize(n);
        for (Point& q : p) in >> q.x >> q.y;
    }
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<double> phase[kPhaseCount];
    std::vector<double> total;
    long asked = 0;
    for (int r = 0; r < runs; ++r) {
        double times[kPhaseCount];
        if (!run(polygons, eps, times, asked)) {
            std::fprintf(stderr, "the first attempt did not resolve\n");
            return 1;
        }
        double sum = 0;
        for (int k = 0; k < kPhaseCount; ++k) {
            phase[k].push_back(times[k]);
            sum += times[k];
        }
        total.push_back(sum);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (int k = 0; k < kPhaseCount; ++k) std::printf("%s\t%.9g\n", kPhases[k], median(phase[k]));
    std::printf("total\t%.9g\n", median(total));
    std::printf("questions\t%ld\n", asked);
    return 0;
}
