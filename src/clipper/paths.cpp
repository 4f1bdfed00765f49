#include "clipper/paths.hpp"

#include "clipper/exact.hpp"
#include "clipper/library_calls.hpp"
#include "clipper/scaling.hpp"
#include "common/interrupts.hpp"
#include "common/readers.hpp"
#include "common/tuples.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace clipper_module {

using binding::PyRef;
using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// Where a coordinate came from, for the messages that refuse it.
struct Origin {
    const char* argument;
    Py_ssize_t polygon;
    Py_ssize_t vertex;
};

char axis_name(int axis) { return axis == 0 ? 'x' : 'y'; }

// Raises the ValueError that refuses the scaled coordinate `scaled` of `value`.
__attribute__((noinline, cold)) bool refuse_coordinate(double value, double scaled, const Origin& at,
                                                       int axis) {
    if (!std::isfinite(scaled)) {
        PyErr_Format(PyExc_ValueError,
                     "Coordinate %c of vertex %zd of polygon %zd of %s is not a finite number%s.",
                     axis_name(axis), at.vertex, at.polygon, at.argument,
                     std::isfinite(value) ? " after scaling" : "");
        return false;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", scaled);
    PyErr_Format(PyExc_ValueError,
                 "Coordinate %c of vertex %zd of polygon %zd of %s times scaling (%s) lies outside the "
                 "signed 64-bit integer range.",
                 axis_name(axis), at.vertex, at.polygon, at.argument, text);
    return false;
}

// Does the scaled coordinate have a 64-bit integer value? Doubles in (-2^63 - 1, 2^63)
// do; -2^63 itself is the lowest representable one, and NaN fails both tests.
inline bool has_integer_value(double scaled) {
    return scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0;
}

// The scaled coordinate as a library integer (scaled_coordinate). False with a
// ValueError naming the coordinate when the product has no 64-bit integer value.
inline bool scale_coordinate(double value, double scaling, const Origin& at, int axis, cInt& stored) {
    const double scaled = value * scaling;
    if (!has_integer_value(scaled)) return refuse_coordinate(value, scaled, at, axis);
    stored = scaled_coordinate(scaled);
    return true;
}

// Notes the first coordinate outside the library's range. The common case, a point well
// inside it or one after the first found, is one inlined test.
__attribute__((noinline)) void note_first_out_of_range(const IntPoint& p, const Origin& at,
                                                       OutOfRange& out_of_range) {
    for (int axis = 0; axis < 2; ++axis) {
        const cInt v = axis == 0 ? p.X : p.Y;
        if (v > library_coordinate_limit || v < -library_coordinate_limit) {
            out_of_range = OutOfRange{true, at.argument, at.polygon, at.vertex, axis, static_cast<double>(v)};
            return;
        }
    }
}

// Does a coordinate of `p` lie beyond the library's range? v + limit, taken modulo 2^64,
// lies in [0, 2 * limit] exactly when v lies in it.
inline bool beyond_library_range(const IntPoint& p) {
    const uint64_t limit = static_cast<uint64_t>(library_coordinate_limit);
    return (static_cast<uint64_t>(p.X) + limit > 2 * limit) |
           (static_cast<uint64_t>(p.Y) + limit > 2 * limit);
}

inline void note_range(const IntPoint& p, const Origin& at, OutOfRange& out_of_range) {
    if (beyond_library_range(p) && !out_of_range.found) note_first_out_of_range(p, at, out_of_range);
}

// Scales the block of `count` vertices of rows (x, y pairs of doubles, in any alignment)
// that starts at vertex `first`, coordinate by coordinate in reading order: false with
// the ValueError of the first coordinate refused, and the first one beyond the library's
// range noted.
__attribute__((noinline)) bool scale_block_checked(const unsigned char* rows, Py_ssize_t count,
                                                   double scaling, Origin at, Py_ssize_t first,
                                                   IntPoint* block, OutOfRange& out_of_range) {
    bool outside = false;  // some coordinate of the block beyond the library's range
    for (Py_ssize_t k = 0; k < count; ++k) {
        double xy[2];
        std::memcpy(xy, rows + 16 * k, sizeof xy);
        at.vertex = first + k;
        IntPoint& p = block[k];
        if (!scale_coordinate(xy[0], scaling, at, 0, p.X) || !scale_coordinate(xy[1], scaling, at, 1, p.Y))
            return false;
        outside |= beyond_library_range(p);
    }
    if (outside && !out_of_range.found)
        for (Py_ssize_t k = 0; k < count; ++k) {
            at.vertex = first + k;
            note_range(block[k], at, out_of_range);
        }
    return true;
}

// Scales the `count` rows at `rows` (x, y pairs of doubles, in no particular alignment),
// vertices first .. first + count - 1 of the polygon `path`, into their places, and adds
// their triangles to the polygon's fan sum: a block is scaled as a whole (scale_block),
// and only one that holds some product of 2^43 or more in magnitude is scaled again one
// coordinate at a time, with the range checks.
inline bool scale_rows(const unsigned char* rows, Py_ssize_t first, Py_ssize_t count, IntPoint* path,
                       double scaling, const Origin& at, FanSum& area, binding::SignalPacer& pacer,
                       OutOfRange& out_of_range) {
    IntPoint* block = path + first;
    bool small = false;
    const size_t begin = static_cast<size_t>(std::max<Py_ssize_t>(first, 2));
    const size_t end = static_cast<size_t>(first + count);
    if (scale_block(rows, static_cast<size_t>(count), scaling, block, small)) {
        // The first block of a polygon holds every vertex its triangles use.
        if (small && first == 0)
            area.add_small_fan(path, begin, end);
        else
            area.add_fan(path, begin, end);
    } else {
        if (!scale_block_checked(rows, count, scaling, at, first, block, out_of_range)) return false;
        area.add_fan(path, begin, end);
    }
    return pacer.advance(static_cast<uint32_t>(count));
}

// The points of a set as they are read: sized once, before the first polygon, to the
// count the set's polygon sizes claim, and filled from the front, so that a polygon's
// points are not zero-filled one polygon at a time (growing a vector by a few elements
// costs a call and more than scaling them). The points past `used` are cut off once
// the set is read.
struct PointFill {
    PathSet& set;
    size_t used = 0;

    // Room for the next m points, which nothing resizes while they are read.
    IntPoint* append(size_t m) {
        if (set.points.size() - used < m) set.points.resize(used + m);
        IntPoint* const at = set.points.data() + used;
        used += m;
        return at;
    }

    ~PointFill() { set.points.resize(used); }
};

// Reads a small array of packed doubles (binding::small_packed_rows), `m` rows at `rows`,
// as read_polygon reads it, without opening a reader.
bool read_packed_polygon(const unsigned char* rows, Py_ssize_t m, const char* argument, Py_ssize_t index,
                         PointFill& fill, double scaling, binding::SignalPacer& pacer,
                         OutOfRange& out_of_range) {
    const Origin at{argument, index, 0};
    IntPoint* const path = fill.append(static_cast<size_t>(m));
    FanSum area;
    if (m > 0 && !scale_rows(rows, 0, m, path, scaling, at, area, pacer, out_of_range)) return false;
    if (area.sign() < 0) std::reverse(path, path + m);
    fill.set.ends.push_back(fill.used);
    return true;
}

// A small array of packed doubles (binding::small_packed_rows), `m` rows at `rows`, read
// as read_packed_polygon reads it when every product lies within +-(2^30 - 1), where
// layout coordinates lie, with nothing called that is not inlined: the block scaled at
// once, its fan sum in 64-bit terms, then its path closed. False, with nothing of the
// set changed, for a polygon with some other product (a NaN, an infinity, a large
// coordinate): read_packed_polygon then reads it afresh, with every check.
inline __attribute__((always_inline)) bool read_small_products(const unsigned char* rows, Py_ssize_t m,
                                                               PointFill& fill, double scaling) {
    const size_t count = static_cast<size_t>(m);
    IntPoint* const path = fill.append(count);
    int sign = 0;
    if (!scale_small_block(rows, count, scaling, path, sign)) {
        fill.used -= count;
        return false;
    }
    if (sign == 0 && !small_fan_sign(path, count, sign)) {
        FanSum area;
        area.add_small_fan(path, 2, count);
        sign = area.sign();
    }
    if (sign < 0) std::reverse(path, path + count);
    fill.set.ends.push_back(fill.used);
    return true;
}

// Reads one polygon onto the end of the set's points, which grow once by its length, and
// turns it counter-clockwise when its fan sum says it runs clockwise. Each vertex is read x item, x conversion, y
// item, y conversion, and only then are both coordinates scaled and stored. A polygon
// in memory has no failing reads, so its vertices are taken a block at a time and then
// scaled in the same order, which fails at the same coordinate: a block is first scaled
// as a whole (scale_block), and only one that holds some product of 2^43 or more in
// magnitude is scaled again one coordinate at a time, with the range checks.
bool read_polygon(PyObject* polygon, const char* argument, Py_ssize_t index, PointFill& fill, double scaling,
                  binding::SignalPacer& pacer, OutOfRange& out_of_range) {
    Origin at{argument, index, 0};
    binding::PolygonReader reader;
    if (!reader.open(polygon)) return false;
    const Py_ssize_t m = reader.size();
    // The polygon's points; nothing resizes the set while they are read.
    IntPoint* const path = fill.append(static_cast<size_t>(m));
    FanSum area;
    if (reader.in_memory()) {
        double copy[2 * binding::kRowBlock];
        for (Py_ssize_t first = 0; first < m; first += binding::kRowBlock) {
            const Py_ssize_t count = std::min(binding::kRowBlock, m - first);
            const unsigned char* rows = reader.packed_rows(first);
            if (!rows) {
                reader.row_block(first, count, copy);
                rows = reinterpret_cast<const unsigned char*>(copy);
            }
            if (!scale_rows(rows, first, count, path, scaling, at, area, pacer, out_of_range)) return false;
        }
    } else {
        for (Py_ssize_t j = 0; j < m; ++j) {
            double xy[2] = {0.0, 0.0};
            if (!reader.read_vertex(j, [&xy](int axis, double value) {
                    xy[axis] = value;
                    return true;
                }))
                return false;
            at.vertex = j;
            IntPoint& p = path[static_cast<size_t>(j)];
            if (!scale_coordinate(xy[0], scaling, at, 0, p.X) ||
                !scale_coordinate(xy[1], scaling, at, 1, p.Y) || !pacer.tick())
                return false;
            note_range(p, at, out_of_range);
            if (j >= 2) area.add(path[0], path[static_cast<size_t>(j - 1)], p);
        }
    }
    if (area.sign() < 0) std::reverse(path, path + m);
    fill.set.ends.push_back(fill.used);
    return true;
}

}  // namespace

