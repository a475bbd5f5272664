// The _velmora extension module: immutable Python classes that each hold one record of the core
// library, the conversions that turn Python arguments into those records, and the station-batch
// entry. Python objects are touched only here; the core never sees one.
//
// Errors travel as C++ exceptions inside this file: PythonError means "a Python exception is
// already set", and every entry point from CPython catches them at its boundary (guarded),
// turning core failures into Python exceptions.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <numpy/arrayobject.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvex/config.hpp"
#include "korvex/input.hpp"
#include "korvex/input_velocity.hpp"
#include "korvex/message.hpp"
#include "korvex/sim.hpp"

namespace {

namespace config = korvex::config;
namespace input = korvex::input;
namespace message = korvex::message;
namespace sim = korvex::sim;
namespace state = korvex::state;

// ---------------------------------------------------------------------------------------------
// References and errors

// Whether this thread is attached to the interpreter. A thread that the interpreter's exit ends
// as it tries to re-attach is unwound while detached.
bool attached_to_interpreter() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#else
    return PyGILState_Check() != 0;
#endif
}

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

Ref checked(PyObject* result) {
    if (result == nullptr) throw PythonError{};
    return Ref(result);
}

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw PythonError{};
}

// Inside a handler: whether the exception is one that C++ cannot hold. The unwinding by which the
// interpreter ends a thread that tries to re-attach while the interpreter exits is one; it must
// be rethrown to finish the thread, since swallowing it aborts the process.
bool foreign_exception_in_flight() { return !std::current_exception(); }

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

// The name a caller knows a type by (its __name__), for messages.
std::string type_name(PyObject* object) {
    Ref name(PyType_GetName(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    const char* text = PyUnicode_AsUTF8(name.get());
    if (text == nullptr) {
        PyErr_Clear();
        return Py_TYPE(object)->tp_name;
    }
    return text;
}

// Adds the note "while processing '<parameter>'" to the exception being raised.
void add_parameter_note(const char* parameter) {
    const std::string note = std::string("while processing '") + parameter + "'";
#if PY_VERSION_HEX >= 0x030C0000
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

// ---------------------------------------------------------------------------------------------
// Conversions of single values

// Any object the interpreter can turn into a float; rounded to the nearest 32-bit float, so
// values beyond its range become infinities.
float to_float32(PyObject* object) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw PythonError{};
    return static_cast<float>(value);
}

double to_float64(PyObject* object) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw PythonError{};
    return value;
}

// Any object with __index__; floats are refused, values outside the 32-bit range overflow.
std::int32_t to_int32(PyObject* object) {
    Ref index = checked(PyNumber_Index(object));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw PythonError{};
    if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) {
        raise(PyExc_OverflowError, "Python int too large to convert to a signed 32-bit integer");
    }
    return static_cast<std::int32_t>(value);
}

