// Reading the caller's polygons: one polygon at a time, vertex by vertex, either from
// the array's own memory or through the sequence protocol, with the same values and
// the same order of reads either way.
#pragma once

#include "common/coordinate_matrix.hpp"
#include "common/py_ref.hpp"

#include <algorithm>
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

// Item i of an exact list or tuple, borrowed from it; null for every other set and for
// an index past the end. Safe to read only until Python code may run, which could
// change the set and free the item.
inline PyObject* borrowed_item(PyObject* sequence, Py_ssize_t i) {
    if (PyList_CheckExact(sequence))
        return i < PyList_GET_SIZE(sequence) ? PyList_GET_ITEM(sequence, i) : nullptr;
    if (PyTuple_CheckExact(sequence))
        return i < PyTuple_GET_SIZE(sequence) ? PyTuple_GET_ITEM(sequence, i) : nullptr;
    return nullptr;
}

// Item `index` of a vertex converted to a double. False with the interpreter's
// exception when the item cannot be fetched or converted.
inline bool item_as_double(PyObject* vertex, Py_ssize_t index, double& value) {
    PyRef item = sequence_item(vertex, index);
    if (!item) return false;
    value = PyFloat_AsDouble(item.get());
    return !(value == -1.0 && PyErr_Occurred());
}

// The leading members of numpy's array object and of its type descriptor, as numpy's
// own headers lay them out (PyArrayObject_fields and PyArray_Descr). These few have kept
// their places through numpy 1.x and 2.x, which is what lets a small array be read
// without a buffer request: numpy builds the request's format string anew each time,
// which costs more than reading a small polygon. Nothing else of numpy is used, so the
// modules neither import numpy nor need it installed.
struct NumpyArrayHead {
    PyObject ob_base;
    char* data;
    int nd;
    Py_ssize_t* dimensions;  // npy_intp, which is Py_intptr_t
    Py_ssize_t* strides;
    PyObject* base;
    PyObject* descr;
};

struct NumpyDescrHead {
    PyObject ob_base;
    PyTypeObject* typeobj;
    char kind;
    char type;
    char byteorder;
    char former_flags;
    int type_num;
};

// Is `type` numpy's own array type, the one of numpy.ndarray in the loaded numpy? Asked
// with the lock held. The type is recognised by its name, then confirmed once against
// the loaded module (an object of the type exists, so numpy is loaded), and known by its
// address from then on.
inline PyTypeObject*& known_numpy_array_type() {
    static PyTypeObject* array_type = nullptr;  // null until an array has been seen
    return array_type;
}

inline bool is_numpy_array_type(PyTypeObject* type) {
    PyTypeObject*& array_type = known_numpy_array_type();
    if (type == array_type) return true;
    if (array_type || std::strcmp(type->tp_name, "numpy.ndarray") != 0) return false;
    PyObject* numpy = PyDict_GetItemString(PyImport_GetModuleDict(), "numpy");  // borrowed
    if (!numpy) return false;
    PyObject* saved_type;
    PyObject* saved_value;
    PyObject* saved_traceback;
    PyErr_Fetch(&saved_type, &saved_value, &saved_traceback);
    PyRef ndarray(PyObject_GetAttrString(numpy, "ndarray"));
    PyErr_Restore(saved_type, saved_value, saved_traceback);
    if (ndarray.get() != reinterpret_cast<PyObject*>(type) ||
        type->tp_basicsize < static_cast<Py_ssize_t>(sizeof(NumpyArrayHead)))
        return false;
    array_type = type;
    return true;
}

// Objects whose items are exactly the rows of their buffer: plain arrays and memory
// views. Subclasses of arrays may index differently from their memory (a masked array
// hides its masked values, a matrix keeps its rows two-dimensional), so they are read
// through their items, as is every other exporter.
inline bool items_are_buffer_rows(PyObject* object) {
    return Py_TYPE(object) == &PyMemoryView_Type || is_numpy_array_type(Py_TYPE(object));
}

