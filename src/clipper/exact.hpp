// Exact integer geometry over the whole coordinate range of the polygon library.
//
// The library accepts coordinates up to 2^62 - 1 in magnitude. Differences of two such
// coordinates need 64 bits and their products 127, so the orientation sum below (and the
// bridge crossing of flatten.cpp) are formed in 128-bit arithmetic. Within +-(2^30 - 1)
// every value is the same as the plain 64-bit formula would give; beyond it the 64-bit
// formula overflows.
#pragma once

#include <polyclipping/clipper.hpp>

#include <cstddef>
#include <cstdint>

namespace clipper_module {

__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

// Twice the signed area of a path, as a fan of triangles from its first vertex:
// positive when the path runs counter-clockwise (y axis up). The terms are summed in
// unsigned 128-bit arithmetic, whose wrap-around is defined: single terms may not fit a
// signed 128-bit value for coordinates near the 64-bit limit, but the final sum does for
// every simple path within the library's range (its area is below 2^126), so the sign is
// read only at the end.
class FanSum {
public:
    // Adds the triangle first -> previous -> current.
    void add(const ClipperLib::IntPoint& first, const ClipperLib::IntPoint& previous,
             const ClipperLib::IntPoint& current) {
        // Within +-(2^30 - 1) the differences fit 31 bits and the term 63: the same exact
        // value from two 64-bit products instead of two 128-bit ones.
        if (small(first) && small(previous) && small(current)) {
            const int64_t term = (previous.X - first.X) * (current.Y - first.Y) -
                                 (previous.Y - first.Y) * (current.X - first.X);
            sum_ += static_cast<uint128>(static_cast<int128>(term));
            return;
        }
        const uint128 ax = widen(previous.X) - widen(first.X);
        const uint128 ay = widen(previous.Y) - widen(first.Y);
        const uint128 bx = widen(current.X) - widen(first.X);
        const uint128 by = widen(current.Y) - widen(first.Y);
        sum_ += ax * by;
        sum_ -= ay * bx;
    }

    // Adds the triangles path[0] -> path[j - 1] -> path[j] for j in [begin, end), begin >= 2:
    // the same terms as add() one by one, with the test for the 64-bit formula made once
    // for the whole run rather than three times per triangle.
    void add_fan(const ClipperLib::IntPoint* path, size_t begin, size_t end) {
        if (begin >= end) return;
        bool all_small = small(path[0]);
        for (size_t j = begin - 1; j < end; ++j) all_small &= small(path[j]);
        if (!all_small) {
            for (size_t j = begin; j < end; ++j) add(path[0], path[j - 1], path[j]);
            return;
        }
        add_small_fan(path, begin, end);
    }

    // add_fan for a run whose every vertex, path[0] and path[begin - 1] included, is known
    // to lie within +-(2^30 - 1), as the scaling that made them can tell.
    void add_small_fan(const ClipperLib::IntPoint* path, size_t begin, size_t end) {
        // Each term fits 63 bits, so a run of fewer than 2^64 of them fits the signed sum.
        const ClipperLib::cInt x0 = path[0].X, y0 = path[0].Y;
        int128 run = 0;
        for (size_t j = begin; j < end; ++j)
            run += (path[j - 1].X - x0) * (path[j].Y - y0) - (path[j - 1].Y - y0) * (path[j].X - x0);
        sum_ += static_cast<uint128>(run);
    }

    // The sign of the sum: -1 for a clockwise path, 0 for no area, +1 otherwise.
    int sign() const {
        if (sum_ == 0) return 0;
        const uint128 sign_bit = uint128(1) << 127;
        return (sum_ & sign_bit) ? -1 : 1;
    }

private:
    static bool small(const ClipperLib::IntPoint& p) {
        const uint64_t limit = (uint64_t(1) << 30) - 1;
        return uint64_t(p.X) + limit <= 2 * limit && uint64_t(p.Y) + limit <= 2 * limit;
    }

    // Conversion of a signed value to unsigned 128 bits is reduction modulo 2^128, so
    // differences and products of widened values are the true ones modulo 2^128.
    static uint128 widen(ClipperLib::cInt v) { return static_cast<uint128>(static_cast<int128>(v)); }

    uint128 sum_ = 0;
};

// The sign of the fan sum of path[0 .. count), every vertex within +-(2^30 - 1), as
// FanSum::add_small_fan and sign() give it, from a 64-bit sum: each term fits 63 bits,
// so the sum is exact unless it overflows, and then the answer is false and the sign is
// for the 128-bit sum to tell. Each vertex's offset from the first is formed once.
inline bool small_fan_sign(const ClipperLib::IntPoint* path, size_t count, int& sign) {
    int64_t sum = 0;
    bool overflow = false;
    if (count >= 3) {
        const int64_t x0 = path[0].X, y0 = path[0].Y;
        int64_t ax = path[1].X - x0, ay = path[1].Y - y0;
        for (size_t j = 2; j < count; ++j) {
            const int64_t bx = path[j].X - x0, by = path[j].Y - y0;
            overflow |= __builtin_add_overflow(sum, ax * by - ay * bx, &sum);
            ax = bx;
            ay = by;
        }
    }
    sign = (sum > 0) - (sum < 0);
    return !overflow;
}

inline int fan_sum_sign(const ClipperLib::Path& path) {
    FanSum sum;
    for (size_t j = 2; j < path.size(); ++j) sum.add(path[0], path[j - 1], path[j]);
    return sum.sign();
}

}  // namespace clipper_module
