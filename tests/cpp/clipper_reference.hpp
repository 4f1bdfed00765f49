// Whole-path forms of the clipper core's incremental helpers, for the tests and the
// fuzzer.
#pragma once

#include "clipper/exact.hpp"

#include <limits>

namespace clipper_module {

// The sign of a path's fan sum, as the reader forms it vertex by vertex.
inline int fan_sum_sign(const ClipperLib::Path& path) {
    FanSum sum;
    for (size_t j = 2; j < path.size(); ++j) sum.add(path[0], path[j - 1], path[j]);
    return sum.sign();
}

// True when the leftmost vertex of `a` lies further left than that of `b`: the order in
// which the holes of one outer contour are spliced.
inline bool leftmost_x_less(const ClipperLib::Path& a, const ClipperLib::Path& b) {
    auto leftmost = [](const ClipperLib::Path& path) {
        ClipperLib::cInt x = std::numeric_limits<ClipperLib::cInt>::min();
        for (size_t i = 0; i < path.size(); ++i)
            if (i == 0 || path[i].X < x) x = path[i].X;
        return x;
    };
    return leftmost(a) < leftmost(b);
}

}  // namespace clipper_module
