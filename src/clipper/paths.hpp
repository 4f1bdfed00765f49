// Conversion between Python polygon sets and the library's integer path sets.
//
// Coordinates are multiplied by `scaling` and made integers by scaled_coordinate
// (scaling.hpp) on the way in, and divided by `scaling` on the way out. Every path read is turned counter-clockwise, so
// the library sees every input polygon as a filled outer contour.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "clipper/flatten.hpp"

#include <polyclipping/clipper.hpp>

namespace clipper_module {

// Owns one reference to an interpreter object and releases it exactly once: when the
// handle dies, unless release() has handed the reference on. Moves, never copies.
class PyRef {
public:
    PyRef() noexcept = default;
    explicit PyRef(PyObject* owned) noexcept : object_(owned) {}
    PyRef(PyRef&& other) noexcept : object_(other.release()) {}
    PyRef& operator=(PyRef&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    PyObject* release() noexcept
    {
        PyObject* owned = object_;
        object_ = nullptr;
        return owned;
    }

    // The old object is released after the new one is in place, since releasing it may
    // run arbitrary code.
    void reset(PyObject* owned = nullptr) noexcept
    {
        PyObject* old = object_;
        object_ = owned;
        Py_XDECREF(old);
    }

private:
    PyObject* object_ = nullptr;
};

// Reads the polygon set `polygons` (which has passed the sequence test) into the empty
// `paths`. Returns 0, or -1 with an interpreter exception set; after a failure `paths`
// may hold a partial result. C++ exceptions (memory) pass through to the caller.
int sequence_to_paths(PyObject* polygons, ClipperLib::Paths& paths, double scaling);

// A new tuple of tuples of (x, y) float pairs, or null with an interpreter exception.
// Each coordinate is the vertex's value in library units (FlatPoint::x, y) divided by
// `scaling`.
PyObject* result_from_paths(const FlatPaths& paths, double scaling);

}  // namespace clipper_module
