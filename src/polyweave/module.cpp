// The Python face of polyweave: argument checks, reading the caller's polygons into
// the core's rings, answering the core's region questions through `operation`, and
// turning the traced rings back into tuples.
//
// Every reference this file takes is held by a PyRef, so each exit path releases it
// exactly once; every graph record lives in the call's Context and dies with it. C++
// exceptions stop at clip(), the one boundary with the interpreter. The phases before
// classification and those between classification and the result run with the
// interpreter lock released.
#include "common/guarded_call.hpp"
#include "common/interrupts.hpp"
#include "common/py_ref.hpp"
#include "common/readers.hpp"
#include "common/tuples.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "polyweave/call_control.hpp"
#include "polyweave/graph.hpp"
#include "polyweave/pipeline.hpp"
#include "polyweave/region_oracle.hpp"

namespace {

using binding::PyRef;

// ---------------------------------------------------------------------------
// Reading the input

// Beyond this magnitude the products of coordinate differences in the crossing and
// splitting tests overflow.
constexpr double kLargestCoordinate = 1e150;

// A coordinate as it is stored. A NaN or infinite coordinate would compare false with
// everything and so coincide with every vertex, and one too large to compute with would
// overflow the tests: both are refused here, where they are read, rather than left to
// poison the geometry.
bool accept_coordinate(double value, int axis, Py_ssize_t vertex_index, Py_ssize_t polygon_index) {
    if (!std::isfinite(value)) {
        PyErr_Format(PyExc_ValueError, "Coordinate %c of vertex %zd of polygon %zd is not a finite number.",
                     axis == 0 ? 'x' : 'y', vertex_index, polygon_index);
        return false;
    }
    if (std::fabs(value) > kLargestCoordinate) {
        PyErr_Format(PyExc_ValueError,
                     "Coordinate %c of vertex %zd of polygon %zd exceeds 1e150 in magnitude.",
                     axis == 0 ? 'x' : 'y', vertex_index, polygon_index);
        return false;
    }
    return true;
}

// The input log as it is read. Its coordinates are sized once, before the first
// polygon, to the count the polygons' sizes claim, and filled from the front, so that
// they are not zero-filled a polygon at a time (growing a vector by a few elements
// costs a call and more than checking them); the part past `used` is cut off once the
// polygons are read.
struct LogFill {
    polyweave::InputLog& log;
    size_t used = 0;  // coordinates of `log.xy` filled

    // Room for the next k coordinates.
    double* append(size_t k) {
        if (log.xy.size() - used < k) log.xy.resize(used + k);
        double* const at = log.xy.data() + used;
        used += k;
        return at;
    }

