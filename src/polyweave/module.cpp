// The Python face of polyweave: argument checks, reading the caller's polygons into
// the core's rings, answering the core's region questions through `operation`, and
// turning the traced rings back into tuples.
//
// Every reference this file takes is held by a Ref, so each exit path releases it
// exactly once; every graph record lives in the call's Context and dies with it. C++
// exceptions stop at clip(), the one boundary with the interpreter.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <vector>

#include "polyweave/graph.hpp"
#include "polyweave/input_rings.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/region_oracle.hpp"

namespace {

// Owns one strong reference: releases it once when it goes, hands it back with
// release(). Move-only, so a reference can never be released twice.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) : obj_(owned) {}
    Ref(Ref&& other) noexcept : obj_(other.release()) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(obj_);
            obj_ = other.release();
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(obj_); }

    PyObject* get() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }
    PyObject* release() {
        PyObject* obj = obj_;
        obj_ = nullptr;
        return obj;
    }

private:
    PyObject* obj_ = nullptr;
};

PyObject* raise_type_error(const char* message) {
    PyErr_SetString(PyExc_TypeError, message);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Reading the input

// Beyond this magnitude the products of coordinate differences in the crossing and
// splitting tests overflow.
constexpr double kLargestCoordinate = 1e150;

// Item `index` of a vertex as a double. A NaN or infinite coordinate would compare
// false with everything and so coincide with every vertex, and one too large to
// compute with would overflow the tests: both are refused here, where they are
// read, rather than left to poison the geometry.
bool read_coordinate(PyObject* vertex, Py_ssize_t index, Py_ssize_t polygon_index,
                     Py_ssize_t vertex_index, double& out) {
    Ref item(PySequence_GetItem(vertex, index));
    if (!item) return false;
    out = PyFloat_AsDouble(item.get());
    if (out == -1.0 && PyErr_Occurred()) return false;
    item = Ref();
    if (!std::isfinite(out)) {
        PyErr_Format(PyExc_ValueError,
                     "Coordinate %c of vertex %zd of polygon %zd is not a finite number.",
                     index == 0 ? 'x' : 'y', vertex_index, polygon_index);
        return false;
    }
    if (std::fabs(out) > kLargestCoordinate) {
        PyErr_Format(PyExc_ValueError,
                     "Coordinate %c of vertex %zd of polygon %zd exceeds 1e150 in magnitude.",
                     index == 0 ? 'x' : 'y', vertex_index, polygon_index);
        return false;
    }
    return true;
}

// Polygon i, its vertices from the last index down, handed to the builder in that
// order (the core expects the chain in reverse input order).
bool read_polygon(PyObject* polygons, Py_ssize_t i, polyweave::RingBuilder& builder) {
    Ref polygon(PySequence_GetItem(polygons, i));
    if (!polygon) return false;
    if (!PySequence_Check(polygon.get())) {
        raise_type_error("Elements of the first argument must be sequences.");
        return false;
    }
    const Py_ssize_t m = PySequence_Size(polygon.get());
    if (m < 0) return false;

    builder.begin(static_cast<int32_t>(i));
    for (Py_ssize_t j = m - 1; j >= 0; --j) {
        Ref vertex(PySequence_GetItem(polygon.get(), j));
        if (!vertex) return false;
        double x = 0.0;
        double y = 0.0;
        if (!read_coordinate(vertex.get(), 0, i, j, x)) return false;
        if (!read_coordinate(vertex.get(), 1, i, j, y)) return false;
        vertex = Ref();
        builder.add_vertex(x, y);
    }
    polygon = Ref();
    builder.end();
    return true;
}

// Polygons from the last down to the first; a failure leaves the partial graph to
// the Context, which frees it.
bool read_polygons(PyObject* polygons, polyweave::Context& ctx) {
    polyweave::RingBuilder builder(ctx);
    for (Py_ssize_t i = ctx.polygon_count - 1; i >= 0; --i)
        if (!read_polygon(polygons, i, builder)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Region questions

// Answers "is the region with these depths inside?" by calling `operation` with one
// int per polygon and testing `answer > 0`. The core remembers every answer, so each
// distinct depth tuple reaches `operation` once per call.
class OperationOracle final : public polyweave::RegionOracle {
public:
    OperationOracle(PyObject* operation, int32_t polygon_count)
        : operation_(operation), polygon_count_(polygon_count) {}

    // Made before the sweep so that a failure to make it is a plain reading-time
    // failure, not one in the middle of the classification.
    bool prepare() {
        zero_ = Ref(PyLong_FromLong(0));
        return static_cast<bool>(zero_);
    }

    bool failed() const { return failed_; }

    int inside(const std::vector<polyweave::DepthEntry>& depths) override {
        const int answer = ask(depths);
        if (answer < 0) failed_ = true;
        return answer;
    }

private:
    int ask(const std::vector<polyweave::DepthEntry>& depths) {
        Ref args = depth_tuple(depths);
        if (!args) return -1;
        Ref answer(PyObject_CallObject(operation_, args.get()));
        if (!answer) return -1;
        Ref above_zero(PyObject_RichCompare(answer.get(), zero_.get(), Py_GT));
        if (!above_zero) return -1;
        return PyObject_IsTrue(above_zero.get());
    }

    // polygon_count ints, depth of polygon 0 first; polygons not listed are at 0.
    Ref depth_tuple(const std::vector<polyweave::DepthEntry>& depths) {
        Ref args(PyTuple_New(polygon_count_));
        if (!args) return Ref();
        auto entry = depths.begin();
        for (int32_t i = 0; i < polygon_count_; ++i) {
            PyObject* depth;
            if (entry != depths.end() && entry->polygon == i) {
                depth = PyLong_FromLong(entry->depth);
                if (!depth) return Ref();
                ++entry;
            } else {
                depth = zero_.get();
                Py_INCREF(depth);
            }
            PyTuple_SET_ITEM(args.get(), i, depth);
        }
        return args;
    }

    PyObject* operation_;  // borrowed: the argument tuple of clip holds it
    const int32_t polygon_count_;
    Ref zero_;
    bool failed_ = false;
};

// ---------------------------------------------------------------------------
// The result

Ref point_tuple(const polyweave::Vertex* v) {
    Ref point(PyTuple_New(2));
    if (!point) return Ref();
    PyObject* x = PyFloat_FromDouble(v->x);
    if (!x) return Ref();
    PyTuple_SET_ITEM(point.get(), 0, x);
    PyObject* y = PyFloat_FromDouble(v->y);
    if (!y) return Ref();
    PyTuple_SET_ITEM(point.get(), 1, y);
    return point;
}

Ref polygon_tuple(const polyweave::Ring* ring) {
    Py_ssize_t n = 0;
    for (const polyweave::Vertex* v = ring->first; v; v = v->ring_next) ++n;
    Ref polygon(PyTuple_New(n));
    if (!polygon) return Ref();
    Py_ssize_t k = 0;
    for (const polyweave::Vertex* v = ring->first; v; v = v->ring_next) {
        Ref point = point_tuple(v);
        if (!point) return Ref();
        PyTuple_SET_ITEM(polygon.get(), k++, point.release());
    }
    return polygon;
}

// One tuple of (x, y) pairs per ring, in the order of the top-level list.
PyObject* build_result(const polyweave::Ring* rings) {
    Py_ssize_t n = 0;
    for (const polyweave::Ring* r = rings; r; r = r->next) ++n;
    Ref result(PyTuple_New(n));
    if (!result) return nullptr;
    Py_ssize_t k = 0;
    for (const polyweave::Ring* r = rings; r; r = r->next) {
        Ref polygon = polygon_tuple(r);
        if (!polygon) return nullptr;
        PyTuple_SET_ITEM(result.get(), k++, polygon.release());
    }
    return result.release();
}

// ---------------------------------------------------------------------------
// clip

PyObject* clip_polygons(PyObject* polygons, PyObject* operation, double eps) {
    if (!PySequence_Check(polygons))
        return raise_type_error("First argument must be a sequence.");
    if (!PyCallable_Check(operation))
        return raise_type_error("Second argument must be callable.");
    // At eps 0 nothing is ever cut, a negative eps makes every vertex precede itself
    // and NaN makes every vertex coincide: only a finite positive tolerance gives a
    // traceable graph.
    if (!(std::isfinite(eps) && eps > 0.0))
        return raise_type_error("Third argument must be a positive number.");

    const Py_ssize_t polygon_count = PySequence_Size(polygons);
    if (polygon_count < 0) return nullptr;
    if (polygon_count == 0) Py_RETURN_NONE;
    if (polygon_count > std::numeric_limits<int32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, "too many polygons");
        return nullptr;
    }

    // The call's own tolerance and polygon count: a clip started from inside
    // `operation` gets a Context of its own and cannot change these.
    polyweave::Context ctx(eps, static_cast<int32_t>(polygon_count));
    if (!read_polygons(polygons, ctx)) return nullptr;

    OperationOracle oracle(operation, ctx.polygon_count);
    if (!oracle.prepare()) return nullptr;
    const polyweave::PipelineResult run = polyweave::run_pipeline(ctx, oracle);
    if (run.outcome == polyweave::Outcome::OracleFailed || oracle.failed()) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_RuntimeError, "region classification failed");
        return nullptr;
    }
    if (run.outcome == polyweave::Outcome::Unresolved) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "The overlay could not be resolved at this tolerance, nor at any finer one "
                      "down to %.3g.",
                      ctx.eps);
        PyErr_SetString(PyExc_ValueError, message);
        return nullptr;
    }
    if (run.outcome == polyweave::Outcome::Empty) Py_RETURN_NONE;
    return build_result(run.top_level);
}

