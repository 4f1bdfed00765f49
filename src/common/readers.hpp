// Reading the caller's polygons: one polygon at a time, vertex by vertex, either from
// the array's own memory or through the sequence protocol, with the same values and
// the same order of reads either way.
#pragma once

#include "common/coordinate_matrix.hpp"
#include "common/py_ref.hpp"

#include <cstring>

namespace binding {

// Item i of a sequence as a new reference, as PySequence_GetItem gives it. Exact lists
// and tuples are read directly; an index past their end still goes through the
// interpreter, which raises its own IndexError.
inline PyRef sequence_item(PyObject* sequence, Py_ssize_t i) {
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
inline bool item_as_double(PyObject* vertex, Py_ssize_t index, double& value) {
    PyRef item = sequence_item(vertex, index);
    if (!item) return false;
    value = PyFloat_AsDouble(item.get());
    return !(value == -1.0 && PyErr_Occurred());
}

// Objects whose items are exactly the rows of their buffer: plain arrays and memory
// views. Subclasses of arrays may index differently from their memory (a masked array
// hides its masked values, a matrix keeps its rows two-dimensional), so they are read
// through their items, as is every other exporter.
inline bool items_are_buffer_rows(PyObject* object) {
    // The array type is recognised by its name once and by its address from then on
    // (asked with the lock held); there is no need to import numpy for that.
    static PyTypeObject* array_type = nullptr;
    PyTypeObject* type = Py_TYPE(object);
    if (type == array_type || type == &PyMemoryView_Type) return true;
    if (array_type || std::strcmp(type->tp_name, "numpy.ndarray") != 0) return false;
    array_type = type;
    return true;
}

// One polygon of a polygon set, open for reading. An array of shape (n, k) with k >= 2
// and a plain numeric element type is read from its memory: its length is n, and each
// coordinate is the double its element's own float conversion would give. Everything
// else, including every array of another shape, is read through its items, which
// raise as they always have.
class PolygonReader {
public:
    PolygonReader() = default;
    PolygonReader(const PolygonReader&) = delete;
    PolygonReader& operator=(const PolygonReader&) = delete;
    ~PolygonReader() { close(); }

    // Opens `polygon`, which has passed the sequence test and stays alive while it is
    // open. False with the interpreter's error when its length cannot be had.
    bool open(PyObject* polygon) {
        close();
        polygon_ = polygon;
        if (open_buffer()) return true;
        size_ = PySequence_Size(polygon);
        return size_ >= 0;
    }

    void close() {
        if (viewing_) PyBuffer_Release(&view_);
        viewing_ = false;
    }

    Py_ssize_t size() const { return size_; }

    // Reads x, then y of vertex j, handing each to accept(axis, value) as soon as it is
    // converted. False at the first failure, with the interpreter's error set (by a
    // read, or by `accept`, which answers false when it refuses a value).
    template <typename Accept>
    bool read_vertex(Py_ssize_t j, Accept&& accept) {
        if (viewing_) {
            if (native_doubles_) {
                // The common case without the element dispatch.
                const unsigned char* row = matrix_.data + j * matrix_.row_stride;
                double x, y;
                std::memcpy(&x, row, sizeof x);
                std::memcpy(&y, row + matrix_.column_stride, sizeof y);
                return accept(0, x) && accept(1, y);
            }
            return accept(0, matrix_.at(j, 0)) && accept(1, matrix_.at(j, 1));
        }
        PyRef vertex = sequence_item(polygon_, j);
        if (!vertex) return false;
        double x = 0.0;
        if (!item_as_double(vertex.get(), 0, x) || !accept(0, x)) return false;
        double y = 0.0;
        return item_as_double(vertex.get(), 1, y) && accept(1, y);
    }

private:
    bool open_buffer() {
        if (!items_are_buffer_rows(polygon_) || !PyObject_CheckBuffer(polygon_)) return false;
        if (PyObject_GetBuffer(polygon_, &view_, PyBUF_RECORDS_RO) < 0) {
            PyErr_Clear();  // not readable as plain memory: its items will do
            return false;
        }
        viewing_ = true;
        ElementType type;
        if (view_.ndim != 2 || view_.shape[1] < 2 || view_.suboffsets != nullptr ||
            !parse_element_format(view_.format, view_.itemsize, type)) {
            close();
            return false;
        }
        matrix_.data = static_cast<const unsigned char*>(view_.buf);
        matrix_.rows = view_.shape[0];
        matrix_.row_stride = view_.strides[0];
        matrix_.column_stride = view_.strides[1];
        matrix_.type = type;
        native_doubles_ = type.kind == ElementKind::floating && type.size == 8 && !type.swapped;
        size_ = view_.shape[0];
        return true;
    }

    PyObject* polygon_ = nullptr;  // borrowed
    Py_ssize_t size_ = 0;
    bool viewing_ = false;
    bool native_doubles_ = false;
    Py_buffer view_{};
    CoordinateMatrix matrix_;
};

}  // namespace binding