    ~LogFill() { log.xy.resize(used); }
};

// Vertex (x, y) read, into the log of the input in reading order.
void log_vertex(LogFill& fill, double x, double y) {
    double* const out = fill.append(2);
    out[0] = x;
    out[1] = y;
    polyweave::InputLog& log = fill.log;
    if (std::fabs(x) > log.largest) log.largest = std::fabs(x);
    if (std::fabs(y) > log.largest) log.largest = std::fabs(y);
}

typedef double Pair __attribute__((vector_size(16)));
typedef int64_t PairBits __attribute__((vector_size(16)));

// Appends the `count` rows at `rows` (x, y pairs of doubles, in no particular alignment)
// to the log from the last row to the first, when every coordinate of them is accepted
// (finite and at most kLargestCoordinate in magnitude: a NaN fails the comparison), and
// raises the largest magnitude to theirs. False, with the log as it was, when some
// coordinate is not accepted: the caller then checks them one by one, which names the
// first one refused. A vertex is one vector of two doubles throughout.
inline bool log_rows_reversed(LogFill& fill, const unsigned char* rows, Py_ssize_t count) {
    const size_t at = fill.used;
    double* out = fill.append(2 * static_cast<size_t>(count));
    const PairBits magnitude_bits = {INT64_MAX, INT64_MAX};
    const Pair limit = {kLargestCoordinate, kLargestCoordinate};
    PairBits accepted = {-1, -1};
    Pair most = {0.0, 0.0};
    for (Py_ssize_t k = 0; k < count; ++k) {
        Pair v;
        std::memcpy(&v, rows + 16 * (count - 1 - k), sizeof v);
        const Pair size = (Pair)((PairBits)v & magnitude_bits);
        accepted &= (PairBits)(size <= limit);
        most = size > most ? size : most;  // one maximum instruction
        std::memcpy(out + 2 * k, &v, sizeof v);
    }
    if ((accepted[0] & accepted[1]) != -1) {
        fill.used = at;
        return false;
    }
    fill.log.largest = std::max(fill.log.largest, std::max(most[0], most[1]));
    return true;
}

// The log's record of polygon i, whose vertices follow. Set member by member: the record
// assembled whole on the stack is read back in one wide load that has to wait for its
// narrower stores, a stall on every polygon.
void begin_polygon(LogFill& fill, Py_ssize_t i) {
    std::vector<polyweave::InputLog::Polygon>& polygons = fill.log.polygons;
    polygons.emplace_back();
    polygons.back().index = static_cast<int32_t>(i);
    polygons.back().first = fill.used / 2;
}

// Rows first .. first + count - 1 of polygon i, `count` rows at `rows` (x, y pairs of
// doubles), into the log from the last: checked as a whole, and again vertex by vertex
// in reading order when some coordinate is refused, which then fails at the same
// coordinate as reading them vertex by vertex.
bool log_rows(LogFill& log, const unsigned char* rows, Py_ssize_t first, Py_ssize_t count, Py_ssize_t i,
              binding::SignalPacer& pacer) {
    if (!log_rows_reversed(log, rows, count))
        for (Py_ssize_t k = count - 1; k >= 0; --k) {
            double xy[2];
            std::memcpy(xy, rows + 16 * k, sizeof xy);
            if (!accept_coordinate(xy[0], 0, first + k, i) || !accept_coordinate(xy[1], 1, first + k, i))
                return false;
            log_vertex(log, xy[0], xy[1]);
        }
    return pacer.advance(static_cast<uint32_t>(count));
}

// Polygon i, its vertices from the last index down, into the input log in that order
// (the core expects the chain in reverse input order); the rings are built from the log
// once every polygon is read, outside the interpreter. A polygon in memory has no failing
// reads, so its vertices are taken a block at a time and checked as a whole; a block
// that holds a coordinate refused is checked again vertex by vertex in reading order,
// which fails at the same coordinate as reading it vertex by vertex.
bool read_polygon(PyObject* polygons, Py_ssize_t i, LogFill& log, binding::SignalPacer& pacer) {
    binding::FetchedPolygon fetched;
    if (!binding::fetch_polygon(polygons, i, fetched)) return false;
    const unsigned char* const packed = fetched.packed;
    const Py_ssize_t m = fetched.rows;
    PyRef& polygon = fetched.held;
    if (packed) {
        // The commonest polygon, read as the reader would read it, without opening one.
        binding::prefetch_polygons(polygons, i - 1, i - 2);
        begin_polygon(log, i);
        return m == 0 || log_rows(log, packed, 0, m, i, pacer);
    }
    if (!binding::is_sequence(polygon.get()))
        return binding::refuse(PyExc_TypeError, "Elements of the first argument must be sequences.");
    binding::PolygonReader reader;
    if (!reader.open(polygon.get())) return false;

    begin_polygon(log, i);
    if (reader.in_memory()) {
        double copy[2 * binding::kRowBlock];
        for (Py_ssize_t end = reader.size(); end > 0;) {
            const Py_ssize_t count = std::min(binding::kRowBlock, end);
            const Py_ssize_t first = end - count;
            const unsigned char* rows = reader.packed_rows(first);
            if (!rows) {
                reader.row_block(first, count, copy);
                rows = reinterpret_cast<const unsigned char*>(copy);
            }
            if (!log_rows(log, rows, first, count, i, pacer)) return false;
            end = first;
        }
    } else {
        for (Py_ssize_t j = reader.size() - 1; j >= 0; --j) {
            double xy[2] = {0.0, 0.0};
            const bool read = reader.read_vertex(j, [&](int axis, double value) {
                xy[axis] = value;
                return accept_coordinate(value, axis, j, i);
            });
            if (!read || !pacer.tick()) return false;
            log_vertex(log, xy[0], xy[1]);
        }
    }
    return true;
}

// The commonest polygon, a small array of packed doubles (binding::small_packed_rows) that
// is an item of an exact list or tuple, `m` rows at `rows`, logged as read_polygon logs
// it when every coordinate is accepted, with nothing called that is not inlined: the
// rows from the last, then the polygon's record. False, with the log as it was, when
// some coordinate is refused; read_polygon then reads the polygon afresh, which names
// the coordinate.
inline __attribute__((always_inline)) bool log_accepted_rows(LogFill& fill, const unsigned char* rows,
                                                             Py_ssize_t m, Py_ssize_t i) {
    const size_t at = fill.used;
    if (!log_rows_reversed(fill, rows, m)) return false;
    std::vector<polyweave::InputLog::Polygon>& polygons = fill.log.polygons;
    polygons.emplace_back();
    polygons.back().index = static_cast<int32_t>(i);
    polygons.back().first = at / 2;
    return true;
}

// Polygons from the last down to the first, into the context's input log.
bool read_polygons(PyObject* polygons, polyweave::Context& ctx) {
    // A list or tuple holds its polygons already, so a record for each is in proportion;
    // another sequence may claim any length.
    if (PyList_CheckExact(polygons) || PyTuple_CheckExact(polygons))
        ctx.input.polygons.reserve(static_cast<size_t>(ctx.polygon_count));
    ctx.input.xy.resize(2 * binding::vertex_count_hint(polygons, ctx.polygon_count));
    LogFill fill{ctx.input};
    binding::SignalPacer pacer;
    for (Py_ssize_t i = ctx.polygon_count - 1; i >= 0; --i) {
        PyObject* const item = binding::borrowed_item(polygons, i);
        Py_ssize_t m = 0;
        const unsigned char* const packed = item ? binding::small_packed_rows(item, m) : nullptr;
        if (packed && log_accepted_rows(fill, packed, m, i)) {
            binding::prefetch_polygons(polygons, i - 2, i - 4);
            if (!pacer.advance(static_cast<uint32_t>(m))) return false;
            continue;
        }
        if (!read_polygon(polygons, i, fill, pacer)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Region questions

// Answers "is the region with these depths inside?" by calling `operation` with one
// int per polygon and testing `answer > 0`. The core remembers every answer, so each
// distinct depth tuple reaches `operation` once per call.
//
// With many polygons, making the argument tuple costs more than the question: one
// item per polygon, while consecutive strips differ in a few depths. So the tuple of
// the previous question is taken again when nothing but this oracle holds it (a
// Python `operation` receives the items, not the tuple; a C one may keep it, and then
// the next question gets a new tuple), and only the depths that differ are rewritten.
// Between questions it is untracked by the cyclic collector, so no Python code can
// reach it; before each call it is tracked again, as a new tuple would be.
class OperationOracle final : public polyweave::RegionOracle {
public:
    OperationOracle(PyObject* operation, int32_t polygon_count)
        : operation_(operation), polygon_count_(polygon_count) {}

    // Made before the sweep so that a failure to make it is a plain reading-time
    // failure, not one in the middle of the classification.
    bool prepare() {
        zero_ = PyRef(PyLong_FromLong(0));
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
        if (!set_depths(depths)) return -1;
        if (!PyObject_GC_IsTracked(args_.get())) PyObject_GC_Track(args_.get());
        int answer = -1;
        {
            PyRef result(PyObject_CallObject(operation_, args_.get()));
            if (result) {
                PyRef above_zero(PyObject_RichCompare(result.get(), zero_.get(), Py_GT));
                if (above_zero) answer = PyObject_IsTrue(above_zero.get());
            }
        }
        // `operation` and what it returned are done with: if the tuple is still held
        // elsewhere it is theirs, and the next question makes its own.
        if (Py_REFCNT(args_.get()) == 1)
            PyObject_GC_UnTrack(args_.get());
        else
            args_.reset();
        return answer;
    }

    // Makes args_ the tuple of these depths: polygon_count ints, depth of polygon 0
    // first, polygons not listed at 0. The held tuple, untracked, holds the depths
    // args_depths_; a new one is made when there is none.
    bool set_depths(const std::vector<polyweave::DepthEntry>& depths) {
        if (!args_) {
            args_ = full_tuple(depths);
            if (!args_) return false;
            PyObject_GC_UnTrack(args_.get());
            args_depths_ = depths;
            return true;
        }
        // Both lists ascend by polygon: a merge walk visits each polygon that is
        // non-zero in either and rewrites only the items that change.
        auto old_entry = args_depths_.begin();
        auto new_entry = depths.begin();
        while (old_entry != args_depths_.end() || new_entry != depths.end()) {
            if (new_entry == depths.end() ||
                (old_entry != args_depths_.end() && old_entry->polygon < new_entry->polygon)) {
                Py_INCREF(zero_.get());
                replace_item(old_entry->polygon, zero_.get());
                ++old_entry;
                continue;
            }
            const bool same_polygon =
                old_entry != args_depths_.end() && old_entry->polygon == new_entry->polygon;
            if (!same_polygon || old_entry->depth != new_entry->depth) {
                PyObject* depth = PyLong_FromLong(new_entry->depth);
                if (!depth) {
                    // Items already rewritten leave the tuple matching neither list.
                    args_.reset();
                    return false;
                }
                replace_item(new_entry->polygon, depth);
            }
            if (same_polygon) ++old_entry;
            ++new_entry;
        }
        args_depths_ = depths;
        return true;
    }

    // Item i of the held tuple becomes `value` (a new reference).
    void replace_item(int32_t i, PyObject* value) {
        PyObject* previous = PyTuple_GET_ITEM(args_.get(), i);
        PyTuple_SET_ITEM(args_.get(), i, value);
        Py_DECREF(previous);
    }

    // A new tuple of the depths, every item set.
    PyRef full_tuple(const std::vector<polyweave::DepthEntry>& depths) {
        PyRef args(PyTuple_New(polygon_count_));
        if (!args) return PyRef();
        auto entry = depths.begin();
        for (int32_t i = 0; i < polygon_count_; ++i) {
            PyObject* depth;
            if (entry != depths.end() && entry->polygon == i) {
                depth = PyLong_FromLong(entry->depth);
                if (!depth) return PyRef();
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
    PyRef zero_;
    PyRef args_;  // the last question's tuple, or none
    std::vector<polyweave::DepthEntry> args_depths_;  // the depths args_ holds
    bool failed_ = false;
};

// ---------------------------------------------------------------------------
// The result

// The ring's vertices from `first` along `ring_next`, as (x, y) pairs. The ring is
// walked once, its coordinates gathered into `xy` (the buffer of the whole result):
// its records lie scattered over the heap, and a ring with every hole joined into it
// can have tens of thousands of them.
PyRef polygon_tuple(const polyweave::Ring* ring, std::vector<double>& xy) {
    xy.clear();
    for (const polyweave::Vertex* v = ring->first; v; v = v->ring_next) {
        xy.push_back(v->x);
        xy.push_back(v->y);
    }
    const double* at = xy.data();
    return binding::tuple_of(static_cast<Py_ssize_t>(xy.size() / 2), [&at](Py_ssize_t) {
        PyRef point = binding::point_tuple(at[0], at[1]);
        at += 2;
        return point;
    });
}

// One tuple of (x, y) pairs per ring, in the order of the top-level list.
PyObject* build_result(const polyweave::Ring* rings) {
    Py_ssize_t n = 0;
    for (const polyweave::Ring* r = rings; r; r = r->next) ++n;
    const polyweave::Ring* r = rings;
    std::vector<double> xy;
    return binding::tuple_of(n,
                             [&r, &xy](Py_ssize_t) {
                                 PyRef polygon = polygon_tuple(r, xy);
                                 r = r->next;
                                 return polygon;
                             })
        .release();
}

// The core's view of the interpreter: the lock is released while the phases touch no
// Python object, and taken for a moment when the core asks whether to stop, so that a
// Ctrl-C raises within milliseconds.
class InterpreterControl final : public polyweave::CallControl {
public:
    void leave_interpreter() override { lock_.release(); }
    void enter_interpreter() override { lock_.reacquire(); }
    bool stop_requested() override { return !lock_.signals_clear(); }

private:
    binding::LockRelease lock_{false};
};

// ---------------------------------------------------------------------------
// clip

PyObject* clip_polygons(PyObject* polygons, PyObject* operation, double eps) {
    if (!PySequence_Check(polygons))
        return binding::fail(PyExc_TypeError, "First argument must be a sequence.");
    if (!PyCallable_Check(operation))
        return binding::fail(PyExc_TypeError, "Second argument must be callable.");
    // At eps 0 nothing is ever cut, a negative eps makes every vertex precede itself
    // and NaN makes every vertex coincide: only a finite positive tolerance gives a
    // traceable graph.
    if (!(std::isfinite(eps) && eps > 0.0))
        return binding::fail(PyExc_TypeError, "Third argument must be a positive number.");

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
    // The rings are the core's own work on the log, and touch no Python object.
    InterpreterControl control;
    polyweave::build_input_rings(ctx, &control);

    OperationOracle oracle(operation, ctx.polygon_count);
    if (!oracle.prepare()) return nullptr;
    if (!binding::signals_clear()) return nullptr;
    const polyweave::PipelineResult run = polyweave::run_pipeline(ctx, oracle, &control);
    if (run.outcome == polyweave::Outcome::OracleFailed || oracle.failed()) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "region classification failed");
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

PyObject* clip(PyObject* /*module*/, PyObject* args) {
    PyObject* polygons = nullptr;
    PyObject* operation = nullptr;
    double eps = 0.0;
    if (!PyArg_ParseTuple(args, "OOd:clip", &polygons, &operation, &eps)) return nullptr;
    return binding::call_guarded([&] { return clip_polygons(polygons, operation, eps); },
                                 []() -> PyObject* {
                                     try {
                                         throw;
                                     } catch (const polyweave::Interrupted&) {
                                         // The signal handler's exception stands.
                                         if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
                                         return nullptr;
                                     } catch (const std::exception& e) {
                                         PyErr_Format(PyExc_RuntimeError, "polyweave internal error: %s",
                                                      e.what());
                                         return nullptr;
                                     }
                                 });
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
    PyModuleDef_HEAD_INIT, "polyweave", module_doc, -1, polyweave_methods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_polyweave(void) {
    if (!binding::remember_main_thread()) return nullptr;
    PyObject* module = PyModule_Create(&polyweave_module);
    if (module != nullptr && PyModule_AddStringConstant(module, "__version__", PB_VERSION) < 0) {
        Py_CLEAR(module);
    }
    return module;
}