// PySequence_Check, answered without the call for the usual polygons: exact lists,
// tuples and numpy arrays (whose type has the sequence item slot) are sequences.
inline bool is_sequence(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    if (type == &PyList_Type || type == &PyTuple_Type || is_numpy_array_type(type)) return true;
    return PySequence_Check(object) != 0;
}

// Is `descr` (an array's descriptor) that of this machine's doubles? numpy gives every
// array of a built-in type in native order the one descriptor object of that type, so
// the first one found is kept, with a reference of its own (its address can then stand
// for no other object), and is recognised by its address from then on. Asked with the
// lock held.
inline bool is_native_double_descr(PyObject* descr) {
    static PyObject* known = nullptr;
    if (descr == known) return true;
    const auto* head = reinterpret_cast<const NumpyDescrHead*>(descr);
    ElementType type;
    if (head->type_num != 12 || !numpy_element_type(head->type_num, head->byteorder, type) || type.swapped)
        return false;
    if (!known) {
        Py_INCREF(descr);
        known = descr;
    }
    return true;
}

// Rows read from memory are handed over this many at a time (row_block), so that the
// callers' loops run over plain doubles.
constexpr Py_ssize_t kRowBlock = 512;

// The rows of the commonest polygon of all, a small array of packed native doubles, taken
// straight from the array object: an exact numpy array of shape (n, k >= 2), n at most
// kRowBlock, of this machine's doubles with a row stride of 16 bytes and a column stride
// of 8 (x and y of row j at bytes 16j and 16j + 8). These are exactly the arrays that
// PolygonReader reads in one block as packed rows; null for every other object, which
// the reader then opens. Asked with the lock held, and the rows are to be read before
// any Python code runs, as the reader reads them.
inline const unsigned char* small_packed_rows(PyObject* object, Py_ssize_t& rows) {
    if (!is_numpy_array_type(Py_TYPE(object))) return nullptr;
    const auto* array = reinterpret_cast<const NumpyArrayHead*>(object);
    if (array->nd != 2) return nullptr;
    const Py_ssize_t* shape = array->dimensions;
    const Py_ssize_t* strides = array->strides;
    if (shape[0] > kRowBlock || shape[1] < 2 || strides[0] != 16 || strides[1] != 8) return nullptr;
    if (!is_native_double_descr(array->descr)) return nullptr;
    rows = shape[0];
    return reinterpret_cast<const unsigned char*>(array->data);
}

// Polygon i of a polygon set, as both modules fetch it: the rows of a small packed array
// (small_packed_rows), or else the polygon itself, held. A small array that is an item of
// an exact list or tuple is read without a reference of its own: no Python code runs
// before its rows are read (a signal handler may run only after them), so the set keeps
// it alive. False with the interpreter's error when the item cannot be had.
struct FetchedPolygon {
    const unsigned char* packed = nullptr;  // the small array's rows, or null
    Py_ssize_t rows = 0;
    PyRef held;  // every other polygon
};

// fetch_polygon once `item`, the set's borrowed_item(polygons, i) (null where the set
// holds no items to borrow), is known not to be a small packed array.
inline bool fetch_other_polygon(PyObject* polygons, Py_ssize_t i, PyObject* item, FetchedPolygon& out) {
    out.rows = 0;
    out.packed = nullptr;
    out.held.reset();
    if (item) {
        Py_INCREF(item);  // the item at hand, held from here on
        out.held = PyRef(item);
        return true;
    }
    out.held = sequence_item(polygons, i);
    if (!out.held) return false;
    out.packed = small_packed_rows(out.held.get(), out.rows);
    return true;
}

inline bool fetch_polygon(PyObject* polygons, Py_ssize_t i, FetchedPolygon& out) {
    PyObject* const item = borrowed_item(polygons, i);
    Py_ssize_t rows = 0;
    const unsigned char* const packed = item ? small_packed_rows(item, rows) : nullptr;
    if (!packed) return fetch_other_polygon(polygons, i, item, out);
    out.packed = packed;
    out.rows = rows;
    out.held.reset();
    return true;
}