// The first exception a thread throws makes the runtime set up that thread's share of
// the libraries' thread-local data. With memory exhausted that allocation ends the
// process instead of failing, so each thread throws one exception of its own, while
// memory is still there, before any real work; a later bad_alloc can then become
// MemoryError.
void prime_exception_handling() noexcept {
    static thread_local bool primed = false;
    if (primed) return;
    primed = true;
    try {
        throw 0;
    } catch (int) {
    }
}

PyObject* clip(PyObject* /*module*/, PyObject* args) {
    PyObject* polygons = nullptr;
    PyObject* operation = nullptr;
    double eps = 0.0;
    if (!PyArg_ParseTuple(args, "OOd:clip", &polygons, &operation, &eps)) return nullptr;
    prime_exception_handling();
    try {
        return clip_polygons(polygons, operation, eps);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_Format(PyExc_RuntimeError, "polyweave internal error: %s", e.what());
        return nullptr;
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "polyweave internal error");
        return nullptr;
    }
}

const char clip_doc[] =
    "Perform a boolean operation (clipping) on a set of polygons.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "polygons : list of array-like[N][2]\n"
    "        List of polygons. Each polygon is an array-like[N][2] object\n"
    "        with the coordinates of the vertices of the polygon.\n"
    "operation : function\n"
    "        This function should accept N of variables as arguments and\n"
    "        output an integer or boolean representing the desired operation\n"
    "        to be performed on the polygons. Each input variable\n"
    "        corresponds to one polygon of ``polygons``.\n"
    "eps : positive number\n"
    "        Small number to be used as a tolerance for intersection and overlap\n"
    "        calculations.Returns\n"
    "-------\n"
    "out : list of array-like[N][2]\n"
    "        List of polygons resulting from the boolean operation.";

const char module_doc[] =
    "This module implements boolean operations between polygons (polygon clipping).\n"
    "\n"
    "This module is distributed as part of the maskwright package to help create\n"
    "complex structures in the GDSII stream format, but its function interfaces\n"
    "allow use in more general situations.";

PyMethodDef polyweave_methods[] = {
    {"clip", clip, METH_VARARGS, clip_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef polyweave_module = {
    PyModuleDef_HEAD_INIT,
    "polyweave",
    module_doc,
    -1,
    polyweave_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_polyweave(void)
{
    PyObject* module = PyModule_Create(&polyweave_module);
    if (module != nullptr && PyModule_AddStringConstant(module, "__version__", PB_VERSION) < 0) {
        Py_CLEAR(module);
    }
    return module;
}
