// Owning interpreter references and the one-line error helpers of both modules.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace binding {

// Owns one reference to an interpreter object and releases it exactly once: when the
// handle dies, unless release() has handed the reference on. Moves, never copies.
class PyRef {
public:
    PyRef() noexcept = default;
    explicit PyRef(PyObject* owned) noexcept : object_(owned) {}
    PyRef(PyRef&& other) noexcept : object_(other.release()) {}
    PyRef& operator=(PyRef&& other) noexcept {
        reset(other.release());
        return *this;
    }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    PyObject* release() noexcept {
        PyObject* owned = object_;
        object_ = nullptr;
        return owned;
    }

    // The old object is released after the new one is in place, since releasing it may
    // run arbitrary code.
    void reset(PyObject* owned = nullptr) noexcept {
        PyObject* old = object_;
        object_ = owned;
        Py_XDECREF(old);
    }

private:
    PyObject* object_ = nullptr;
};

// Sets the exception and gives the null result, so that an error is one line.
inline PyObject* fail(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    return nullptr;
}

// The same for the workers that answer true or false.
inline bool refuse(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    return false;
}

}  // namespace binding
