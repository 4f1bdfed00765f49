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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Reading a long polygon from an array is mostly this rule, so blocks of vertices take a
// form of it without branches, two coordinates (one vertex) per vector operation. It
// holds for products with |p| < 2^43 only, and is tried on a whole block at once: a
// block with any other product (also NaN or infinity, which fail the test) is scaled
// again by scaled_coordinate, coordinate by coordinate, so that its first refused
// coordinate is found and named as it always was.
//
// Below 2^43, |p| * 2^-44 < 1/2: a product halfway between two integers is never taken
// as an integer, so the nearest integer may as well round halves to even, which is what
// adding and subtracting 1.5 * 2^52 gives (exact for |p| < 2^51, in the default
// rounding). |p - r| is then the same exact distance that scaled_coordinate tests.
// Truncation toward zero is then had from r: r lies within 1/2 of p, so it is the
// truncation when |r| <= |p| (a half rounded to even toward zero included), and r moved
// one toward zero when |r| > |p|; an integer product is r itself. The integer value of
// the chosen double is read from its bits after adding 1.5 * 2^52 once more, which puts
// it in the low bits of the significand.
namespace block_scaling {

typedef double Doubles __attribute__((vector_size(16)));
// Unsigned, so that the lanes of refused products, whose bits mean nothing, wrap
// rather than overflow; an IntPoint takes the same bits as two's complement.
typedef uint64_t Integers __attribute__((vector_size(16)));

static_assert(sizeof(ClipperLib::IntPoint) == sizeof(Integers) &&
                  std::is_trivially_copyable_v<ClipperLib::IntPoint>,
              "an IntPoint is two 64-bit integers, X then Y");

constexpr double kMagic = 0x1.8p52;
constexpr double kBound = 0x1p43;
// Below 2^30 - 1 a product becomes an integer of magnitude at most 2^30 - 1 (its
// truncation or its nearest integer), the range of the fan sum's 64-bit formula.
constexpr double kSmallBound = 0x1p30 - 1.0;

// The library integers of the products p, and in `inside` all bits set where |p| < 2^43.
// The one selection is a mask of a comparison applied to computed values: the compiler
// turns masks of comparisons applied to constants, or to other such masks, back into
// per-lane branches. In two steps: the chosen integer as a double (snap_pair), then its
// bits as an integer (integer_bits).
inline Doubles snap_pair(Doubles p, Integers& inside, Integers& small) {
    const Doubles magic = {kMagic, kMagic};
    const Doubles one = {1.0, 1.0};
    const Integers magnitude_bits = {~(uint64_t(1) << 63), ~(uint64_t(1) << 63)};
    const Integers sign_bit = {uint64_t(1) << 63, uint64_t(1) << 63};
    const Doubles bound = {kBound, kBound};
    const Doubles small_bound = {kSmallBound, kSmallBound};
    const Doubles tolerance_scale = {0x1p-44, 0x1p-44};
    const Doubles size = (Doubles)((Integers)p & magnitude_bits);  // |p|
    inside &= (Integers)(size < bound);
    small &= (Integers)(size < small_bound);
    const Doubles r = (p + magic) - magic;
    const Doubles d = (Doubles)((Integers)(p - r) & magnitude_bits);
    const Integers snap = (Integers)(d <= size * tolerance_scale);
    // Truncation is r itself where r does not lie farther from zero than p, and otherwise
    // r moved one toward zero (r is within 1/2 of p); either way an integer below 2^43,
    // and the move exact.
    const Integers beyond = (Integers)((Doubles)((Integers)r & magnitude_bits) > size);
    const Doubles unit = (Doubles)(((Integers)p & sign_bit) | (Integers)one);  // 1 with the sign of p
    return r - (Doubles)(beyond & ~snap & (Integers)unit);
}

// snap_pair for the lanes whose products lie below 2^30 - 1 in magnitude, where `small`
// keeps its bits set (the other lanes' values are of no use). There the truncation is
// the processor's own conversion to a 32-bit integer and back, exact below 2^31, so
// that the chosen integer is r where the product lies within its tolerance of r and
// that truncation otherwise: the same integer as snap_pair's, in fewer operations.
inline Doubles snap_small_pair(Doubles p, Integers& small) {
#if defined(__SSE2__)
    const Doubles magic = {kMagic, kMagic};
    const Integers magnitude_bits = {~(uint64_t(1) << 63), ~(uint64_t(1) << 63)};
    const Doubles small_bound = {kSmallBound, kSmallBound};
    const Doubles tolerance_scale = {0x1p-44, 0x1p-44};
    const Doubles size = (Doubles)((Integers)p & magnitude_bits);  // |p|
    small &= (Integers)(size < small_bound);
    const Doubles r = (p + magic) - magic;
    const Doubles d = (Doubles)((Integers)(p - r) & magnitude_bits);
    const Integers snap = (Integers)(d <= size * tolerance_scale);
    const Doubles truncated = (Doubles)_mm_cvtepi32_pd(_mm_cvttpd_epi32((__m128d)p));
    return (Doubles)((snap & (Integers)r) | (~snap & (Integers)truncated));
#else
    Integers inside = {~uint64_t(0), ~uint64_t(0)};
    return snap_pair(p, inside, small);
#endif
}

inline Integers integer_bits(Doubles chosen) {
    const Doubles magic = {kMagic, kMagic};
    return (Integers)(chosen + magic) - (Integers)magic;
}

inline Integers scale_pair(Doubles p, Integers& inside, Integers& small) {
    return integer_bits(snap_pair(p, inside, small));
}

}  // namespace block_scaling

