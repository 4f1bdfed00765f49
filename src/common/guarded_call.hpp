// The one boundary between C++ exceptions and the interpreter.
#pragma once

#include "common/py_ref.hpp"

#include <new>
#include <stdexcept>

namespace binding {

// Thrown where the interpreter's error is already set (a signal handler raised, say):
// the guarded call only has to unwind and return null.
struct PythonErrorSet {};

// The first exception a thread throws makes the runtime set up that thread's share of
// the libraries' thread-local data. With memory exhausted that allocation ends the
// process instead of failing, so each thread throws one exception of its own, while
// memory is still there, before any real work; a later bad_alloc can then become
// MemoryError.
inline void prime_exception_handling() noexcept {
    static thread_local bool primed = false;
    if (primed) return;
    primed = true;
    try {
        throw 0;
    } catch (int) {}
}

// Runs one call body and turns whatever C++ exception leaves it into an interpreter
// exception. Memory exhaustion is MemoryError everywhere; every other exception goes
// to the module's `translate`, which is called inside the handler (so it may rethrow
// with `throw;` to tell the types apart) and returns the null result with an
// exception set. The body's own handles have released their references, and a
// released lock has been taken back, by the time a handler runs.
template <typename Body, typename Translate>
PyObject* call_guarded(Body body, Translate translate) noexcept {
    prime_exception_handling();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::length_error&) {
        return PyErr_NoMemory();
    } catch (const PythonErrorSet&) {
        return nullptr;
    } catch (...) {
        try {
            return translate();
        } catch (...) {
            return fail(PyExc_RuntimeError, "internal error");
        }
    }
}

}  // namespace binding
