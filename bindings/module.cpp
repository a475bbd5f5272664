// The _velmora extension module: its definition, and the exec step that makes the type object of
// every class in the class table and registers the classes in the table's order.

#include "classes.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "arrays.hpp"

namespace binding {
namespace {

// Creates the type object of a class unless it exists already; returns a new reference.
PyTypeObject* type_for(const ClassDefinition& definition) {
    std::atomic<PyTypeObject*>& slot = *definition.type;
    if (PyTypeObject* existing = slot.load(std::memory_order_acquire))
        return reinterpret_cast<PyTypeObject*>(Py_NewRef(existing));

    std::vector<PyType_Slot> slots{
        {Py_tp_new, reinterpret_cast<void*>(definition.construct)},
        {Py_tp_dealloc, reinterpret_cast<void*>(definition.destroy)},
        {Py_tp_doc, const_cast<char*>(definition.doc.c_str())},
    };
    if (definition.properties != nullptr) slots.push_back({Py_tp_getset, definition.properties});
    if (definition.methods != nullptr) slots.push_back({Py_tp_methods, definition.methods});
    slots.push_back({0, nullptr});
    // Made under the module-qualified name, which records __module__ (repr() of the class reads
    // it); the type's own name is then the class name alone, pointing into the same buffer.
    const std::string qualified = std::string("_velmora.") + definition.name;
    PyType_Spec spec{
        .name = qualified.c_str(),
        .basicsize = static_cast<int>(definition.basic_size),
        .itemsize = 0,
        // Not a base type, no __dict__, no weak references, and the class itself is immutable.
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
        .slots = slots.data(),
    };
    PyObject* created = PyType_FromSpec(&spec);
    if (created == nullptr) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(created);
    type->tp_name = std::strrchr(type->tp_name, '.') + 1;
    PyTypeObject* expected = nullptr;
    // The cache keeps the first type made for good; a type made concurrently is dropped.
    if (slot.compare_exchange_strong(expected, type, std::memory_order_acq_rel)) {
        return reinterpret_cast<PyTypeObject*>(Py_NewRef(created));
    }
    Py_DECREF(created);
    return reinterpret_cast<PyTypeObject*>(Py_NewRef(expected));
}

int add_class(PyObject* module, PyObject* all, const ClassDefinition& definition) {
    Ref type(reinterpret_cast<PyObject*>(type_for(definition)));
    if (!type) return -1;
    // The class of a record is found by the record's type (instances.hpp): two rows of the class
    // table holding the same record would share the first one's type object, and the second class
    // would be registered under the first one's name.
    const char* made = reinterpret_cast<PyTypeObject*>(type.get())->tp_name;
    if (std::strcmp(made, definition.name) != 0) {
        PyErr_Format(PyExc_SystemError,
                     "_velmora: the class table gives %s the record type of %s; each class must "
                     "hold a record type of its own",
                     definition.name, made);
        return -1;
    }
    Ref name(PyUnicode_FromString(definition.name));
    if (!name || PyList_Append(all, name.get()) < 0) return -1;
    return PyObject_SetAttr(module, name.get(), type.get());
}

int module_exec(PyObject* module) {
    if (prepare_arrays() < 0) return -1;
    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = Ref(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
    }
    for (const ClassDefinition& definition : class_table()) {
        if (add_class(module, all.get(), definition) < 0) return -1;
    }
    return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_multiple_interpreters
    // The type objects are shared process-wide, which sub-interpreters must not see.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_definition{
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_velmora",
    .m_doc = "",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace binding

PyMODINIT_FUNC PyInit__velmora() { return PyModuleDef_Init(&binding::module_definition); }
