// The polygon library's operations as this module drives them, with every way they can
// fail turned into a C++ exception that the binding translates for the interpreter:
//
//   std::bad_alloc            memory ran out, also where the library swallowed it
//   ClipperLib::clipperException
//                             a scaled coordinate lies outside the library's range
//   OffsetRangeError          an offset would reach coordinates outside that range
//   LibraryFailure            the library could not complete the operation
#pragma once

#include <polyclipping/clipper.hpp>

#include "common/uninitialized_storage.hpp"

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace clipper_module {

// The largest coordinate magnitude the library accepts.
constexpr ClipperLib::cInt library_coordinate_limit = 4611686018427387903LL;  // 2^62 - 1

struct LibraryFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OffsetRangeError : std::range_error {
    using std::range_error::range_error;
};

// Closed paths held in one block of points: path i is points[ends[i - 1], ends[i]), the
// first from 0. Reading a polygon set this way costs one growing allocation rather than
// one per polygon; each path is handed to the library as a Path of its own, which the
// library copies. The block grows without zero-filling: every point is written as it is
// read.
struct PathSet {
    binding::UninitializedVector<ClipperLib::IntPoint> points;
    std::vector<size_t> ends;

    size_t size() const { return ends.size(); }
    size_t begin_of(size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
};

// Parameters of one offset; the defaults are those the offset object is built with.
struct OffsetSettings {
    ClipperLib::JoinType join = ClipperLib::jtSquare;
    double miter_limit = 2.0;
    double arc_tolerance = 0.25;
    double delta = 0.0;
};

// Boolean operation `type` between the subject and clip sets, both filled non-zero,
// into the library's flat list of contours (what the module uses) or into its tree.
void execute_clip(const ClipperLib::Paths& subject, const ClipperLib::Paths& clip, ClipperLib::ClipType type,
                  ClipperLib::Paths& contours);
void execute_clip(const ClipperLib::Paths& subject, const ClipperLib::Paths& clip, ClipperLib::ClipType type,
                  ClipperLib::PolyTree& tree);

// Offset of the closed polygons `paths` by settings.delta, into the flat list of contours
// (from which the library has removed its outer frame when shrinking) or into its tree.
void execute_offset(const ClipperLib::Paths& paths, const OffsetSettings& settings,
                    ClipperLib::Paths& contours);
void execute_offset(const ClipperLib::Paths& paths, const OffsetSettings& settings,
                    ClipperLib::PolyTree& tree);

// The same operations on path sets, each path handed over as a Path of the same points.
void execute_clip(const PathSet& subject, const PathSet& clip, ClipperLib::ClipType type,
                  ClipperLib::Paths& contours);
void execute_offset(const PathSet& paths, const OffsetSettings& settings, ClipperLib::Paths& contours);

}  // namespace clipper_module
