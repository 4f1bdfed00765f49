// Conversion between Python polygon sets and the library's integer path sets.
//
// Coordinates are multiplied by `scaling` and made integers by scaled_coordinate
// (scaling.hpp) on the way in, and divided by `scaling` on the way out. Every path read
// is turned counter-clockwise, so the library sees every input polygon as a filled outer
// contour.
#pragma once

#include "common/py_ref.hpp"

#include "clipper/flatten.hpp"
#include "clipper/library_calls.hpp"

#include <polyclipping/clipper.hpp>

#include <string>

namespace clipper_module {

// The first coordinate read whose scaled value lies beyond the library's range, should
// the library refuse it later: polygon, vertex and axis as the caller gave them.
struct OutOfRange {
    bool found = false;
    const char* argument = "";
    Py_ssize_t polygon = 0;
    Py_ssize_t vertex = 0;
    int axis = 0;
    double scaled = 0.0;

    std::string message() const;
};

// Reads the polygon set `polygons` (which has passed the sequence test and is named
// `argument` in messages) into the empty `paths`, one path per polygon in order. Returns 0, or -1 with an interpreter
// exception set; after a failure `paths` may hold a partial result. C++ exceptions
// (memory) pass through to the caller.
int sequence_to_paths(PyObject* polygons, const char* argument, PathSet& paths, double scaling,
                      OutOfRange& out_of_range);

// A new tuple of tuples of (x, y) float pairs, or null with an interpreter exception.
// Each coordinate is the vertex's value in library units (FlatPoint::x, y) divided by
// `scaling`.
PyObject* result_from_paths(const FlatPaths& paths, double scaling);

}  // namespace clipper_module