// Any sequence but a str, iterated with new references; len() only sizes the reservation.
template <typename Item>
std::vector<Item> to_list(PyObject* object, const char* items, Item (*convert_item)(PyObject*)) {
    if (PyUnicode_Check(object))
        raise(PyExc_TypeError, std::string("a str cannot be taken as a list of ") + items);
    if (!PySequence_Check(object)) {
        raise(PyExc_TypeError,
              "'" + type_name(object) + "' object is not an instance of 'Sequence'");
    }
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

std::vector<std::int32_t> to_int32_list(PyObject* object) {
    return to_list(object, "integers", to_int32);
}

// ---------------------------------------------------------------------------------------------
// NumPy arrays

// A NumPy array (or subclass) with exactly `ndim` dimensions whose element type is equivalent
// to `element` in native byte order; nothing is converted.
PyArrayObject* to_array(PyObject* object, int ndim, int element) {
    if (PyArray_Check(object)) {
        auto* array = reinterpret_cast<PyArrayObject*>(object);
        Ref wanted(reinterpret_cast<PyObject*>(PyArray_DescrFromType(element)));
        if (PyArray_NDIM(array) == ndim &&
            PyArray_EquivTypes(PyArray_DESCR(array),
                               reinterpret_cast<PyArray_Descr*>(wanted.get()))) {
            return array;
        }
    }
    raise(PyExc_TypeError, "'" + type_name(object) + "' object is not an instance of 'ndarray'");
}

// The NumPy element type of arrays whose elements become values of this type.
template <typename Element>
constexpr int numpy_element_type() {
    if constexpr (std::is_same_v<Element, float>) {
        return NPY_FLOAT32;
    } else if constexpr (std::is_same_v<Element, double>) {
        return NPY_FLOAT64;
    } else {
        static_assert(std::is_same_v<Element, std::uint64_t>, "no array kind for this field type");
        return NPY_UINT64;
    }
}

// One contiguous, aligned block, as a one-dimensional array argument must be; an empty array
// always is.
bool laid_out_in_place(PyArrayObject* array) {
    if (PyArray_SIZE(array) == 0) return true;
    const bool contiguous = PyArray_IS_C_CONTIGUOUS(array) || PyArray_IS_F_CONTIGUOUS(array);
    return contiguous && PyArray_ISALIGNED(array);
}

// Calls each(k, value) for the elements of a one- or two-dimensional array in logical row-major
// order, k counting from 0, whatever the memory layout: strided, transposed and unaligned arrays
// are read element by element.
template <typename Element, typename Each>
void for_each_element(PyArrayObject* array, Each&& each) {
    const int ndim = PyArray_NDIM(array);
    const auto rows = static_cast<std::size_t>(ndim == 2 ? PyArray_DIM(array, 0) : 1);
    const auto cols = static_cast<std::size_t>(PyArray_DIM(array, ndim - 1));
    const npy_intp row_stride = ndim == 2 ? PyArray_STRIDE(array, 0) : 0;
    const npy_intp col_stride = PyArray_STRIDE(array, ndim - 1);
    const char* data = static_cast<const char*>(PyArray_DATA(array));
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            Element value;
            std::memcpy(&value,
                        data + static_cast<npy_intp>(r) * row_stride +
                            static_cast<npy_intp>(c) * col_stride,
                        sizeof(Element));
            each(r * cols + c, value);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The classes

// One instance of a class of this module: the Python header and the core record it holds.
template <typename Record>
struct Holder {
    PyObject_HEAD Record record;
};

enum class ClassId : std::size_t {
    FaultSegment,
    SlipModel,
    VelocityModel1D,
    SourceParameters,
    PathParameters,
    SiteParameters,
    RecordParameters,
    HfConfig,
    Simulator,
    Count,
};

using LayerList = std::vector<state::InputLayer>;

// The class whose instances hold a record of this type.
template <typename Record>
constexpr ClassId class_holding() {
    if constexpr (std::is_same_v<Record, input::Segment>)
        return ClassId::FaultSegment;
    else if constexpr (std::is_same_v<Record, input::StochModel>)
        return ClassId::SlipModel;
    else if constexpr (std::is_same_v<Record, LayerList>)
        return ClassId::VelocityModel1D;
    else if constexpr (std::is_same_v<Record, config::SourceParameters>)
        return ClassId::SourceParameters;
    else if constexpr (std::is_same_v<Record, config::PathParameters>)
        return ClassId::PathParameters;
    else if constexpr (std::is_same_v<Record, config::SiteParameters>)
        return ClassId::SiteParameters;
    else if constexpr (std::is_same_v<Record, config::RecordParameters>)
        return ClassId::RecordParameters;
    else if constexpr (std::is_same_v<Record, config::HfConfig>)
        return ClassId::HfConfig;
    else {
        static_assert(std::is_same_v<Record, sim::Simulator>, "no class holds this record");
        return ClassId::Simulator;
    }
}

// Type objects are made once per process, on first need, and shared by every module object.
std::array<std::atomic<PyTypeObject*>, static_cast<std::size_t>(ClassId::Count)> type_cache{};

PyTypeObject* cached_type(ClassId id) {
    return type_cache[static_cast<std::size_t>(id)].load(std::memory_order_acquire);
}

// A new instance of the class that holds records of this type.
template <typename Record>
PyObject* wrap(Record record) {
    PyTypeObject* type = cached_type(class_holding<Record>());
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

const char* class_name(ClassId id);

// An instance of exactly the class `id` (subclasses cannot exist).
PyObject* to_instance(ClassId id, PyObject* object) {
    if (Py_IS_TYPE(object, cached_type(id))) return object;
    if (object == Py_None) {
        raise(PyExc_TypeError,
              std::string("'None' is not an instance of '") + class_name(id) + "'");
    }
    raise(PyExc_TypeError,
          "'" + type_name(object) + "' object is not an instance of '" + class_name(id) + "'");
}

// A copy of the record held by an instance of exactly its class.
template <typename Record>
Record copied_record(PyObject* object) {
    return record_of<Record>(to_instance(class_holding<Record>(), object));
}

// ---------------------------------------------------------------------------------------------
// Signatures
//
// Every callable gathers its arguments in one record. Each parameter names the field its
// argument is stored in, next to its Python name, and the field's type chooses the conversion;
// the argument list, the messages and the text signature all come from the same table.

// One parameter: its name and how its argument is converted and stored into the record `Into`.
template <typename Into>
struct Parameter {
    const char* name;
    void (*store)(Into&, PyObject*);
};

// All parameters are required; `positional` ones may also be named, `keyword_only` ones must be.
template <typename Into>
struct Signature {
    const char* owner;     // the class
    const char* function;  // "__new__" for the constructor, else the method's name
    std::vector<Parameter<Into>> positional;
    std::vector<Parameter<Into>> keyword_only;

    std::size_t size() const { return positional.size() + keyword_only.size(); }
    const Parameter<Into>& parameter(std::size_t i) const {
        return i < positional.size() ? positional[i] : keyword_only[i - positional.size()];
    }
    bool is_constructor() const { return std::string_view(function) == "__new__"; }
    // As messages name it, e.g. "HfConfig.__new__()".
    std::string callable() const { return std::string(owner) + "." + function + "()"; }
};

// The string CPython takes __text_signature__ and __doc__ from: the call line, a line "--", an
// empty line and the docstring, as in "HfConfig(*, source, path, site, record)\n--\n\n...".
template <typename Into>
std::string documented(const Signature<Into>& signature, std::string_view docstring) {
    std::vector<std::string_view> items;
    if (!signature.is_constructor()) items.push_back("$self");
    for (const auto& parameter : signature.positional) items.push_back(parameter.name);
    if (!signature.keyword_only.empty()) items.push_back("*");
    for (const auto& parameter : signature.keyword_only) items.push_back(parameter.name);

    std::string text = signature.is_constructor() ? signature.owner : signature.function;
    text += '(';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    text += ")\n--\n\n";
    text += docstring;
    return text;
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c' -- the way the interpreter lists missing arguments.
std::string quoted_names(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) text += "and ";
        text += "'";
        text += names[i];
        text += "'";
    }
    return text;
}

[[noreturn]] void raise_missing(const std::string& callable, const std::vector<const char*>& names,
                                const char* kind) {
    raise(PyExc_TypeError, callable + " missing " + std::to_string(names.size()) + " required " +
                               kind + " argument" + (names.size() == 1 ? "" : "s") + ": " +
                               quoted_names(names));
}

// Binds positional values and (name, value) keywords to the signature's parameters, with the
// interpreter's order of complaints: too many positionals, then bad keywords, then missing ones.
template <typename Into>
std::vector<Ref> bind_arguments(const Signature<Into>& signature,
                                std::span<PyObject* const> positional,
                                std::span<const std::pair<PyObject*, PyObject*>> keywords) {
    const std::string callable = signature.callable();
    if (positional.size() > signature.positional.size()) {
        const std::size_t takes = signature.positional.size();
        raise(PyExc_TypeError, callable + " takes " + std::to_string(takes) +
                                   " positional argument" + (takes == 1 ? "" : "s") + " but " +
                                   std::to_string(positional.size()) +
                                   (positional.size() == 1 ? " was" : " were") + " given");
    }
    std::vector<Ref> bound(signature.size());
    for (std::size_t i = 0; i < positional.size(); ++i) bound[i] = Ref::borrow(positional[i]);

    for (const auto& [key, value] : keywords) {
        if (!PyUnicode_Check(key)) raise(PyExc_TypeError, callable + " keywords must be strings");
        const char* text = PyUnicode_AsUTF8(key);
        if (text == nullptr) throw PythonError{};
        const std::string_view name(text);
        std::size_t slot = signature.size();
        for (std::size_t i = 0; i < signature.size(); ++i) {
            if (name == signature.parameter(i).name) slot = i;
        }
        if (slot == signature.size()) {
            raise(PyExc_TypeError, callable + " got an unexpected keyword argument '" + text + "'");
        }
        if (bound[slot])
            raise(PyExc_TypeError, callable + " got multiple values for argument '" + text + "'");
        bound[slot] = Ref::borrow(value);
    }

    std::vector<const char*> missing_positional, missing_keyword;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        if (bound[i]) continue;
        (i < signature.positional.size() ? missing_positional : missing_keyword)
            .push_back(signature.parameter(i).name);
    }
    if (!missing_positional.empty()) raise_missing(callable, missing_positional, "positional");
    if (!missing_keyword.empty()) raise_missing(callable, missing_keyword, "keyword");
    return bound;
}

// Converts the bound arguments in signature order into a new record, stopping at the first
// refusal, which carries the note naming its parameter. The record holds copies only: nothing
// in it points into an argument, so the conversion of a later argument, which may run Python
// code, cannot change what an earlier one gave.
template <typename Into>
Into converted_arguments(const Signature<Into>& signature, const std::vector<Ref>& bound) {
    Into into{};
    for (std::size_t i = 0; i < bound.size(); ++i) {
        const Parameter<Into>& parameter = signature.parameter(i);
        converted(parameter.name, bound[i].get(),
                  [&](PyObject* argument) { parameter.store(into, argument); });
    }
    return into;
}

// Arguments of a constructor: a tuple and a dict. The dict's items are copied into a new list
// first, so no borrowed reference into a dict that another thread may change is ever held.
template <typename Into>
Into call_arguments(const Signature<Into>& signature, PyObject* args, PyObject* kwargs) {
    std::vector<PyObject*> positional(static_cast<std::size_t>(PyTuple_GET_SIZE(args)));
    for (std::size_t i = 0; i < positional.size(); ++i) {
        positional[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
    }
    Ref items;
    std::vector<std::pair<PyObject*, PyObject*>> keywords;
    if (kwargs != nullptr) {
        items = checked(PyDict_Items(kwargs));
        const Py_ssize_t count = PyList_GET_SIZE(items.get());
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyList_GET_ITEM(items.get(), i);  // a tuple owned by our own list
            keywords.emplace_back(PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1));
        }
    }
    return converted_arguments(signature, bind_arguments(signature, positional, keywords));
}

