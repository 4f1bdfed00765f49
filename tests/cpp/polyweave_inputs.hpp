// Seeded random inputs shared by the core's randomised tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "polyweave/input_rings.hpp"

namespace polyweave {
namespace testing_inputs {

using Polygons = std::vector<std::vector<Point>>;

class Inputs {
public:
    explicit Inputs(uint64_t seed) : rng_(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng_); }
    bool chance(double p) { return uniform(0, 1) < p; }

    // Polygons of `count` rings, each vertex drawn by `point`.
    template <typename PointFn>
    Polygons polygons(int count, int max_vertices, PointFn point) {
        Polygons out(static_cast<size_t>(count));
        for (std::vector<Point>& ring : out) {
            const int n = integer(0, max_vertices);
            for (int j = 0; j < n; ++j) {
                // Repeat the previous vertex now and then: exact duplicates.
                if (!ring.empty() && chance(0.08))
                    ring.push_back(ring.back());
                else
                    ring.push_back(point());
            }
        }
        return out;
    }

    // Up to five small polygons on a coarse grid (0.1 or 0.5 by the seed), with an
    // eps at, around or far below the grid: exactly the grid puts vertex pairs at
    // the tolerance, where rounding can let either end of an edge compare after
    // the other; loops run into their caps; orders stay unsettled.
    Polygons on_coarse_grid(uint64_t seed, double& eps) {
        const double grid = seed % 2 ? 0.5 : 0.1;
        eps = seed % 3 == 0 ? grid : chance(0.5) ? grid * uniform(0.2, 1.5) : 1e-9;
        auto point = [&] {
            return Point{std::round(uniform(0, 4) / grid) * grid, std::round(uniform(0, 4) / grid) * grid};
        };
        return polygons(integer(1, 5), 7, point);
    }

    // A star of `tips` points about (cx, cy), its vertices rounded to `grid`
    // (none when zero).
    std::vector<Point> star(double cx, double cy, double r, int tips, double grid) {
        std::vector<Point> ring;
        const double turn = uniform(0, 3.14159);
        const double inner = r * uniform(0.4, 0.65);
        for (int k = 0; k < 2 * tips; ++k) {
            const double a = turn + 3.14159265358979 * k / tips;
            const double rr = k % 2 ? inner : r;
            Point p{cx + rr * std::cos(a), cy + rr * std::sin(a)};
            if (grid > 0) p = Point{std::round(p.x / grid) * grid, std::round(p.y / grid) * grid};
            ring.push_back(p);
        }
        return ring;
    }

private:
    std::mt19937_64 rng_;
};

}  // namespace testing_inputs
}  // namespace polyweave