// Asks the memory system for what reading the polygons `next` and `after_next` of the
// exact list or tuple `polygons` (indices out of its range are skipped) will touch
// first: the array object of the one after next, and the shape and rows of the next
// one, whose object was asked for one polygon earlier. A run of small arrays is
// otherwise read one cache miss after another: each array's object, its shape and its
// rows lie apart from those of its neighbours. Only hints: nothing is read but the items
// of the set and the type and members of the next polygon, which the set holds alive
// meanwhile, as no Python code runs between these reads.
inline void prefetch_polygons(PyObject* polygons, Py_ssize_t next, Py_ssize_t after_next) {
    if (!PyList_CheckExact(polygons) && !PyTuple_CheckExact(polygons)) return;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(polygons);
    PyObject* const* items = PySequence_Fast_ITEMS(polygons);
    if (after_next >= 0 && after_next < n) {
        const char* head = reinterpret_cast<const char*>(items[after_next]);
        __builtin_prefetch(head);
        __builtin_prefetch(head + sizeof(NumpyArrayHead) - 1);
    }
    if (next >= 0 && next < n && Py_TYPE(items[next]) == known_numpy_array_type()) {
        const auto* array = reinterpret_cast<const NumpyArrayHead*>(items[next]);
        __builtin_prefetch(array->dimensions);
        __builtin_prefetch(array->data);
    }
}

// The number of rows of a two-dimensional numpy array, read from its object; 0 for
// every other object.
inline Py_ssize_t array_rows_hint(PyObject* object) {
    if (!is_numpy_array_type(Py_TYPE(object))) return 0;
    const auto* array = reinterpret_cast<const NumpyArrayHead*>(object);
    return array->nd == 2 ? array->dimensions[0] : 0;
}

// The number of vertices of the polygons of a list or tuple of lists, tuples and arrays,
// from their sizes alone (which asks no Python code); 0 for other sets, and polygons of
// other kinds count 0. Storage for the vertices read then takes one allocation of the
// right size rather than a growing series of them, each copied and new to the process.
// The count stops at kVertexHintLimit: an array may claim many more rows than it holds
// in memory (a broadcast view), and a set that fails early must not fail for want of
// memory for its later polygons first.
constexpr size_t kVertexHintLimit = size_t(1) << 22;

inline size_t vertex_count_hint(PyObject* polygons, Py_ssize_t n) {
    if (!PyList_CheckExact(polygons) && !PyTuple_CheckExact(polygons)) return 0;
    size_t total = 0;
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(polygons);
    PyObject* const* items = PySequence_Fast_ITEMS(polygons);
    for (Py_ssize_t i = 0; i < n && i < size && total < kVertexHintLimit; ++i) {
        if (i + 8 < size && Py_TYPE(items[i + 8]) == known_numpy_array_type()) {
            const auto* ahead = reinterpret_cast<const NumpyArrayHead*>(items[i + 8]);
            __builtin_prefetch(ahead->dimensions);
        }
        PyObject* polygon = items[i];
        if (PyList_CheckExact(polygon))
            total += static_cast<size_t>(PyList_GET_SIZE(polygon));
        else if (PyTuple_CheckExact(polygon))
            total += static_cast<size_t>(PyTuple_GET_SIZE(polygon));
        else
            total += static_cast<size_t>(array_rows_hint(polygon));
    }
    return std::min(total, kVertexHintLimit);
}

