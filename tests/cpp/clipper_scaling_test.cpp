// The fast forms of the scaling rule and of the fan sum against their plain forms: the
// scaled coordinate without the library's rounding calls, the block form without
// branches, the small polygon's block with its orientation, and the fan added a run at a
// time or in 64 bits, must give exactly what the rule as written, the
// coordinate-at-a-time form and add() one triangle at a time give.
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

// The block form against the coordinate-at-a-time rule: every block whose products all
// lie below 2^43 in magnitude is accepted and gives scaled_coordinate's integers, and
// every block with one product beyond (or NaN, or infinite) anywhere in it is refused.
TEST(ScaleBlock, IsScaledCoordinateBelowTwoToThe43AndRefusesEveryOtherBlock) {
    std::mt19937_64 random(5);
    const double bound = 0x1p43;
    std::vector<double> special = {0.0,
                                   -0.0,
                                   0.5,
                                   -0.5,
                                   1.5,
                                   -2.5,
                                   4.9e-324,
                                   -4.9e-324,
                                   2.2250738585072014e-308,
                                   0.49999999999999994,
                                   16379.999999999998,
                                   -16379.999999999998,
                                   std::nextafter(bound, 0.0),
                                   -std::nextafter(bound, 0.0),
                                   bound,
                                   -bound,
                                   std::nextafter(bound, HUGE_VAL),
                                   0x1p51,
                                   -0x1p51,
                                   0x1p51 + 0.5,
                                   0x1p52 + 1.0,
                                   1e300,
                                   HUGE_VAL,
                                   -HUGE_VAL,
                                   std::nan("")};
    // Values close to integers and halves at every magnitude up to 2^44, the products of
    // grid values with usual scalings, and random bit patterns.
    auto near_whole = [&] {
        const double whole =
            std::ldexp(static_cast<double>(random() >> (20 + random() % 44)), -int(random() % 40));
        const double v = random() % 2 ? whole : whole + 0.5;
        const double w = random() % 3 == 0 ? v : std::nextafter(v, random() % 2 ? 0.0 : HUGE_VAL);
        return random() % 2 ? -w : w;
    };
    auto any_value = [&]() -> double {
        switch (random() % 4) {
            case 0: return near_whole();
            case 1: return static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) * 0.001;
            case 2: return special[random() % special.size()];
            default: {
                uint64_t bits = random();
                double v;
                std::memcpy(&v, &bits, sizeof v);
                return v;
            }
        }
    };
    const double scalings[] = {1.0, 1000.0, 100.0, 0.001, 3.0, -7.5, 1e-300, 1e300};
    for (int trial = 0; trial < 60000; ++trial) {
        const double scaling = scalings[random() % 8];
        const size_t count = 1 + random() % 9;
        // Mostly blocks that pass the test; now and then one value anywhere that does not.
        std::vector<double> xy(2 * count);
        for (double& v : xy) {
            do v = any_value();
            while (trial % 4 != 0 && !(std::fabs(v * scaling) < bound));
        }
        bool all_inside = true;
        for (double v : xy) all_inside &= std::fabs(v * scaling) < bound;
        // At an odd address, as rows of a buffer may lie.
        std::vector<unsigned char> bytes(16 * count + 1);
        std::memcpy(bytes.data() + 1, xy.data(), 16 * count);
        std::vector<IntPoint> out(count);
        const bool accepted = scale_block(bytes.data() + 1, count, scaling, out.data());
        ASSERT_EQ(accepted, all_inside) << trial;
        if (!accepted) continue;
        for (size_t k = 0; k < count; ++k) {
            ASSERT_EQ(out[k].X, scaled_coordinate(xy[2 * k] * scaling)) << xy[2 * k] << " * " << scaling;
            ASSERT_EQ(out[k].Y, scaled_coordinate(xy[2 * k + 1] * scaling))
                << xy[2 * k + 1] << " * " << scaling;
        }
    }
}