// Arguments of a vectorcall method: values in an array, keyword names in an immutable tuple.
template <typename Into>
Into fastcall_arguments(const Signature<Into>& signature, PyObject* const* args, Py_ssize_t nargsf,
                        PyObject* kwnames) {
    const auto count = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    std::vector<std::pair<PyObject*, PyObject*>> keywords;
    if (kwnames != nullptr) {
        const Py_ssize_t named = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < named; ++i) {
            keywords.emplace_back(PyTuple_GET_ITEM(kwnames, i),
                                  args[count + static_cast<std::size_t>(i)]);
        }
    }
    return converted_arguments(
        signature, bind_arguments(signature, std::span<PyObject* const>(args, count), keywords));
}

// ---------------------------------------------------------------------------------------------
// Fields

template <typename>
struct MemberPointer;

template <typename Class, typename Value>
struct MemberPointer<Value Class::*> {
    using Owner = Class;
};

// A chain of members from a record to one of its fields, as in &A::b, &B::c for a.b.c.
template <auto First, auto... Rest>
struct FieldPath {
    using Owner = typename MemberPointer<decltype(First)>::Owner;

    static auto& in(Owner& record) {
        if constexpr (sizeof...(Rest) == 0) {
            return record.*First;
        } else {
            return FieldPath<Rest...>::in(record.*First);
        }
    }
};

template <auto... Path>
using FieldType = std::remove_reference_t<decltype(FieldPath<Path...>::in(
    std::declval<typename FieldPath<Path...>::Owner&>()))>;

