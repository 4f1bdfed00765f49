// The fast forms of the scaling rule and of the fan sum against their plain forms: the
// scaled coordinate without the library's rounding calls, and the fan added a run at a
// time, must give exactly what the rule as written and add() one triangle at a time give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "clipper/exact.hpp"
#include "clipper/scaling.hpp"

namespace {

using namespace clipper_module;
using ClipperLib::cInt;
using ClipperLib::IntPoint;

// The rule in the words of its comment: the nearest integer when the product lies within
// |p| * 2^-44 of it, otherwise the product truncated toward zero.
cInt rule_as_written(double p) {
    const double r = std::round(p);
    return static_cast<cInt>(std::fabs(p - r) <= std::fabs(p) * 0x1p-44 ? r : std::trunc(p));
}

bool in_domain(double p) { return p >= -9223372036854775808.0 && p < 9223372036854775808.0; }

TEST(ScaledCoordinate, IsTheRuleAsWritten) {
    std::vector<double> cases = {0.0,
                                 -0.0,
                                 0.5,
                                 -0.5,
                                 1.5,
                                 -1.5,
                                 2.5,
                                 0.49999999999999994,
                                 -0.49999999999999994,
                                 4.9e-324,
                                 -4.9e-324,
                                 16379.999999999998,
                                 -16379.999999999998,
                                 4503599627370495.5,
                                 -4503599627370495.5,
                                 4503599627370496.0,
                                 9223372036854774784.0,
                                 -9223372036854775808.0};
    std::mt19937_64 random(7);
    for (int i = 0; i < 400000; ++i) {
        uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        cases.push_back(any);
        // Products of grid values with scalings, which miss their integer by a rounding,
        // and values next to integers and halves.
        const double grid = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) * 0.001;
        cases.push_back(grid * 1000.0);
        cases.push_back(grid * 100.0);
        const double whole =
            std::ldexp(static_cast<double>(random() >> (random() % 64)), -int(random() % 60));
        for (double v : {whole, whole + 0.5, -whole - 0.5})
            for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)}) cases.push_back(w);
    }
    for (double p : cases) {
        if (!in_domain(p)) continue;
        ASSERT_EQ(scaled_coordinate(p), rule_as_written(p)) << p;
    }
}

TEST(FanSum, RunsAddTheSameTermsAsSingleTriangles) {
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 2000; ++trial) {
        // Small coordinates (the 64-bit formula), and some beyond 2^30 (the 128-bit one).
        const int bits = trial % 3 == 0 ? 62 : trial % 3 == 1 ? 30 : 12;
        const size_t n = 3 + random() % 40;
        std::vector<IntPoint> path(n);
        for (IntPoint& p : path) {
            p.X = static_cast<cInt>(random() % (uint64_t(1) << bits)) - (cInt(1) << (bits - 1));
            p.Y = static_cast<cInt>(random() % (uint64_t(1) << bits)) - (cInt(1) << (bits - 1));
        }
        FanSum one_by_one;
        for (size_t j = 2; j < n; ++j) one_by_one.add(path[0], path[j - 1], path[j]);
        FanSum in_runs;
        for (size_t begin = 2; begin < n;) {
            const size_t end = std::min(n, begin + 1 + random() % 7);
            in_runs.add_fan(path.data(), begin, end);
            begin = end;
        }
        ASSERT_EQ(in_runs.sign(), one_by_one.sign());
        // The same sum: the mirror image of the path, added a triangle at a time, cancels
        // it to exactly zero.
        std::vector<IntPoint> mirror(path.rbegin(), path.rend());
        std::rotate(mirror.begin(), mirror.end() - 1, mirror.end());
        for (size_t j = 2; j < n; ++j) in_runs.add(mirror[0], mirror[j - 1], mirror[j]);
        ASSERT_EQ(in_runs.sign(), 0) << trial;
    }
}

}  // namespace
