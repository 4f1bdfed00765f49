// The vertex-on-edge reach leaves out a term below the normal range where adding
// it rounds back to the sum. The box must be the literal formula's bit for bit:
// the grid's buckets, and so the sweep's work, are cut from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/sweep_index.hpp"

namespace polyweave {
namespace {

// on_edge_reach as written with every term of the margin.
Reach literal_reach(const Edge* e, double eps, Box& box) {
    const double inf = std::numeric_limits<double>::infinity();
    const double dx = e->high->x - e->low->x;
    const double dy = e->high->y - e->low->y;
    if (dx == 0 && dy == 0) return Reach::Never;
    const double len2 = dy * dy + dx * dx;
    const double q = (eps * eps) * len2;
    if (q != q) return Reach::Never;
    if (!(q < inf)) return Reach::Unbounded;
    const double adx = std::fabs(dx);
    const double ady = std::fabs(dy);
    const double n_lo = std::max(adx, ady) * (1 - 0x1p-50);
    const double n_hi = (adx + ady) * (1 + 0x1p-50);
    const double a = std::fabs(eps);
    const double inv = 1 / n_lo;
    double margin = a * (1 + 0x1p-40) + 0x1p-40 * n_hi + 0x1p-530 * (1 + (2 * a + 2) * inv) + 0x1p-1060 * inv;
    margin *= 1 + 0x1p-40;
    auto grow = [&](double u, double v, double& lo, double& hi) {
        const double low = std::min(u, v);
        const double high = std::max(u, v);
        const double slack = margin + 0x1p-50 * std::max(std::fabs(low), std::fabs(high));
        lo = low - slack;
        hi = high + slack;
    };
    grow(e->low->x, e->high->x, box.xlo, box.xhi);
    grow(e->low->y, e->high->y, box.ylo, box.yhi);
    return Reach::Bounded;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Edges of every length from 2^-1070 to 2^1000, at every scale, with tolerances
// from zero and the subnormals up to huge ones.
TEST(OnEdgeReach, SameBoxAsLiteralFormula) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<> unit(-1, 1);
    const double epsilons[] = {0.0, 1e-9, 1e-3, 0x1p-1074, 0x1p-1030, 1e-300, 1e-200, 1e-150, 1e100, 1e150};
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        Context ctx(1.0, 1);
        const double scale = std::ldexp(1.0, int(unit(rng) * 1000));
        const double length = std::ldexp(1.0, int(unit(rng) * 1040) - 30);
        const double x = scale * unit(rng), y = scale * unit(rng);
        const double phi = unit(rng) * 3.2;
        const Edge* e = ctx.edge_new(ctx.vertex_new(x, y),
                                     ctx.vertex_new(x + length * std::cos(phi), y + length * std::sin(phi)));
        const double eps = epsilons[size_t(i) % (sizeof epsilons / sizeof *epsilons)];
        Box got{}, want{};
        const Reach r = on_edge_reach(e, eps, got);
        ASSERT_EQ(r, literal_reach(e, eps, want)) << "edge " << i;
        if (r != Reach::Bounded) continue;
        ++compared;
        ASSERT_TRUE(same_bits(got.xlo, want.xlo) && same_bits(got.xhi, want.xhi) &&
                    same_bits(got.ylo, want.ylo) && same_bits(got.yhi, want.yhi))
            << "edge " << i << " eps " << eps;
    }
    EXPECT_GT(compared, 40000);
}

}  // namespace
}  // namespace polyweave
