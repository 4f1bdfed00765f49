#include "clipper/paths.hpp"

#include "clipper/exact.hpp"
#include "clipper/scaling.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace clipper_module {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

// Item i of a sequence as a new reference, as PySequence_GetItem gives it. Exact lists
// and tuples are read directly; an index past their end still goes through the
// interpreter, which raises its own IndexError.
PyRef sequence_item(PyObject* sequence, Py_ssize_t i)
{
    PyObject* item = nullptr;
    if (PyList_CheckExact(sequence) && i < PyList_GET_SIZE(sequence))
        item = PyList_GET_ITEM(sequence, i);
    else if (PyTuple_CheckExact(sequence) && i < PyTuple_GET_SIZE(sequence))
        item = PyTuple_GET_ITEM(sequence, i);
    else
        return PyRef(PySequence_GetItem(sequence, i));
    Py_INCREF(item);
    return PyRef(item);
}

// Item `index` of a vertex converted to a double. False with the interpreter's
// exception when the item cannot be fetched or converted.
bool read_coordinate(PyObject* vertex, Py_ssize_t index, double& value)
{
    PyRef item = sequence_item(vertex, index);
    if (!item)
        return false;
    value = PyFloat_AsDouble(item.get());
    return !(value == -1.0 && PyErr_Occurred());
}

// The scaled coordinate as a library integer (scaled_coordinate). False with a
// ValueError when the product has no 64-bit integer value.
bool scale_coordinate(double value, double scaling, cInt& stored)
{
    const double scaled = value * scaling;
    if (std::isnan(scaled)) {
        PyErr_SetString(PyExc_ValueError, "scaled coordinate is not a number (NaN)");
        return false;
    }
    if (std::isinf(scaled)) {
        PyErr_SetString(PyExc_ValueError, "scaled coordinate is infinite");
        return false;
    }
    // Doubles in (-2^63 - 1, 2^63) truncate to a signed 64-bit value; -2^63 itself is
    // the lowest representable one.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "scaled coordinate %.17g lies outside the signed 64-bit integer range", scaled);
        PyErr_SetString(PyExc_ValueError, text);
        return false;
    }
    stored = scaled_coordinate(scaled);
    return true;
}

// Reads vertex j of `polygon` into `point`, in the order x item, x conversion, y item,
// y conversion, and only then stores the scaled pair.
bool read_vertex(PyObject* polygon, Py_ssize_t j, double scaling, IntPoint& point)
{
    double x = 0.0;
    double y = 0.0;
    {
        PyRef vertex = sequence_item(polygon, j);
        if (!vertex || !read_coordinate(vertex.get(), 0, x) || !read_coordinate(vertex.get(), 1, y))
            return false;
    }
    return scale_coordinate(x, scaling, point.X) && scale_coordinate(y, scaling, point.Y);
}

// Reads one polygon into `path`, sized once to its length, and turns it counter-clockwise
// when its fan sum says it runs clockwise.
bool read_polygon(PyObject* polygon, Path& path, double scaling)
{
    const Py_ssize_t m = PySequence_Size(polygon);
    if (m < 0)
        return false;
    path.resize(static_cast<size_t>(m));
    FanSum area;
    for (Py_ssize_t j = 0; j < m; ++j) {
        if (!read_vertex(polygon, j, scaling, path[j]))
            return false;
        if (j >= 2)
            area.add(path[0], path[j - 1], path[j]);
    }
    if (area.sign() < 0)
        std::reverse(path.begin(), path.end());
    return true;
}

}  // namespace

int sequence_to_paths(PyObject* polygons, Paths& paths, double scaling)
{
    const Py_ssize_t n = PySequence_Size(polygons);
    if (n < 0)
        return -1;
    paths.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyRef polygon = sequence_item(polygons, i);
        if (!polygon)
            return -1;
        if (!PySequence_Check(polygon.get())) {
            polygon.reset();
            PyErr_SetString(PyExc_TypeError, "Elements of the first argument must be sequences.");
            return -1;
        }
        if (!read_polygon(polygon.get(), paths[i], scaling))
            return -1;
    }
    return 0;
}

PyObject* result_from_paths(const FlatPaths& paths, double scaling)
{
    PyRef result(PyTuple_New(static_cast<Py_ssize_t>(paths.size())));
    if (!result)
        return nullptr;
    for (size_t i = 0; i < paths.size(); ++i) {
        const FlatPath& path = paths[i];
        PyRef polygon(PyTuple_New(static_cast<Py_ssize_t>(path.size())));
        if (!polygon)
            return nullptr;
        for (size_t j = 0; j < path.size(); ++j) {
            // A true division, not a product with the rounded reciprocal: each
            // coordinate is the correctly rounded quotient.
            PyRef vertex(PyTuple_New(2));
            PyRef x(PyFloat_FromDouble(path[j].x() / scaling));
            PyRef y(PyFloat_FromDouble(path[j].y() / scaling));
            if (!vertex || !x || !y)
                return nullptr;
            PyTuple_SET_ITEM(vertex.get(), 0, x.release());
            PyTuple_SET_ITEM(vertex.get(), 1, y.release());
            PyTuple_SET_ITEM(polygon.get(), static_cast<Py_ssize_t>(j), vertex.release());
        }
        PyTuple_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), polygon.release());
    }
    return result.release();
}

}  // namespace clipper_module