// A block said small must hold integers within +-(2^30 - 1) only, where the fan sum's
// 64-bit formula is exact; products near that edge, of either sign and several
// scalings, in blocks of one to three vertices.
TEST(ScaleBlock, SmallOnlyWhenEveryIntegerIsInTheFanSumsNarrowRange) {
    const double edge = 0x1p30 - 1.0;
    const double near_edge[] = {edge,
                                std::nextafter(edge, 0.0),
                                std::nextafter(edge, HUGE_VAL),
                                edge - 0.5,
                                edge - 0.25,
                                edge + 0.5,
                                edge - 1.0,
                                0x1p30,
                                std::nextafter(0x1p30, 0.0),
                                0.0,
                                12.5};
    const double scalings[] = {1.0, 0.5, 3.0, -1.0};
    std::mt19937_64 random(5);
    for (int trial = 0; trial < 20000; ++trial) {
        const double scaling = scalings[random() % 4];
        const size_t count = 1 + random() % 3;
        std::vector<double> xy(2 * count);
        for (double& v : xy) {
            v = near_edge[random() % (sizeof near_edge / sizeof near_edge[0])] / scaling;
            if (random() % 2) v = -v;
        }
        std::vector<IntPoint> out(count);
        bool small = false;
        ASSERT_TRUE(scale_block(reinterpret_cast<const unsigned char*>(xy.data()), count, scaling, out.data(),
                                small));
        bool all_small = true;
        for (double v : xy) all_small &= std::fabs(v * scaling) < edge;
        ASSERT_EQ(small, all_small) << trial;
        for (size_t k = 0; small && k < count; ++k) {
            ASSERT_LE(std::abs(out[k].X), cInt(edge)) << trial;
            ASSERT_LE(std::abs(out[k].Y), cInt(edge)) << trial;
        }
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

// The small polygon's block against scale_block and the fan sum one triangle at a time:
// the same points, accepted exactly when every product lies below 2^30 - 1, and an
// orientation that is either undecided or the exact sum's sign. Polygons on the layout
// grid, collinear ones (a sum of exactly zero), slivers whose sum is tiny beside their
// coordinates, polygons wound several times, and now and then a product beyond the
// bound; the 64-bit sum of small_fan_sign against the same exact sign.
TEST(ScaleSmallBlock, IsScaleBlockWithTheSignOfTheFanSum) {
    std::mt19937_64 random(17);
    const double edge = 0x1p30 - 1.0;
    const double scalings[] = {1000.0, 1.0, 3.0, -100.0};
    int decided = 0;
    int trials = 0;
    for (int trial = 0; trial < 40000; ++trial) {
        const double scaling = scalings[random() % 4];
        const size_t count = random() % 13;
        const int kind = trial % 5;
        const double reach = trial % 7 == 0 ? edge : std::ldexp(1.0, 1 + static_cast<int>(random() % 29));
        auto coordinate = [&] {
            return std::round((static_cast<double>(random() % 2000001) / 1e6 - 1.0) * reach) / scaling;
        };
        std::vector<double> xy(2 * count);
        const double ax = coordinate(), ay = coordinate(), bx = coordinate(), by = coordinate();
        for (size_t k = 0; k < count; ++k) {
            double& x = xy[2 * k];
            double& y = xy[2 * k + 1];
            if (kind == 0 || kind == 1) {  // anywhere, on the grid or off it
                x = coordinate();
                y = coordinate();
                if (kind == 1) x += 0.37 / scaling;
            } else if (kind == 2) {  // on one line: a sum of zero
                const double t = static_cast<double>(random() % 64) / 8.0;
                x = ax + t * (bx - ax);
                y = ay + t * (by - ay);
            } else if (kind == 3) {  // a sliver: one unit off that line, now and then
                const double t = static_cast<double>(random() % 64) / 64.0;
                x = std::round((ax + t * (bx - ax)) * scaling) / scaling;
                y = std::round((ay + t * (by - ay)) * scaling + (random() % 3 == 0 ? 1.0 : 0.0)) / scaling;
            } else {  // a square wound several times
                const double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                x = corner[k % 4][0] * edge / std::fabs(scaling) * 0.999;
                y = corner[k % 4][1] * edge / std::fabs(scaling) * 0.999;
            }
        }
        if (count > 0 && trial % 11 == 0)
            xy[random() % (2 * count)] = (random() % 2 ? 1.0 : -1.0) * edge / scaling;
        bool all_small = true;
        for (double v : xy) all_small &= std::fabs(v * scaling) < edge;
        std::vector<IntPoint> expected(count + 1);
        bool small = false;
        const bool inside = scale_block(reinterpret_cast<const unsigned char*>(xy.data()), count, scaling,
                                        expected.data(), small);
        ASSERT_EQ(inside && small, all_small) << trial;
        std::vector<unsigned char> bytes(16 * count + 1);
        if (count > 0) std::memcpy(bytes.data() + 1, xy.data(), 16 * count);
        std::vector<IntPoint> out(count + 1);
        int orientation = 7;
        ASSERT_EQ(scale_small_block(bytes.data() + 1, count, scaling, out.data(), orientation), all_small)
            << trial;
        if (!all_small) continue;
        FanSum exact;
        for (size_t j = 2; j < count; ++j) exact.add(expected[0], expected[j - 1], expected[j]);
        for (size_t k = 0; k < count; ++k) {
            ASSERT_EQ(out[k].X, expected[k].X) << trial;
            ASSERT_EQ(out[k].Y, expected[k].Y) << trial;
        }
        ASSERT_TRUE(orientation == 0 || orientation == exact.sign()) << trial << " " << orientation;
        decided += orientation != 0;
        ++trials;
        int sign = 7;
        if (small_fan_sign(out.data(), count, sign)) {
            ASSERT_EQ(sign, exact.sign()) << trial;
        } else {
            ASSERT_TRUE(kind == 4 && count >= 7) << trial;  // only a sum beyond 64 bits
        }
        if (kind == 4 && count >= 8) {
            ASSERT_FALSE(small_fan_sign(out.data(), count, sign)) << trial;
        }
    }
    // The double sum decides all but the polygons of (nearly) no area.
    EXPECT_GT(decided, trials / 2);
}

}  // namespace