// An argument converted as the type of the field it becomes says, by the conversions of single
// values above; a field holding a record of one of this module's classes takes a copy of the
// record of an instance of that class.
template <typename Value>
Value to_field_value(PyObject* argument) {
    if constexpr (std::is_same_v<Value, float>) {
        return to_float32(argument);
    } else if constexpr (std::is_same_v<Value, double>) {
        return to_float64(argument);
    } else if constexpr (std::is_same_v<Value, std::int32_t>) {
        return to_int32(argument);
    } else if constexpr (std::is_same_v<Value, std::vector<std::int32_t>>) {
        return to_int32_list(argument);
    } else if constexpr (std::is_same_v<Value, std::vector<input::Segment>>) {
        // Each segment is copied while the iteration still holds its item: a sequence may hand
        // out objects that live no longer than that.
        return to_list(argument, "FaultSegment", copied_record<input::Segment>);
    } else {
        return copied_record<Value>(argument);
    }
}

template <auto... Path>
void store_field(typename FieldPath<Path...>::Owner& into, PyObject* argument) {
    FieldPath<Path...>::in(into) = to_field_value<FieldType<Path...>>(argument);
}

// A parameter whose argument becomes the field at the end of `Path`.
template <auto... Path>
Parameter<typename FieldPath<Path...>::Owner> field(const char* name) {
    return {name, store_field<Path...>};
}

// Arrays of `Dimensions` dimensions that each give one field of every row of a table, copied
// when converted. Their shapes and layout are kept for the checks that follow the conversions.
template <typename RowType, int Dimensions>
struct ArrayColumns {
    using Row = RowType;
    static constexpr int dimensions = Dimensions;

    std::vector<Row> rows;  // as many as the largest array has elements; the others leave zeros
    std::vector<std::array<std::size_t, Dimensions>> shapes;  // of each array, in signature order
    bool all_laid_out_in_place = true;
};

template <auto Table, auto... Path>
void store_column(typename MemberPointer<decltype(Table)>::Owner& into, PyObject* argument) {
    auto& table = into.*Table;
    constexpr int dimensions = std::remove_reference_t<decltype(table)>::dimensions;
    using Element = FieldType<Path...>;
    PyArrayObject* array = to_array(argument, dimensions, numpy_element_type<Element>());
    std::array<std::size_t, dimensions> shape;
    for (int d = 0; d < dimensions; ++d) {
        shape[static_cast<std::size_t>(d)] = static_cast<std::size_t>(PyArray_DIM(array, d));
    }
    table.shapes.push_back(shape);
    table.all_laid_out_in_place = table.all_laid_out_in_place && laid_out_in_place(array);
    const auto size = static_cast<std::size_t>(PyArray_SIZE(array));
    if (table.rows.size() < size) table.rows.resize(size);
    for_each_element<Element>(array, [&](std::size_t k, Element value) {
        FieldPath<Path...>::in(table.rows[k]) = value;
    });
}

// A parameter whose argument is an array holding, element by element in row-major order, the
// field at the end of `Path` of every row of the table `Table`.
template <auto Table, auto... Path>
Parameter<typename MemberPointer<decltype(Table)>::Owner> column(const char* name) {
    return {name, store_column<Table, Path...>};
}

// Lengths of one-dimensional columns, in signature order, for messages.
template <typename Row>
std::vector<std::size_t> lengths_of(const ArrayColumns<Row, 1>& columns) {
    std::vector<std::size_t> lengths;
    for (const auto& shape : columns.shapes) lengths.push_back(shape[0]);
    return lengths;
}

// One-dimensional array arguments must each be one contiguous, aligned block; any that is not is
// refused once every argument has been converted.
template <typename Row>
void require_laid_out_in_place(const ArrayColumns<Row, 1>& columns) {
    if (!columns.all_laid_out_in_place) {
        raise(PyExc_TypeError, "The given array is not contiguous or is misaligned.");
    }
}

// Stations that were not given in full are refused rather than read as silent zeros. Every
// parameter of `signature` is one of the columns, so the message names them all.
template <typename Into, typename Row>
void require_one_entry_per_station(const Signature<Into>& signature,
                                   const ArrayColumns<Row, 1>& columns) {
    const std::vector<std::size_t> lengths = lengths_of(columns);
    if (std::ranges::all_of(lengths, [&](std::size_t length) { return length == lengths[0]; })) {
        return;
    }
    std::string names;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        if (i > 0) names += i + 1 == signature.size() ? " and " : ", ";
        names += signature.parameter(i).name;
    }
    raise(PyExc_ValueError,
          names + " must have one entry per station; got lengths " + message::length_list(lengths));
}

// --- FaultSegment ----------------------------------------------------------------------------

struct SegmentArguments {
    input::Segment geometry;                     // the ten scalars, each in the field it names
    ArrayColumns<input::Subfault, 2> subfaults;  // one grid per subfault field
};

template <auto Field>
Parameter<SegmentArguments> geometry(const char* name) {
    return field<&SegmentArguments::geometry, Field>(name);
}

template <auto Field>
Parameter<SegmentArguments> grid(const char* name) {
    return column<&SegmentArguments::subfaults, Field>(name);
}

const Signature<SegmentArguments> fault_segment_signature{
    "FaultSegment",
    "__new__",
    {},
    {
        geometry<&input::Segment::fault_lon_deg>("longitude_deg"),
        geometry<&input::Segment::fault_lat_deg>("latitude_deg"),
        geometry<&input::Segment::strike_deg>("strike_deg"),
        geometry<&input::Segment::dip_deg>("dip_deg"),
        geometry<&input::Segment::rake_deg>("rake_deg"),
        geometry<&input::Segment::top_depth_km>("top_depth_km"),
        geometry<&input::Segment::subfault_length_km>("subfault_length_km"),
        geometry<&input::Segment::subfault_width_km>("subfault_width_km"),
        geometry<&input::Segment::hypocentre_along_strike_km>("hypocentre_along_strike_km"),
        geometry<&input::Segment::hypocentre_down_dip_km>("hypocentre_down_dip_km"),
        grid<&input::Subfault::slip>("slip"),
        grid<&input::Subfault::rise_time_s>("rise_time_s"),
        grid<&input::Subfault::rupture_time_s>("rupture_time_s"),
        grid<&input::Subfault::stress_drop_bars>("stress_drop_bars"),
    },
};

