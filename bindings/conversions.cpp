/*
 * Defines the helpers that the conversion templates in the header call. On refusal each converter
 * leaves a Python exception set and throws PythonError. The `converted` template can then catch it
 * and add the parameter note to that same pending exception, and type_name supplies the names used
 * in the refusal messages.
 */
#include "conversions.hpp"

#include <climits>

namespace binding {

// When __name__ cannot be had, the lookup error is cleared and tp_name is used instead.
std::string type_name(PyObject* object) {
    Ref name(PyType_GetName(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    // The UTF-8 buffer belongs to name, so it is copied into the returned string before the Ref
    // releases it.
    const char* text = PyUnicode_AsUTF8(name.get());
    if (text == nullptr) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    return text;
}

void add_parameter_note(const char* parameter) {
    const std::string note = std::string("while processing '") + parameter + "'";
#if PY_VERSION_HEX >= 0x030C0000
    // Needs a pending exception; the note is added to that exception object in place, and the same
    // object is set again.
    PyObject* exception = PyErr_GetRaisedException();
    Ref added(PyObject_CallMethod(exception, "add_note", "s", note.c_str()));
    if (!added) {
        Py_DECREF(exception);
        return;
    }
    PyErr_SetRaisedException(exception);
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // Normalizing makes value an exception instance, which add_note needs, and the traceback is
    // attached to it first.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    Ref added(PyObject_CallMethod(value, "add_note", "s", note.c_str()));
    if (!added) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    PyErr_Restore(type, value, traceback);
#endif
}

float to_float32(PyObject* object) {
    const double value = PyFloat_AsDouble(object);
    // -1.0 is both a real result and the error signal, so PyErr_Occurred tells them apart;
    // float("-1") passes.
    if (value == -1.0 && PyErr_Occurred()) throw PythonError{};
    return static_cast<float>(value);
}

double to_float64(PyObject* object) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw PythonError{};
    return value;
}

std::int32_t to_int32(PyObject* object) {
    Ref index = checked(PyNumber_Index(object));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw PythonError{};
    // The flag covers ints beyond long long, which set no error; the range test covers the rest,
    // so 2**31 is refused here.
    if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) {
        raise(PyExc_OverflowError, "Python int too large to convert to a signed 32-bit integer");
    }
    return static_cast<std::int32_t>(value);
}

void require_sequence(PyObject* object, const char* items) {
    // A str is itself a sequence of one-character strings and would otherwise reach the item
    // converter.
    if (PyUnicode_Check(object))
        raise(PyExc_TypeError, std::string("a str cannot be taken as a list of ") + items);
    if (!PySequence_Check(object)) {
        raise(PyExc_TypeError,
              "'" + type_name(object) + "' object is not an instance of 'Sequence'");
    }
}

std::vector<std::int32_t> to_int32_list(PyObject* object) {
    return to_list(object, "integers", to_int32);
}

PyObject* to_instance(PyTypeObject* type, PyObject* object) {
    if (Py_IS_TYPE(object, type)) return object;
    if (object == Py_None) {
        raise(PyExc_TypeError, std::string("'None' is not an instance of '") + type->tp_name + "'");
    }
    raise(PyExc_TypeError,
          "'" + type_name(object) + "' object is not an instance of '" + type->tp_name + "'");
}

}  // namespace binding
