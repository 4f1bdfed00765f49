// The clipper extension module: clip(polyA, polyB, operation, scaling) and
// offset(polygons, distance, join, tolerance, scaling).
//
// Each call reads its polygon sets into integer paths, lets the polygon library do the
// geometry into its flat list of contours, builds the tree of outer contours and holes
// from them, flattens it into polygons with joined holes, and hands them back as tuples
// of floats. The library call, the tree building and the flattening run with the
// interpreter lock released. C++ exceptions from any step are turned into Python
// exceptions at one place, the guarded call, and never reach the interpreter.
#include "clipper/flatten.hpp"
#include "clipper/library_calls.hpp"
#include "clipper/paths.hpp"
#include "common/guarded_call.hpp"
#include "common/interrupts.hpp"
#include "common/py_ref.hpp"

#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace clipper_module {
namespace {

using ClipperLib::Paths;

const char module_doc[] =
    "Python extension based on the clipper polygon library.\n"
    "Implements boolean operations (clipping) and offsetting of sets of polygons.\n"
    "Serves the boolean operations of the maskwright package.";

const char clip_doc[] =
    "Perform a boolean operation (clipping) btween 2 sets of polygons.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "polyA : list of array-like[N][2]\n"
    "    List of subject polygons. Each polygon is an array-like[N][2]\n"
    "    object with the coordinates of the vertices of the polygon.\n"
    "polyB : list of array-like[N][2]\n"
    "    List of clip polygons. Each polygon is an array-like[N][2]\n"
    "    object with the coordinates of the vertices of the polygon.\n"
    "operation : {'or', 'and', 'xor', 'not'}\n"
    "    Boolean operation to be executed. The 'not' operation returns\n"
    "    the difference ``polyA - polyB``.\n"
    "\n"
    "scaling : float\n"
    "    Because *clipper* uses integer coordinates internally, it is\n"
    "    useful to scale polygon coordinates before any operation and\n"
    "    rescale the result back to the original size. For example, a\n"
    "    value of 100 will preserve the first 2 decimal places of all\n"
    "    coordinates.\n"
    "Returns\n"
    "-------\n"
    "out : list of array-like[N][2]\n"
    "    List of polygons resulting from the boolean operation.";

const char offset_doc[] =
    "Offset (inflate or deflate) a set of polygons.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "polygons : list of array-like[N][2]\n"
    "    List of subject polygons. Each polygon is an array-like[N][2]\n"
    "    object with the coordinates of the vertices of the polygon.\n"
    "distance : number\n"
    "    Offset distance. Positive to expand, negative to shrink.\n"
    "join : {'miter', 'bevel', 'round'}\n"
    "    Type of join used to create the offset polygon.\n"
    "tolerance : number\n"
    "    For miter joints, this number must be at elast 2 and it\n"
    "    represents the maximun distance in multiples of offset betwen new\n"
    "    vertices and their original position before squaring to avoid\n"
    "    spikes at acute joints. For round joints it indicates the\n"
    "    curvature resolution in number of points per full circle.\n"
    "scaling : float\n"
    "    Because *clipper* uses integer coordinates internally, it is\n"
    "    useful to scale polygon coordinates before any operation and\n"
    "    rescale the result back to the original size. For example, a\n"
    "    value of 100 will preserve the first 2 decimal places of all\n"
    "    coordinates.\n"
    "Returns\n"
    "-------\n"
    "out : list of array-like[N][2]\n"
    "    List of polygons resulting from the offset operation.";

using binding::fail;

// A coordinate that the library refused, named as the caller gave it.
struct CoordinateRangeError : std::range_error {
    using std::range_error::range_error;
};

// The module's own exceptions; memory exhaustion is handled by the guarded call. Called
// inside its handler, so `throw;` rethrows the exception in flight.
PyObject* translate_exception() {
    try {
        throw;
    } catch (const ClipperLib::clipperException& e) {
        if (std::strstr(e.what(), "range") != nullptr)
            return fail(PyExc_ValueError,
                        "scaled coordinate outside the range of the polygon library "
                        "(magnitude at most 4611686018427387903)");
        PyErr_Format(PyExc_RuntimeError, "the polygon library failed: %s", e.what());
        return nullptr;
    } catch (const CoordinateRangeError& e) {
        return fail(PyExc_ValueError, e.what());
    } catch (const OffsetRangeError& e) {
        return fail(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        return fail(PyExc_RuntimeError, e.what());
    } catch (...) {
        return fail(PyExc_RuntimeError, "the polygon library failed");
    }
}

// A scaling of 0 would map every polygon to a point, and one that is not finite leaves
// no coordinate with an integer value.
bool scaling_usable(double scaling) {
    if (scaling != 0.0 && std::isfinite(scaling)) return true;
    return binding::refuse(PyExc_ValueError, "scaling must be a finite, non-zero number.");
}

// The operation keywords, compared byte for byte in this order.
bool lookup_operation(const char* keyword, ClipperLib::ClipType& type) {
    static const struct {
        const char* keyword;
        ClipperLib::ClipType type;
    } table[] = {
        {"or", ClipperLib::ctUnion},
        {"and", ClipperLib::ctIntersection},
        {"xor", ClipperLib::ctXor},
        {"not", ClipperLib::ctDifference},
    };
    for (const auto& entry : table)
        if (std::strcmp(keyword, entry.keyword) == 0) {
            type = entry.type;
            return true;
        }
    return false;
}

// The join keywords in their order, with the offset parameters each one changes.
// "round" asks for about `tolerance` segments per full circle: the arc tolerance is the
// largest gap between a circle of radius |delta| and the regular polygon of `tolerance`
// vertices inscribed in it, with the sign of delta.
bool lookup_join(const char* keyword, double tolerance, OffsetSettings& settings) {
    if (std::strcmp(keyword, "bevel") == 0) {
        settings.join = ClipperLib::jtSquare;
    } else if (std::strcmp(keyword, "miter") == 0) {
        settings.join = ClipperLib::jtMiter;
        settings.miter_limit = tolerance;
    } else if (std::strcmp(keyword, "round") == 0) {
        settings.join = ClipperLib::jtRound;
        const double c = std::cos(3.141592653589793 / tolerance);
        settings.arc_tolerance = (1.0 - c) * settings.delta;
    } else {
        return false;
    }
    return true;
}

PyObject* clip_body(PyObject* args) {
    PyObject* poly_a = nullptr;
    PyObject* poly_b = nullptr;
    const char* operation = nullptr;
    double scaling = 0.0;
    if (!PyArg_ParseTuple(args, "OOsd:clip", &poly_a, &poly_b, &operation, &scaling)) return nullptr;
    ClipperLib::ClipType type = ClipperLib::ctUnion;
    if (!lookup_operation(operation, type))
        return fail(PyExc_TypeError, "Operation must be one of 'or', 'and', 'xor', 'not'.");
    if (!scaling_usable(scaling)) return nullptr;
    if (!PySequence_Check(poly_a) || !PySequence_Check(poly_b))
        return fail(PyExc_TypeError, "First and second arguments must be sequences.");

    PathSet subject;
    PathSet clip;
    OutOfRange out_of_range;
    if (sequence_to_paths(poly_a, "polyA", subject, scaling, out_of_range) < 0 ||
        sequence_to_paths(poly_b, "polyB", clip, scaling, out_of_range) < 0)
        return nullptr;
    // The library call cannot be interrupted: signals are looked at before and after it.
    if (!binding::signals_clear()) return nullptr;
    FlatPaths polygons;
    {
        binding::LockRelease unlocked;
        Paths contours;
        try {
            execute_clip(subject, clip, type, contours);
        } catch (const ClipperLib::clipperException&) {
            if (out_of_range.found) throw CoordinateRangeError(out_of_range.message());
            throw;
        }
        flatten_tree(ContourTree(std::move(contours)), polygons);
    }
    if (!binding::signals_clear()) return nullptr;
    return result_from_paths(polygons, scaling);
}

PyObject* offset_body(PyObject* args) {
    PyObject* polygons = nullptr;
    double distance = 0.0;
    const char* join = nullptr;
    double tolerance = 0.0;
    double scaling = 0.0;
    if (!PyArg_ParseTuple(args, "Odsdd:offset", &polygons, &distance, &join, &tolerance, &scaling))
        return nullptr;
    OffsetSettings settings;
    settings.delta = distance * scaling;
    if (!lookup_join(join, tolerance, settings))
        return fail(PyExc_TypeError, "Join must be one of 'miter', 'bevel', 'round'.");
    if (!scaling_usable(scaling)) return nullptr;
    if (!std::isfinite(settings.delta))
        return fail(PyExc_ValueError, "offset distance times scaling is not a finite number");
    if (std::isnan(settings.arc_tolerance))
        return fail(PyExc_ValueError,
                    "tolerance of a 'round' join gives no arc tolerance (it must be a non-zero "
                    "number of points per full circle)");
    if (!PySequence_Check(polygons)) return fail(PyExc_TypeError, "First argument must be a sequence.");

    PathSet input;
    OutOfRange out_of_range;
    if (sequence_to_paths(polygons, "polygons", input, scaling, out_of_range) < 0) return nullptr;
    if (!binding::signals_clear()) return nullptr;
    FlatPaths output;
    {
        binding::LockRelease unlocked;
        Paths contours;
        execute_offset(input, settings, contours);
        flatten_tree(ContourTree(std::move(contours)), output);
    }
    if (!binding::signals_clear()) return nullptr;
    return result_from_paths(output, scaling);
}

PyObject* clip(PyObject*, PyObject* args) {
    return binding::call_guarded([args] { return clip_body(args); }, translate_exception);
}

PyObject* offset(PyObject*, PyObject* args) {
    return binding::call_guarded([args] { return offset_body(args); }, translate_exception);
}

PyMethodDef methods[] = {
    {"clip", clip, METH_VARARGS, clip_doc},
    {"offset", offset, METH_VARARGS, offset_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "clipper",
    module_doc,
    -1,  // no per-module state
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace clipper_module

PyMODINIT_FUNC PyInit_clipper(void) {
    if (!binding::remember_main_thread()) return nullptr;
    PyObject* module = PyModule_Create2(&clipper_module::module_definition, PYTHON_API_VERSION);
    if (module != nullptr && PyModule_AddStringConstant(module, "__version__", PB_VERSION) < 0)
        Py_CLEAR(module);
    return module;
}
