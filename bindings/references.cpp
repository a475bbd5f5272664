/*
 * Tells whether this thread is attached to the interpreter, turns a null C-API result into
 * PythonError, and sets a Python exception before unwinding.
 */
#include "references.hpp"

namespace binding {

bool attached_to_interpreter() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#else
    return PyGILState_Check() != 0;
#endif
}

Ref checked(PyObject* result) {
    if (result == nullptr) throw PythonError{};
    return Ref(result);
}

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw PythonError{};
}

}  // namespace binding