PyObject* fault_segment_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        SegmentArguments given = call_arguments(fault_segment_signature, args, kwargs);
        const auto& shapes =
            given.subfaults.shapes;  // slip, rise_time_s, rupture_time_s, stress_drop_bars
        const auto shape_text = [](const std::array<std::size_t, 2>& shape) {
            return message::shape(shape[0], shape[1]);
        };
        if (!std::ranges::all_of(shapes, [&](const auto& shape) { return shape == shapes[0]; })) {
            raise(PyExc_ValueError,
                  "slip " + shape_text(shapes[0]) + ", rise_time_s " + shape_text(shapes[1]) +
                      ", rupture_time_s " + shape_text(shapes[2]) + " and stress_drop_bars " +
                      shape_text(shapes[3]) +
                      " must have the same shape -- they describe the same subfaults");
        }
        for (const input::Subfault& subfault : given.subfaults.rows) {
            const float value = subfault.stress_drop_bars;
            if (!(value > 0.0f && std::isfinite(value))) {
                raise(PyExc_ValueError,
                      "stress_drop_bars must be positive and finite everywhere; got " +
                          message::decimal(value));
            }
        }
        const auto [rows, cols] = shapes[0];
        if (rows == 0 || cols == 0)
            raise(PyExc_ValueError, "a segment needs at least one subfault; got an empty grid");

        const input::Segment& g = given.geometry;
        return wrap(input::SegmentBuilder{
            .fault_lon_deg = g.fault_lon_deg,
            .fault_lat_deg = g.fault_lat_deg,
            .along_strike_count = std::uint64_t{cols},
            .down_dip_count = std::uint64_t{rows},
            .subfault_length_km = g.subfault_length_km,
            .subfault_width_km = g.subfault_width_km,
            .strike_deg = g.strike_deg,
            .dip_deg = g.dip_deg,
            .rake_deg = g.rake_deg,
            .top_depth_km = g.top_depth_km,
            .hypocentre_along_strike_km = g.hypocentre_along_strike_km,
            .hypocentre_down_dip_km = g.hypocentre_down_dip_km,
            .subfaults = std::move(given.subfaults.rows),
        }
                        .build());
    });
}

// --- SlipModel -------------------------------------------------------------------------------

struct SlipModelArguments {
    std::vector<input::Segment> segments;
};

const Signature<SlipModelArguments> slip_model_signature{
    "SlipModel",
    "__new__",
    {field<&SlipModelArguments::segments>("segments")},
    {},
};

PyObject* slip_model_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        SlipModelArguments given = call_arguments(slip_model_signature, args, kwargs);
        if (given.segments.empty())
            raise(PyExc_ValueError, "a slip model needs at least one segment");
        return wrap(input::StochModel::make(std::move(given.segments)));
    });
}

PyObject* slip_model_subfault_count(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(record_of<input::StochModel>(self).subfault_count);
}

PyGetSetDef slip_model_properties[] = {
    {"subfault_count", slip_model_subfault_count, nullptr, "Total subfaults across all segments",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- VelocityModel1D -------------------------------------------------------------------------

struct VelocityModelArguments {
    ArrayColumns<state::InputLayer, 1> layers;  // one array per layer field
    double vs_moho_km_s = 0;
};

template <auto Field>
Parameter<VelocityModelArguments> layer_property(const char* name) {
    return column<&VelocityModelArguments::layers, Field>(name);
}

const Signature<VelocityModelArguments> velocity_model_signature{
    "VelocityModel1D",
    "__new__",
    {},
    {
        layer_property<&state::InputLayer::thickness_km>("thickness_km"),
        layer_property<&state::InputLayer::vp_km_s>("vp_km_s"),
        layer_property<&state::InputLayer::vsh_km_s>("vsh_km_s"),
        layer_property<&state::InputLayer::density_g_cm3>("density_g_cm3"),
        layer_property<&state::InputLayer::attenuation_p>("quality_factor_p"),
        layer_property<&state::InputLayer::attenuation_s>("quality_factor_s"),
        field<&VelocityModelArguments::vs_moho_km_s>("vs_moho_km_s"),
    },
};

PyObject* velocity_model_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const VelocityModelArguments given = call_arguments(velocity_model_signature, args, kwargs);
        require_laid_out_in_place(given.layers);
        const std::vector<std::size_t> lengths = lengths_of(given.layers);
        if (!std::ranges::all_of(lengths,
                                 [&](std::size_t length) { return length == lengths[0]; })) {
            raise(PyExc_ValueError,
                  "every layer property must have one entry per layer. Got lengths " +
                      message::length_list(lengths) +
                      " for (thickness_km, vp_km_s, vsh_km_s, density_g_cm3, quality_factor_p, "
                      "quality_factor_s)");
        }
        auto model = input::build_velocity_model(given.layers.rows, given.vs_moho_km_s);
        if (!model) raise(PyExc_ValueError, input::display(model.error()));
        return wrap(std::move(*model));
    });
}

PyObject* velocity_model_layer_count(PyObject* self, void*) {
    return PyLong_FromSize_t(record_of<LayerList>(self).size());
}

