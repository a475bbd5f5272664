// The ground floor of the _velmora binding: an owned reference to a Python object, the exceptions
// by which errors travel inside the binding, the guard every entry point from CPython runs in,
// and the detached region where native work runs while other threads go on.
//
// Errors travel as C++ exceptions inside the binding: PythonError means "a Python exception is
// already set", and every entry point from CPython catches them at its boundary (guarded),
// turning core failures into Python exceptions.
//
// Every file of the binding includes a header of the binding first and, through it, this one, so
// that Python.h is always read with PY_SSIZE_T_CLEAN defined.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace binding {

// Whether this thread is attached to the interpreter. A thread that the interpreter's exit ends
// as it tries to re-attach is unwound while detached.
bool attached_to_interpreter();

// An owned (strong) reference, released when the owner goes out of scope. A thread unwound by
// the interpreter's exit leaves it held: releasing it while detached could free the object under
// the feet of the exiting interpreter.
class Ref {
  public:
    Ref() = default;
    explicit Ref(PyObject* owned) : object_(owned) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Py_XDECREF(std::exchange(object_, std::exchange(other.object_, nullptr)));
        return *this;
    }
    ~Ref() {
        if (object_ != nullptr && attached_to_interpreter()) Py_DECREF(object_);
    }

    static Ref borrow(PyObject* borrowed) { return Ref(Py_NewRef(borrowed)); }

    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    PyObject* object_ = nullptr;
};

// Thrown when a Python exception has been set and the call must unwind.
struct PythonError {};

// Memory that cannot be had, with what it was wanted for; raised as MemoryError with that text.
class MemoryShortage : public std::exception {
  public:
    explicit MemoryShortage(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

// The new reference a C-API call returned; a null result means its exception is set.
Ref checked(PyObject* result);

[[noreturn]] void raise(PyObject* type, const std::string& message);

// Inside a handler: whether the exception is one that C++ cannot hold. The unwinding by which the
// interpreter ends a thread that tries to re-attach while the interpreter exits is one; it must
// be rethrown to finish the thread, since swallowing it aborts the process.
inline bool foreign_exception_in_flight() { return !std::current_exception(); }

// Runs one entry point from CPython; no C++ exception escapes but a foreign one.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) {
    try {
        return body();
    } catch (const PythonError&) {
    } catch (const MemoryShortage& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "not enough memory for the native part of this call");
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        if (foreign_exception_in_flight()) throw;
        PyErr_SetString(PyExc_RuntimeError, "unexpected internal failure");
    }
    return failure;
}

// The result of body, run with this thread detached from the interpreter so that other threads
// go on meanwhile; body must touch no Python object. What it throws is rethrown once the thread
// is attached again, where guarded can turn it into a Python exception.
template <typename Body>
std::invoke_result_t<Body&> detached(Body&& body) {
    std::invoke_result_t<Body&> result;
    std::exception_ptr failure;
    PyThreadState* thread = PyEval_SaveThread();
    try {
        result = body();
    } catch (...) {
        if (foreign_exception_in_flight()) throw;
        failure = std::current_exception();
    }
    PyEval_RestoreThread(thread);
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace binding
