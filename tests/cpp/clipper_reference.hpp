// The hole order of the splicing as a whole-path comparison, for the tests.
#pragma once

#include "clipper/exact.hpp"

#include <limits>

namespace clipper_module {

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