PyGetSetDef velocity_model_properties[] = {
    {"layer_count", velocity_model_layer_count, nullptr, "Layers remaining after Moho truncation.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- SourceParameters ------------------------------------------------------------------------

using config::RuptureVelocity;
using config::SourceParameters;

const Signature<SourceParameters> source_parameters_signature{
    "SourceParameters",
    "__new__",
    {},
    {
        field<&SourceParameters::czero>("corner_frequency_constant"),
        field<&SourceParameters::calpha>("corner_frequency_alpha"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::frac>(
            "rupture_velocity_fraction"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::shallow>(
            "rupture_velocity_shallow"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::deep>("rupture_velocity_deep"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::rv_sig1>(
            "rupture_velocity_sigma"),
    },
};

PyObject* source_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(
        nullptr, [&] { return wrap(call_arguments(source_parameters_signature, args, kwargs)); });
}

// --- PathParameters --------------------------------------------------------------------------

// The codes as given; both are checked before the record is made.
struct PathArguments {
    std::vector<std::int32_t> rayset;
    std::int32_t path_duration_model = 0;
};

const Signature<PathArguments> path_parameters_signature{
    "PathParameters",
    "__new__",
    {},
    {field<&PathArguments::rayset>("rayset"),
     field<&PathArguments::path_duration_model>("path_duration_model")},
};

PyObject* path_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const PathArguments given = call_arguments(path_parameters_signature, args, kwargs);
        const auto model = config::from_deck(given.path_duration_model);
        if (!model) {
            raise(PyExc_ValueError, "path_duration_model " +
                                        std::to_string(given.path_duration_model) +
                                        " is not one of 0, 1, 2, 11, 12");
        }
        config::PathParameters record{.rayset = {}, .path_duration = *model};
        record.rayset.reserve(given.rayset.size());
        for (const std::int32_t code : given.rayset) {
            // Negative codes have no ray path; refusing them here spares the caller a failure
            // in the middle of a station batch.
            if (code < 0) {
                raise(PyExc_ValueError,
                      "ray type " + std::to_string(code) +
                          " is negative; ray types are 0 for the straight ray and 1 or "
                          "more for layered rays");
            }
            record.rayset.push_back(config::RayType{code});
        }
        return wrap(std::move(record));
    });
}

// --- SiteParameters --------------------------------------------------------------------------

const Signature<config::SiteParameters> site_parameters_signature{
    "SiteParameters",
    "__new__",
    {},
    {field<&config::SiteParameters::f_max_hz>("fmax_hz")},
};

PyObject* site_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(
        nullptr, [&] { return wrap(call_arguments(site_parameters_signature, args, kwargs)); });
}

// --- RecordParameters ------------------------------------------------------------------------

const Signature<config::RecordParameters> record_parameters_signature{
    "RecordParameters",
    "__new__",
    {},
    {field<&config::RecordParameters::duration_s>("duration_s"),
     field<&config::RecordParameters::dt_s>("dt")},
};

PyObject* record_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(
        nullptr, [&] { return wrap(call_arguments(record_parameters_signature, args, kwargs)); });
}

// --- HfConfig --------------------------------------------------------------------------------

// Each part is copied from its instance, the ray set element by element.
const Signature<config::HfConfig> hf_config_signature{
    "HfConfig",
    "__new__",
    {},
    {
        field<&config::HfConfig::source>("source"),
        field<&config::HfConfig::path>("path"),
        field<&config::HfConfig::site>("site"),
        field<&config::HfConfig::record>("record"),
    },
};

PyObject* hf_config_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(
        nullptr, [&] { return wrap(call_arguments(hf_config_signature, args, kwargs)); });
}

// --- Simulator -------------------------------------------------------------------------------

struct SimulatorArguments {
    config::HfConfig config;
    input::StochModel slip_model;
    LayerList velocity_model;
};

const Signature<SimulatorArguments> simulator_signature{
    "Simulator",
    "__new__",
    {
        field<&SimulatorArguments::config>("config"),
        field<&SimulatorArguments::slip_model>("slip_model"),
        field<&SimulatorArguments::velocity_model>("velocity_model"),
    },
    {},
};

PyObject* simulator_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const SimulatorArguments given = call_arguments(simulator_signature, args, kwargs);
        auto simulator = sim::Simulator::make(given.config, given.slip_model, given.velocity_model);
        if (!simulator) raise(PyExc_ValueError, sim::display(simulator.error()));
        return wrap(std::move(*simulator));
    });
}

// --- Simulator.run_stations ------------------------------------------------------------------

// Owns the memory of an output array: NumPy frees the block through this base object.
struct OutputBlock {
    PyObject_HEAD float* values;
};

void output_block_dealloc(PyObject* self) {
    std::free(reinterpret_cast<OutputBlock*>(self)->values);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot output_block_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(output_block_dealloc)},
    {Py_tp_doc, const_cast<char*>("Memory of an array returned by Simulator.run_stations.")},
    {0, nullptr},
};

PyType_Spec output_block_spec{
    .name = "_velmora.OutputBlock",
    .basicsize = sizeof(OutputBlock),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = output_block_slots,
};

std::atomic<PyTypeObject*> output_block_type{nullptr};

int create_output_block_type() {
    if (output_block_type.load(std::memory_order_acquire) != nullptr) return 0;
    PyObject* created = PyType_FromSpec(&output_block_spec);
    if (created == nullptr) return -1;
    PyTypeObject* expected = nullptr;
    if (!output_block_type.compare_exchange_strong(
            expected, reinterpret_cast<PyTypeObject*>(created), std::memory_order_acq_rel)) {
        Py_DECREF(created);
    }
    return 0;
}

struct FreeBlock {
    void operator()(float* values) const { std::free(values); }
};

using Block = std::unique_ptr<float[], FreeBlock>;

