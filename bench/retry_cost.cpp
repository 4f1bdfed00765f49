// How often polyweave runs an overlay again on a finer tolerance, and what that
// costs: every case runs through the core's pipeline (union, a C++ oracle, so the
// times are the core's own), and a case that needed finer attempts is timed again
// run directly on the tolerance that resolved it.
//
// Input (text, from bench/retries.py): the number of cases, then per case its
// label, eps, polygon count, and per polygon its vertex count and x y pairs.
// Output: one line per case, "label attempts final_eps seconds direct_seconds
// first_branch" (direct_seconds 0 when the first attempt resolved it, -1 when none
// did; first_branch the kind of open branch that abandoned the first attempt).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"

namespace {

using polyweave::Point;
using Polygons = std::vector<std::vector<Point>>;

class Union final : public polyweave::RegionOracle {
public:
    int inside(const std::vector<polyweave::DepthEntry>& depths) override { return depths.empty() ? 0 : 1; }
};

const char* const kBranchNames[] = {"split-capped", "crossing-overflow", "met-twice",    "no-side",
                                    "dead-end",     "short-ring",        "no-bridge-end"};

struct Run {
    size_t attempts;
    double eps;
    bool resolved;
    const char* first_branch;
};

Run run(const Polygons& polygons, double eps) {
    polyweave::Context ctx(eps, int32_t(polygons.size()));
    polyweave::read_polygons(ctx, polygons);
    Union oracle;
    const polyweave::PipelineResult r = polyweave::run_pipeline(ctx, oracle);
    const bool resolved = r.outcome != polyweave::Outcome::Unresolved;
    const char* first = r.abandoned.empty() ? "-" : kBranchNames[int(r.abandoned[0].first)];
    return Run{r.abandoned.size() + (resolved ? 1 : 0), ctx.eps, resolved, first};
}

// Median of a few runs, repeated until the median covers a few milliseconds; a run
// of over half a second is taken once.
double seconds(const Polygons& polygons, double eps) {
    std::vector<double> times;
    double total = 0;
    while (times.size() < 3 || (total < 0.005 && times.size() < 200)) {
        if (total > 0.5) break;
        const auto start = std::chrono::steady_clock::now();
        run(polygons, eps);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        times.push_back(t);
        total += t;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: retry_cost CASES_FILE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    size_t cases = 0;
    if (!(in >> cases)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    for (size_t k = 0; k < cases; ++k) {
        std::string label;
        double eps = 0;
        size_t count = 0;
        in >> label >> eps >> count;
        Polygons polygons(count);
        for (auto& p : polygons) {
            size_t n = 0;
            in >> n;
            p.resize(n);
            for (Point& q : p) in >> q.x >> q.y;
        }
        if (!in) {
            std::fprintf(stderr, "case %zu is cut short\n", k);
            return 2;
        }
        const Run r = run(polygons, eps);
        const double t = seconds(polygons, eps);
        double direct = 0;
        if (!r.resolved)
            direct = -1;
        else if (r.attempts > 1)
            direct = seconds(polygons, r.eps);
        std::printf("%s %zu %.17g %.9g %.9g %s\n", label.c_str(), r.attempts, r.eps, t, direct,
                    r.first_branch);
    }
    return 0;
}
