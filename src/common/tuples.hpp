// Building the result: tuples filled item by item, each item stored only once it is
// complete, so that a failure releases exactly what was made.
//
// A result is tuples of tuples of floats, which can hold no reference cycle. Each
// finished tuple whose items the collector does not track is taken off its lists,
// as the interpreter itself does with such tuples once they outlive a collection:
// a large layer's hundreds of thousands of points are then never traversed by the
// collections that their own making sets off.
#pragma once

#include "common/py_ref.hpp"

namespace binding {

// The pair (x, y) of two new floats: the tuple is made first, then x, then y.
inline PyRef point_tuple(double x, double y) {
    PyRef point(PyTuple_New(2));
    if (!point) return PyRef();
    PyObject* fx = PyFloat_FromDouble(x);
    if (!fx) return PyRef();
    PyTuple_SET_ITEM(point.get(), 0, fx);
    PyObject* fy = PyFloat_FromDouble(y);
    if (!fy) return PyRef();
    PyTuple_SET_ITEM(point.get(), 1, fy);
    PyObject_GC_UnTrack(point.get());
    return point;
}

// A tuple of n items, item k made by item(k) in ascending order; null as soon as one
// cannot be made. Untracked when none of its items is tracked.
template <typename Item>
PyRef tuple_of(Py_ssize_t n, Item&& item) {
    PyRef tuple(PyTuple_New(n));
    if (!tuple) return PyRef();
    bool untracked = true;
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyRef value = item(k);
        if (!value) return PyRef();
        untracked = untracked && !PyObject_GC_IsTracked(value.get());
        PyTuple_SET_ITEM(tuple.get(), k, value.release());
    }
    if (untracked) PyObject_GC_UnTrack(tuple.get());
    return tuple;
}

}  // namespace binding