// Hands a block of 3 x stations x samples floats to NumPy without a copy; from then on the
// array's base object frees it.
PyObject* output_array(Block values, std::size_t stations, std::size_t samples) {
    PyTypeObject* type = output_block_type.load(std::memory_order_acquire);
    Ref base(type->tp_alloc(type, 0));
    if (!base) throw PythonError{};
    float* data = values.get();
    reinterpret_cast<OutputBlock*>(base.get())->values = values.release();
    npy_intp dims[3] = {3, static_cast<npy_intp>(stations), static_cast<npy_intp>(samples)};
    const auto row = static_cast<npy_intp>(sizeof(float) * samples);
    npy_intp strides[3] = {row * dims[1], row, static_cast<npy_intp>(sizeof(float))};
    Ref array(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_FLOAT32), 3, dims,
                                   strides, data, NPY_ARRAY_CARRAY, nullptr));
    if (!array) throw PythonError{};
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), base.release()) < 0) {
        throw PythonError{};
    }
    return array.release();
}

// One station of a batch as given: the core's station record and the seed of its draws.
struct BatchStation {
    input::Station station;
    std::uint64_t seed = 0;
};

struct BatchArguments {
    ArrayColumns<BatchStation, 1> stations;  // one array per station field
};

template <auto... Field>
Parameter<BatchArguments> station_property(const char* name) {
    return column<&BatchArguments::stations, Field...>(name);
}

const Signature<BatchArguments> run_stations_signature{
    "Simulator",
    "run_stations",
    {},
    {
        station_property<&BatchStation::station, &input::Station::latitude>("latitude_deg"),
        station_property<&BatchStation::station, &input::Station::longitude>("longitude_deg"),
        station_property<&BatchStation::seed>("station_seed"),
        station_property<&BatchStation::station, &input::Station::kappa_s>("kappa_s"),
        station_property<&BatchStation::station, &input::Station::q_exponent>(
            "q_frequency_exponent"),
    },
};

// The batch, run with the thread detached from the interpreter: touches no Python object.
Block run_batch(const sim::Simulator& simulator, std::span<const BatchStation> batch) {
    const std::size_t stations = batch.size();
    const std::size_t samples = simulator.ndata();
    const auto shortage = [&] {
        return MemoryShortage("an output array of shape (3, " + std::to_string(stations) + ", " +
                              std::to_string(samples) +
                              ") of 32-bit floats is more memory than can be had");
    };
    // A record length NumPy cannot even describe (beyond the signed size of its dimensions) is
    // memory that cannot be had, whatever the number of stations.
    constexpr std::size_t largest = PTRDIFF_MAX / 3 / sizeof(float);
    if (samples > largest || (samples != 0 && stations > largest / samples)) throw shortage();
    // calloc checks its own size product and hands out zeroed pages lazily; one element at least,
    // so that an empty result still owns a block.
    Block values(static_cast<float*>(
        std::calloc(std::max<std::size_t>(3 * stations * samples, 1), sizeof(float))));
    if (!values) throw shortage();
    for (std::size_t i = 0; i < stations; ++i) {
        input::Station station = batch[i].station;
        station.name = "station-" + std::to_string(i);
        const sim::Simulation result = [&] {
            try {
                return simulator.run_station(station, batch[i].seed);
            } catch (const std::bad_alloc&) {
                throw MemoryShortage("not enough memory to simulate " + station.name +
                                     " of the batch");
            }
        }();
        for (const sim::Component c : sim::kComponents) {
            const auto row = result.acc.row(c);
            std::copy(row.begin(), row.end(),
                      values.get() + (static_cast<std::size_t>(c) * stations + i) * samples);
        }
    }
    return values;
}

PyObject* simulator_run_stations(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        // Copies of the station arrays: the batch reads nothing of the caller's while it runs
        // detached, when other threads may change those arrays.
        const BatchArguments given =
            fastcall_arguments(run_stations_signature, args, nargsf, kwnames);
        require_laid_out_in_place(given.stations);
        require_one_entry_per_station(run_stations_signature, given.stations);

        // The caller holds `self` for the whole call. Nothing owned across the re-attachment is a
        // Python object, so a thread that the interpreter's exit ends there (by unwinding it)
        // releases no reference without being attached.
        const sim::Simulator& simulator = record_of<sim::Simulator>(self);
        Block values = detached([&] { return run_batch(simulator, given.stations.rows); });
        return output_array(std::move(values), given.stations.rows.size(), simulator.ndata());
    });
}

// --- Simulator._station_work -----------------------------------------------------------------
// Private: the class's public members are fixed by the module's interface, and this estimate
// serves velmora's own sharing of stations between threads.

struct WorkArguments {
    ArrayColumns<input::Station, 1> stations;  // only the position of each station
};

const Signature<WorkArguments> station_work_signature{
    "Simulator",
    "_station_work",
    {},
    {
        column<&WorkArguments::stations, &input::Station::latitude>("latitude_deg"),
        column<&WorkArguments::stations, &input::Station::longitude>("longitude_deg"),
    },
};

// Run with the thread detached from the interpreter: touches no Python object.
std::vector<double> station_works(const sim::Simulator& simulator,
                                  std::span<const input::Station> stations) {
    std::vector<double> works;
    works.reserve(stations.size());
    for (const input::Station& station : stations) {
        works.push_back(static_cast<double>(simulator.station_work(station)));
    }
    return works;
}

PyObject* float64_array(std::span<const double> values) {
    npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
    Ref array(PyArray_SimpleNew(1, dims, NPY_FLOAT64));
    if (!array) throw PythonError{};
    std::ranges::copy(
        values, static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get()))));
    return array.release();
}