// The library integers of `count` vertices, x and y of vertex k at xy[2k] and xy[2k + 1]
// (any alignment), each scaled by `scaling`, into out[0 .. count). True when every
// product lies within |p| < 2^43, and only then are the points those of
// scaled_coordinate; otherwise `out` holds nothing of use.
// `small` tells, for a block accepted, whether every product lies below 2^30 - 1 in
// magnitude, and so every integer within +-(2^30 - 1) (FanSum::add_small_fan).
inline bool scale_block(const unsigned char* xy, size_t count, double scaling, ClipperLib::IntPoint* out,
                        bool& small) {
    using namespace block_scaling;
    const Doubles factor = {scaling, scaling};
    Integers inside = {~uint64_t(0), ~uint64_t(0)};
    Integers small_lanes = {~uint64_t(0), ~uint64_t(0)};
    for (size_t k = 0; k < count; ++k) {
        Doubles v;
        std::memcpy(&v, xy + 16 * k, sizeof v);
        const Integers q = scale_pair(v * factor, inside, small_lanes);
        std::memcpy(static_cast<void*>(&out[k]), &q, sizeof q);
    }
    small = (small_lanes[0] & small_lanes[1]) == ~uint64_t(0);
    return (inside[0] & inside[1]) == ~uint64_t(0);
}

inline bool scale_block(const unsigned char* xy, size_t count, double scaling, ClipperLib::IntPoint* out) {
    bool small = false;
    return scale_block(xy, count, scaling, out, small);
}

// scale_block for a small polygon, with the sign of its fan sum (FanSum) where double
// precision can tell it, which is nearly always. True when every product lies below
// 2^30 - 1 in magnitude, and only then are the points those of scale_block; otherwise
// `out` holds nothing of use.
//
// `orientation` is then +1 or -1, the sign of the fan sum, or 0 when the sum is too close
// to zero for its double value to decide (an exact zero among them), which the caller
// settles with the exact sum. The vertices' offsets from the first are exact (integers
// below 2^31), and so the fan's terms a x b are formed as two sums of products, S0 of
// ax * by and S1 of ay * bx, each product and each addition rounded once. Over n <= count
// terms, S0 - S1 rounded lies within (n + 2) * 2^-53 * (A0 + A1) of the exact sum, A0 and
// A1 the sums of the products' magnitudes; the bound used, count * 2^-50 * (A0 + A1), is
// larger by a factor of at least 2.6 even as rounded, so a difference beyond it has the
// exact sum's sign.
inline bool scale_small_block(const unsigned char* xy, size_t count, double scaling,
                              ClipperLib::IntPoint* out, int& orientation) {
    using namespace block_scaling;
    orientation = 0;
    if (count == 0) return true;
    const Doubles factor = {scaling, scaling};
    const Integers magnitude_bits = {~(uint64_t(1) << 63), ~(uint64_t(1) << 63)};
    Integers small_lanes = {~uint64_t(0), ~uint64_t(0)};
    Doubles v;
    std::memcpy(&v, xy, sizeof v);
    const Doubles first = snap_small_pair(v * factor, small_lanes);
    Integers q = integer_bits(first);
    std::memcpy(static_cast<void*>(&out[0]), &q, sizeof q);
    Doubles previous = {0.0, 0.0};  // the first vertex's offset from itself
    Doubles sums = {0.0, 0.0};  // S0, S1
    Doubles magnitudes = {0.0, 0.0};  // A0, A1
    for (size_t k = 1; k < count; ++k) {
        std::memcpy(&v, xy + 16 * k, sizeof v);
        const Doubles chosen = snap_small_pair(v * factor, small_lanes);
        q = integer_bits(chosen);
        std::memcpy(static_cast<void*>(&out[k]), &q, sizeof q);
        const Doubles offset = chosen - first;
        const Doubles products = previous * __builtin_shufflevector(offset, offset, 1, 0);
        sums += products;
        magnitudes += (Doubles)((Integers)products & magnitude_bits);
        previous = offset;
    }
    if ((small_lanes[0] & small_lanes[1]) != ~uint64_t(0)) return false;
    const double sum = sums[0] - sums[1];
    const double bound = static_cast<double>(count) * 0x1p-50 * (magnitudes[0] + magnitudes[1]);
    orientation = sum > bound ? 1 : sum < -bound ? -1 : 0;
    return true;
}

}  // namespace clipper_module
