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

// The interpreter's main thread, the one signal handlers run on, looked up once while
// a module is loaded (remember_main_thread). Looking it up during a call instead would
// run Python code there, and a handler pending at that moment (a Ctrl-C pressed while
// the input was read) would raise inside the lookup, where its exception would be lost.
struct MainThread {
    unsigned long ident = 0;
    bool known = false;
};

inline MainThread& main_thread() {
    static MainThread main;
    return main;
}

// For the module's init function: false, with the exception set, when the lookup
// raised (a signal handler may). A main thread without an integer ident leaves it
// unknown, and every thread then asks for the handlers, which is merely slower.
inline bool remember_main_thread() {
    PyRef threading(PyImport_ImportModule("threading"));
    PyRef main(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr);
    PyRef ident(main ? PyObject_GetAttrString(main.get(), "ident") : nullptr);
    if (!ident) return false;
    if (!PyLong_Check(ident.get())) return true;
    const unsigned long value = PyLong_AsUnsignedLong(ident.get());
    if (PyErr_Occurred()) return false;
    main_thread() = MainThread{value, true};
    return true;
}

// Is the calling thread the interpreter's main thread?
inline bool on_main_thread() {
    const MainThread& main = main_thread();
    return !main.known || PyThread_get_thread_ident() == main.ident;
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
