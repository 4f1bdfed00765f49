// Times the phases of one polyweave call on two sets with no Python around them:
// reading, then every phase the pipeline reaches (see core_phases.hpp), with a C++
// two-set operation as the oracle, on a first attempt that resolves (the tool
// stops with an error when one does not).
//
// Input (text, from bench/phases.py): the number of polygons in set A, the number of
// polygons, then per polygon its vertex count and x y pairs; A's polygons first.
// Arguments: INPUT_FILE OPERATION (and, or, xor, not) REPEATS EPS.
// Output: one line per phase, "phase best_seconds", then "total best_seconds" (the
// best of the whole runs) and "questions N".

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core_phases.hpp"

namespace {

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
    bench::Polygons polygons;
    if (!(in >> count_a >> count) || count < 0 || !bench::read_polygon_text(in, size_t(count), polygons)) {
        std::fprintf(stderr, "%s is cut short\n", argv[1]);
        return 2;
    }
    std::vector<bench::CoreTimes> runs(static_cast<size_t>(repeats));
    long questions = 0;
    for (bench::CoreTimes& run : runs) {
        TwoSets oracle(count_a, op);
        if (!bench::time_core(polygons, eps, oracle, run)) {
            std::fprintf(stderr,
                         "the first attempt met an open branch: its phases are not those of one overlay\n");
            return 1;
        }
        questions = oracle.questions;
    }
    const bench::CoreTimes best = bench::summarize(runs, bench::best_of);
    for (const auto& [name, seconds] : best.phases) std::printf("%s\t%.9g\n", name.c_str(), seconds);
    std::printf("total\t%.9g\nquestions\t%ld\n", best.total, questions);
    return 0;
}
