// Conversions of single arguments into the values of core records: numbers, lists of them, and
// instances of the module's classes. A refusal raises the conversion's own exception; converted
// adds the note naming the parameter.
#pragma once

#include "references.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "instances.hpp"

namespace binding {

// The name a caller knows a type by (its __name__), for messages.
std::string type_name(PyObject* object);

// Adds the note "while processing '<parameter>'" to the exception being raised.
void add_parameter_note(const char* parameter);

// Converts one argument; a refusal keeps its exception and gains the parameter note.
template <typename Convert>
auto converted(const char* parameter, PyObject* argument, Convert&& convert) {
    try {
        return convert(argument);
    } catch (const PythonError&) {
        add_parameter_note(parameter);
        throw;
    }
}

// Any object the interpreter can turn into a float; rounded to the nearest 32-bit float, so
// values beyond its range become infinities.
float to_float32(PyObject* object);

double to_float64(PyObject* object);

// Any object with __index__; floats are refused, values outside the 32-bit range overflow.
std::int32_t to_int32(PyObject* object);

// Refuses a str and any object that is not a sequence, before any item is read.
void require_sequence(PyObject* object, const char* items);

// Any sequence but a str, iterated with new references; len() only sizes the reservation.
template <typename Item>
std::vector<Item> to_list(PyObject* object, const char* items, Item (*convert_item)(PyObject*)) {
    require_sequence(object, items);
    std::vector<Item> values;
    const Py_ssize_t length = PySequence_Size(object);
    if (length < 0) {
        // An error of len() is ignored; an interrupt or an exit request is no error and goes on.
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw PythonError{};
        PyErr_Clear();
    } else {
        // A reservation is only a hint; a lying __len__ must not make us allocate without bound.
        values.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(length, 1 << 16)));
    }
    Ref iterator = checked(PyObject_GetIter(object));
    while (Ref item{PyIter_Next(iterator.get())}) values.push_back(convert_item(item.get()));
    if (PyErr_Occurred()) throw PythonError{};
    return values;
}

std::vector<std::int32_t> to_int32_list(PyObject* object);

// `object` if it is an instance of exactly `type` (subclasses cannot exist); refused otherwise.
PyObject* to_instance(PyTypeObject* type, PyObject* object);

// A copy of the record held by an instance of exactly its class.
template <typename Record>
Record copied_record(PyObject* object) {
    return record_of<Record>(to_instance(class_holding<Record>(), object));
}

}  // namespace binding
