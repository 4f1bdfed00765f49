// Letting other threads run during native work, and letting Ctrl-C through.
//
// Signal handlers run only on the interpreter's main thread and only when the native
// code asks for them (PyErr_CheckSignals); a handler that raises (KeyboardInterrupt by
// default) leaves its exception set, and the call then unwinds and returns null.
#pragma once

#include "common/py_ref.hpp"

#include <cstdint>

namespace binding {

// Runs the pending signal handlers. False when one raised; its exception stands.
inline bool signals_clear() { return PyErr_CheckSignals() == 0; }

// Work done with the lock held (reading the caller's objects): every so many units the
// pending signal handlers run.
class SignalPacer {
public:
    bool tick() { return (++count_ & 0xffff) != 0 || signals_clear(); }

    // `units` ticks at once, for work done in blocks: the handlers run when the count
    // passes a multiple of the interval, as it would have tick by tick.
    bool advance(uint32_t units) {
        const uint32_t before = count_;
        count_ += units;
        return (before >> 16) == (count_ >> 16) || signals_clear();
    }

private:
    uint32_t count_ = 0;
};

// Is the calling thread the interpreter's main thread, the one signal handlers run
// on? Asked with the lock held; the main thread is looked up once.
inline bool on_main_thread() {
    static unsigned long main_ident = 0;
    static bool known = false;
    if (!known) {
        PyRef threading(PyImport_ImportModule("threading"));
        PyRef main(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr);
        PyRef ident(main ? PyObject_GetAttrString(main.get(), "ident") : nullptr);
        if (ident && PyLong_Check(ident.get())) {
            main_ident = PyLong_AsUnsignedLong(ident.get());
            known = !PyErr_Occurred();
        }
        PyErr_Clear();
        if (!known) return true;  // unknown: ask on every thread, which is merely slower
    }
    return PyThread_get_thread_ident() == main_ident;
}

// The interpreter lock of the calling thread, released for native work that touches no
// interpreter object. The destructor takes the lock back, so every exit, an exception
// included, leaves with the lock held.
class LockRelease {
public:
    explicit LockRelease(bool release_now = true) : main_thread_(on_main_thread()) {
        if (release_now) release();
    }
    ~LockRelease() { reacquire(); }
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;

    void release() {
        if (!saved_) saved_ = PyEval_SaveThread();
    }
    void reacquire() {
        if (saved_) PyEval_RestoreThread(saved_);
        saved_ = nullptr;
    }
    bool released() const { return saved_ != nullptr; }

    // Runs the pending signal handlers, taking the lock for that moment if it is
    // released. False when one raised; its exception stands. Other threads never run
    // handlers, so they do not touch the lock here.
    bool signals_clear() {
        if (!main_thread_) return true;
        const bool was_released = released();
        reacquire();
        const bool clear = binding::signals_clear();
        if (was_released) release();
        return clear;
    }

private:
    PyThreadState* saved_ = nullptr;
    const bool main_thread_;
};

}  // namespace binding