PyObject* simulator_station_work(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        // Copies of the position arrays, as for run_stations: nothing of the caller's is read
        // while detached.
        const WorkArguments given =
            fastcall_arguments(station_work_signature, args, nargsf, kwnames);
        require_laid_out_in_place(given.stations);
        require_one_entry_per_station(station_work_signature, given.stations);
        const sim::Simulator& simulator = record_of<sim::Simulator>(self);
        const std::vector<double> works =
            detached([&] { return station_works(simulator, given.stations.rows); });
        return float64_array(works);
    });
}

PyMethodDef* simulator_methods() {
    static const std::string run_stations_doc = documented(
        run_stations_signature,
        "Simulate a batch of stations.\n\n"
        "Returns acceleration in cm/s^2, shaped `(3, n_station, n_time)` with components\n"
        "ordered 090/000/vertical.");
    static const std::string station_work_doc = documented(
        station_work_signature,
        "The expected work of simulating each station, for sharing stations out between "
        "threads.\n\n"
        "Returns float64, one entry per station: the samples that the station's subfault-ray "
        "pairs\n"
        "transform in `run_stations`, which its run time follows. Only the position matters; it\n"
        "costs under 1 % of a run on the reference scenario.");
    static PyMethodDef methods[] = {
        {"run_stations",
         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(simulator_run_stations)),
         METH_FASTCALL | METH_KEYWORDS, run_stations_doc.c_str()},
        {"_station_work",
         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(simulator_station_work)),
         METH_FASTCALL | METH_KEYWORDS, station_work_doc.c_str()},
        {nullptr, nullptr, 0, nullptr},
    };
    return methods;
}

// ---------------------------------------------------------------------------------------------
// Class table and module

struct ClassDefinition {
    ClassId id;
    const char* name;
    std::string doc;  // signature line, "\n--\n\n", docstring
    newfunc construct;
    destructor destroy;
    std::size_t basic_size;
    PyGetSetDef* properties;
    PyMethodDef* methods;
};

// A class holding records of this type, documented with its constructor's signature.
template <typename Record, typename Into>
ClassDefinition holder_class(const Signature<Into>& constructor, std::string_view docstring,
                             newfunc construct, PyGetSetDef* properties = nullptr,
                             PyMethodDef* methods = nullptr) {
    return {class_holding<Record>(),
            constructor.owner,
            documented(constructor, docstring),
            construct,
            dealloc<Record>,
            sizeof(Holder<Record>),
            properties,
            methods};
}

// In registration order.
const std::array<ClassDefinition, static_cast<std::size_t>(ClassId::Count)>& class_definitions() {
    static const std::array<ClassDefinition, static_cast<std::size_t>(ClassId::Count)> definitions{
        holder_class<input::Segment>(fault_segment_signature,
                                     "One fault segment: geometry plus the four subfault grids.\n\n"
                                     "Grids are `(down_dip, along_strike)` for "
                                     "`slip`/`rise`/`trup`/`stress_drop_bars` and the\n"
                                     "row order the `.stoch` format itself uses.",
                                     fault_segment_new),
        holder_class<input::StochModel>(slip_model_signature,
                                        "A whole slip model: one or more [`PyFaultSegment`].",
                                        slip_model_new, slip_model_properties),
        holder_class<LayerList>(velocity_model_signature,
                                "The 1-D velocity model, already truncated at the Moho.",
                                velocity_model_new, velocity_model_properties),
        holder_class<config::SourceParameters>(
            source_parameters_signature,
            "The earthquake source: how strong the high-frequency radiation is, and how fast the\n"
            "rupture travels.",
            source_parameters_new),
        holder_class<config::PathParameters>(path_parameters_signature,
                                             "The path from source to site shared by every "
                                             "station: which rays, and how duration grows\n"
                                             "with distance.",
                                             path_parameters_new),
        holder_class<config::SiteParameters>(
            site_parameters_signature,
            "The near-surface parameters shared by every station.\n\n"
            "Quarter-wavelength site amplification is always applied and is not a field here.",
            site_parameters_new),
        holder_class<config::RecordParameters>(record_parameters_signature,
                                               "The shape of the record to produce.",
                                               record_parameters_new),
        holder_class<config::HfConfig>(
            hf_config_signature,
            "Everything needed to simulate, with nothing about where the inputs came from.",
            hf_config_new),
        holder_class<sim::Simulator>(
            simulator_signature,
            "A configured simulation, ready to run stations against.\n\n"
            "Built once per source; the station-independent work \u2014 the air layer, the "
            "slip-model\n"
            "normalisation, the moment scaling \u2014 happens here rather than per station.\n\n"
            "# Threads, not processes\n\n"
            "`run_stations` releases the GIL and only reads the simulator, so one instance can be\n"
            "shared across a **dask thread pool**. The class is deliberately not picklable:\n"
            "`dask.distributed` would have to send it between processes, and a silent\n"
            "re-normalisation on the far side would be a worse failure than a loud one here.",
            simulator_new, nullptr, simulator_methods()),
    };
    return definitions;
}

const char* class_name(ClassId id) {
    return class_definitions()[static_cast<std::size_t>(id)].name;
}

// Creates the type object of a class unless it exists already; returns a new reference.
PyTypeObject* type_for(const ClassDefinition& definition) {
    auto& slot = type_cache[static_cast<std::size_t>(definition.id)];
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
    Ref name(PyUnicode_FromString(definition.name));
    if (!name || PyList_Append(all, name.get()) < 0) return -1;
    return PyObject_SetAttr(module, name.get(), type.get());
}

int module_exec(PyObject* module) {
    if (PyArray_ImportNumPyAPI() < 0 || create_output_block_type() < 0) return -1;
    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = Ref(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
    }
    for (const auto& definition : class_definitions()) {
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

PyMODINIT_FUNC PyInit__velmora() { return PyModuleDef_Init(&module_definition); }
