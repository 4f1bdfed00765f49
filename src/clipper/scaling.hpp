// The one rule by which a scaled coordinate becomes a library integer.
//
// Layout coordinates lie on a grid (1 nm at scaling 1000), but their products with
// `scaling` often miss the integer by one rounding: 16.38 * 1000 is
// 16379.999999999998. Such a product is taken as the integer it stands for; every other
// product is truncated toward zero, so 5.5 still becomes 5 and 0.015 at scaling 100
// still becomes 1.
#pragma once

#include <polyclipping/clipper.hpp>

#include <cmath>

namespace clipper_module {

// The library integer of the scaled coordinate p = x * scaling, which must be finite
// and lie in [-2^63, 2^63): with r the integer nearest to p (halves away from zero),
// r when |p - r| <= |p| * 2^-44, otherwise p truncated toward zero. Both sides of the
// test are exact in double precision: p - r is (r lies within 1/2 of p, at most one
// binade away), and so is the product with a power of two (a subnormal p gives r = 0
// and is truncated to 0 either way).
//
// Computed without the library's rounding calls, which are not inlined on the base
// instruction set and cost more than the rest of reading a vertex: t = trunc(p) is the
// integer conversion itself (exact in that range), the fraction f = p - t is exact, and
// r is t or t moved one away from zero when |f| >= 1/2, where |p - r| = 1 - |f| is exact
// too (|f| lies in [1/2, 1)).
inline ClipperLib::cInt scaled_coordinate(double p) {
    const ClipperLib::cInt t = static_cast<ClipperLib::cInt>(p);
    const double f = std::fabs(p - static_cast<double>(t));
    const bool away = f >= 0.5;
    const double distance = away ? 1.0 - f : f;
    if (!(distance <= std::fabs(p) * 0x1p-44)) return t;
    return away ? t + (p > 0 ? 1 : -1) : t;
}

}  // namespace clipper_module
