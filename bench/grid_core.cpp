// polyweave's core on the grid, without the interpreter: reading and the pipeline
// with a C++ union oracle (see core_phases.hpp), so that neither building argument
// tuples nor a Python `operation` is in the time. Every phase is timed (median of
// the runs).
//
// Input (text, from bench/run.py): eps, the polygon count, then per polygon its
// vertex count and x y pairs. Output: one line "phase seconds" per phase, then
// "total seconds" and "questions N" (distinct depth tuples the oracle was asked
// about).

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core_phases.hpp"

namespace {

class Union final : public polyweave::RegionOracle {
public:
    int inside(const std::vector<polyweave::DepthEntry>& depths) override {
        ++asked;
        return depths.empty() ? 0 : 1;
    }
    long asked = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: grid_core POLYGONS_FILE RUNS\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    const int count_runs = std::max(1, std::stoi(argv[2]));
    double eps = 0;
    size_t count = 0;
    bench::Polygons polygons;
    if (!(in >> eps >> count) || !bench::read_polygon_text(in, count, polygons)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<bench::CoreTimes> runs(static_cast<size_t>(count_runs));
    long asked = 0;
    for (bench::CoreTimes& run : runs) {
        Union oracle;
        if (!bench::time_core(polygons, eps, oracle, run)) {
            std::fprintf(stderr, "the first attempt did not resolve\n");
            return 1;
        }
        asked = oracle.asked;
    }
    const bench::CoreTimes median = bench::summarize(runs, bench::median_of);
    for (const auto& [name, seconds] : median.phases) std::printf("%s\t%.9g\n", name.c_str(), seconds);
    std::printf("total\t%.9g\n", median.total);
    std::printf("questions\t%ld\n", asked);
    return 0;
}
