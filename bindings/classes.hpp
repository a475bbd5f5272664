// The module's classes as the module registers them: one table, in registration order. Adding a
// class adds one row to it (classes.cpp); the row names the record its instances hold, and that
// record's type is how the rest of the binding finds the class.
#pragma once

#include "references.hpp"

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

namespace binding {

struct ClassDefinition {
    const char* name;
    std::string doc;                   // signature line, "\n--\n\n", docstring
    std::atomic<PyTypeObject*>* type;  // where the type object is kept once made
    newfunc construct;
    destructor destroy;
    std::size_t basic_size;
    PyGetSetDef* properties;
    PyMethodDef* methods;
};

// In registration order.
std::span<const ClassDefinition> class_table();

}  // namespace binding