// One polygon of a polygon set, open for reading. An array of shape (n, k) with k >= 2
// and a plain numeric element type is read from its memory: its length is n, and each
// coordinate is the double its element's own float conversion would give. Everything
// else, including every array of another shape, is read through its items, which
// raise as they always have.
//
// A numpy array of at most kRowBlock rows is read straight from its array object: it is
// read in one block, before any other Python code can run, so nothing can move its
// memory meanwhile. Longer ones, whose blocks are read between the callers' signal
// checks (and a handler could resize the array), and memory views hold a buffer request
// while they are open, which pins the memory.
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
        in_memory_ = false;
        packed_ = nullptr;
        if (items_are_buffer_rows(polygon) && (open_array() || open_buffer())) {
            in_memory_ = true;
            return true;
        }
        size_ = PySequence_Size(polygon);
        return size_ >= 0;
    }

    void close() {
        if (viewing_) PyBuffer_Release(&view_);
        viewing_ = false;
    }

    Py_ssize_t size() const { return size_; }

    // Is the polygon read from memory (row_block), or through its items (read_vertex)?
    bool in_memory() const { return in_memory_; }

    // x and y of rows [first, first + count) of a polygon read from memory, into
    // xy[0 .. 2 * count); count is at most kRowBlock. Reading memory never fails.
    void row_block(Py_ssize_t first, Py_ssize_t count, double* xy) const {
        matrix_.read_rows(first, count, xy);
    }

    // Row `first` onwards where the polygon's memory holds them as packed native doubles
    // (x, y of row first + k at bytes 16k and 16k + 8, in no particular alignment), which
    // spares the copy of row_block; null for every other layout.
    const unsigned char* packed_rows(Py_ssize_t first) const {
        return packed_ ? packed_ + 16 * first : nullptr;
    }

    // Reads x, then y of vertex j through the items, handing each to accept(axis, value)
    // as soon as it is converted. False at the first failure, with the interpreter's
    // error set (by a read, or by `accept`, which answers false when it refuses a value).
    template <typename Accept>
    bool read_vertex(Py_ssize_t j, Accept&& accept) {
        PyRef vertex = sequence_item(polygon_, j);
        if (!vertex) return false;
        double x = 0.0;
        if (!item_as_double(vertex.get(), 0, x) || !accept(0, x)) return false;
        double y = 0.0;
        return item_as_double(vertex.get(), 1, y) && accept(1, y);
    }

private:
    // A numpy array of at most kRowBlock rows, a plain element type and shape (n, k >= 2),
    // from its object's members. False for every other one, which then goes the buffer's
    // way.
    bool open_array() {
        if (Py_TYPE(polygon_) == &PyMemoryView_Type) return false;
        const auto* array = reinterpret_cast<const NumpyArrayHead*>(polygon_);
        if (array->nd != 2 || array->dimensions[0] > kRowBlock || array->dimensions[1] < 2) return false;
        const auto* descr = reinterpret_cast<const NumpyDescrHead*>(array->descr);
        ElementType type;
        if (!numpy_element_type(descr->type_num, descr->byteorder, type)) return false;
        view_matrix(array->data, array->dimensions, array->strides, type);
        return true;
    }

    bool open_buffer() {
        if (!PyObject_CheckBuffer(polygon_)) return false;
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
        view_matrix(view_.buf, view_.shape, view_.strides, type);
        return true;
    }

    // The polygon's rows at `data`, shape[0] of them, strides in bytes.
    void view_matrix(const void* data, const Py_ssize_t* shape, const Py_ssize_t* strides, ElementType type) {
        matrix_.data = static_cast<const unsigned char*>(data);
        matrix_.rows = shape[0];
        matrix_.row_stride = strides[0];
        matrix_.column_stride = strides[1];
        matrix_.type = type;
        size_ = shape[0];
        // Decided here from the values at hand: the element type read back from the
        // matrix just after its bytes were stored one by one would wait for them.
        const bool packed = type.kind == ElementKind::floating && type.size == 8 && !type.swapped &&
                            strides[1] == 8 && strides[0] == 16;
        packed_ = packed ? matrix_.data : nullptr;
    }

    PyObject* polygon_ = nullptr;  // borrowed
    Py_ssize_t size_ = 0;
    bool in_memory_ = false;
    bool viewing_ = false;
    Py_buffer view_;  // set by open_buffer, only read while viewing_
    CoordinateMatrix matrix_;
    const unsigned char* packed_ = nullptr;  // row 0 of packed native doubles, or null
};

}  // namespace binding