std::string OutOfRange::message() const {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "Coordinate %c of vertex %zd of polygon %zd of %s times scaling (%.17g) lies outside the range "
        "of the polygon library (magnitude at most 4611686018427387903).",
        axis_name(axis), vertex, polygon, argument, scaled);
    return text;
}

// Built twice: for the base instruction set, and for processors with AVX2, where the
// same vector operations take three operands and need none of the copies between
// registers that the base set's two-operand forms do. The loader picks one once. Both
// compute every value with the same operations in the same order (no fused
// multiply-adds in either), so they read the same paths bit for bit.
// PB_BASE_INSTRUCTIONS_ONLY builds the base form alone, so that it can be tested on a
// processor that has AVX2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(PB_BASE_INSTRUCTIONS_ONLY)
__attribute__((target_clones("avx2", "default")))
#endif
int sequence_to_paths(PyObject* polygons, const char* argument, PathSet& paths, double scaling,
                      OutOfRange& out_of_range) {
    const Py_ssize_t n = PySequence_Size(polygons);
    if (n < 0) return -1;
    // One entry per polygon the set claims, before any is read, as the set's paths have
    // always been made: a set claiming more than memory holds raises MemoryError here.
    paths.ends.reserve(static_cast<size_t>(n));
    paths.points.resize(binding::vertex_count_hint(polygons, n));
    PointFill fill{paths};
    binding::SignalPacer pacer;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* const item = binding::borrowed_item(polygons, i);
        Py_ssize_t m = 0;
        const unsigned char* const small = item ? binding::small_packed_rows(item, m) : nullptr;
        if (small) {
            if (read_small_products(small, m, fill, scaling)) {
                binding::prefetch_polygons(polygons, i + 2, i + 4);
                // The handlers may run only now, once the polygon's rows are read.
                if (!pacer.advance(static_cast<uint32_t>(m))) return -1;
                continue;
            }
            binding::prefetch_polygons(polygons, i + 1, i + 2);
            if (!read_packed_polygon(small, m, argument, i, fill, scaling, pacer, out_of_range)) return -1;
            continue;
        }
        // Every other polygon, as fetch_polygon fetches it: the item at hand held from
        // here on, or else the set's item.
        binding::FetchedPolygon fetched;
        if (!binding::fetch_other_polygon(polygons, i, item, fetched)) return -1;
        const unsigned char* const packed = fetched.packed;
        const Py_ssize_t rows = fetched.rows;
        PyRef& polygon = fetched.held;
        if (packed) {
            binding::prefetch_polygons(polygons, i + 1, i + 2);
            if (!read_packed_polygon(packed, rows, argument, i, fill, scaling, pacer, out_of_range))
                return -1;
            continue;
        }
        if (!binding::is_sequence(polygon.get())) {
            polygon.reset();
            PyErr_SetString(PyExc_TypeError, "Elements of the first argument must be sequences.");
            return -1;
        }
        if (!read_polygon(polygon.get(), argument, i, fill, scaling, pacer, out_of_range)) return -1;
    }
    return 0;
}

PyObject* result_from_paths(const FlatPaths& paths, double scaling) {
    return binding::tuple_of(static_cast<Py_ssize_t>(paths.size()),
                             [&](Py_ssize_t i) {
                                 const FlatPath& path = paths[static_cast<size_t>(i)];
                                 return binding::tuple_of(
                                     static_cast<Py_ssize_t>(path.size()), [&](Py_ssize_t j) {
                                         // A true division, not a product with the rounded reciprocal: each
                                         // coordinate is the correctly rounded quotient.
                                         const FlatPoint& p = path[static_cast<size_t>(j)];
                                         return binding::point_tuple(p.x() / scaling, p.y() / scaling);
                                     });
                             })
        .release();
}

}  // namespace clipper_module
