// Times polyweave's ring building alone: the rings of every input polygon built from
// the input log, as clip() builds them once it has read every polygon (with the
// interpreter lock released), with no Python around it. The log is filled as the module
// fills it, polygons from the last to the first and each from its last vertex, and is
// copied into a new context before each timed run.
//
// Input (text, from bench/arrays.py): the number of cases, then per case its label, eps,
// polygon count, and per polygon its vertex count and x y pairs.
// Output: one line per case, "label best_seconds vertices_kept".

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"

namespace {

// The log of the polygons as the module's reading leaves it.
polyweave::InputLog input_log(const std::vector<std::vector<double>>& polygons) {
    polyweave::InputLog log;
    for (size_t i = polygons.size(); i-- > 0;) {
        log.polygons.push_back(polyweave::InputLog::Polygon{int32_t(i), log.xy.size() / 2});
        const std::vector<double>& xy = polygons[i];
        for (size_t j = xy.size() / 2; j-- > 0;) {
            log.xy.push_back(xy[2 * j]);
            log.xy.push_back(xy[2 * j + 1]);
            log.largest = std::max(log.largest, std::max(std::fabs(xy[2 * j]), std::fabs(xy[2 * j + 1])));
        }
    }
    return log;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ring_time CASES_FILE\n");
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
        std::vector<std::vector<double>> polygons(count);
        for (auto& p : polygons) {
            size_t n = 0;
            in >> n;
            p.resize(2 * n);
            for (double& v : p) in >> v;
        }
        if (!in) {
            std::fprintf(stderr, "case %zu is cut short\n", k);
            return 2;
        }
        const polyweave::InputLog log = input_log(polygons);
        double best = HUGE_VAL;
        size_t kept = 0;
        for (int run = 0; run < 15; ++run) {
            polyweave::Context ctx(eps, int32_t(count));
            ctx.input = log;
            const auto start = std::chrono::steady_clock::now();
            polyweave::replay_input(ctx);
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            kept = 0;
            for (const polyweave::Vertex* v = ctx.vertices; v; v = v->next) ++kept;
        }
        std::printf("%s %.9g %zu\n", label.c_str(), best, kept);
    }
    return 0;
}
