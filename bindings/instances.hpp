// Instances of the module's classes: each holds one core record, and the class of a record is
// found by the record's type, so that a conversion can ask for "an instance of the class holding
// a StochModel" without knowing how the module lists its classes.
#pragma once

#include "references.hpp"

#include <atomic>
#include <new>
#include <utility>

namespace binding {

// One instance of a class of this module: the Python header and the core record it holds.
template <typename Record>
struct Holder {
    PyObject_HEAD Record record;
};

// The type object of the class whose instances hold records of this type. Type objects are made
// once per process, on first need, and shared by every module object; the module fills this in
// as it registers the class.
template <typename Record>
inline constinit std::atomic<PyTypeObject*> holder_type{nullptr};

// The type object of the class holding records of this type. A record that no row of the class
// table names has none: a fault of the binding, raised rather than followed.
template <typename Record>
PyTypeObject* class_holding() {
    PyTypeObject* type = holder_type<Record>.load(std::memory_order_acquire);
    if (type == nullptr) {
        raise(PyExc_SystemError,
              "_velmora: no class holds this kind of record; the class table lacks its row");
    }
    return type;
}

// A new instance of the class that holds records of this type.
template <typename Record>
PyObject* wrap(Record record) {
    PyTypeObject* type = class_holding<Record>();
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) throw PythonError{};
    new (&reinterpret_cast<Holder<Record>*>(self)->record) Record(std::move(record));
    return self;
}

template <typename Record>
void dealloc(PyObject* self) {
    reinterpret_cast<Holder<Record>*>(self)->record.~Record();
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

template <typename Record>
const Record& record_of(PyObject* self) {
    return reinterpret_cast<const Holder<Record>*>(self)->record;
}

}  // namespace binding
