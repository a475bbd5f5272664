// The _velmora extension module: immutable Python classes that each hold one record of the core
// library, the conversions that turn Python arguments into those records, and the station-batch
// entry. Python objects are touched only here; the core never sees one.
//
// Errors travel as C++ exceptions inside this file: PythonError means "a Python exception is
// already set", and every entry point from CPython catches everything at its boundary (guarded),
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
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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

// An owned (strong) reference, released when the owner goes out of scope.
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
    ~Ref() { Py_XDECREF(object_); }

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

// Runs one entry point from CPython; nothing escapes as a C++ exception.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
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
        PyErr_SetString(PyExc_RuntimeError, "unexpected internal failure");
    }
    return failure;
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
// Argument lists

// All parameters are required; `positional` ones may also be named, `keyword_only` ones must be.
struct Signature {
    const char* callable;  // as it appears in messages, e.g. "HfConfig.__new__()"
    std::vector<const char*> positional;
    std::vector<const char*> keyword_only;

    std::size_t size() const { return positional.size() + keyword_only.size(); }
    const char* name(std::size_t i) const {
        return i < positional.size() ? positional[i] : keyword_only[i - positional.size()];
    }
};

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

[[noreturn]] void raise_missing(const Signature& signature, const std::vector<const char*>& names,
                                const char* kind) {
    raise(PyExc_TypeError, std::string(signature.callable) + " missing " +
                               std::to_string(names.size()) + " required " + kind + " argument" +
                               (names.size() == 1 ? "" : "s") + ": " + quoted_names(names));
}

// Binds positional values and (name, value) keywords to the signature's parameters, with the
// interpreter's order of complaints: too many positionals, then bad keywords, then missing ones.
std::vector<Ref> bind_arguments(const Signature& signature, std::span<PyObject* const> positional,
                                std::span<const std::pair<PyObject*, PyObject*>> keywords) {
    if (positional.size() > signature.positional.size()) {
        const std::size_t takes = signature.positional.size();
        raise(PyExc_TypeError, std::string(signature.callable) + " takes " + std::to_string(takes) +
                                   " positional argument" + (takes == 1 ? "" : "s") + " but " +
                                   std::to_string(positional.size()) +
                                   (positional.size() == 1 ? " was" : " were") + " given");
    }
    std::vector<Ref> bound(signature.size());
    for (std::size_t i = 0; i < positional.size(); ++i) bound[i] = Ref::borrow(positional[i]);

    for (const auto& [key, value] : keywords) {
        if (!PyUnicode_Check(key)) raise(PyExc_TypeError, std::string(signature.callable) + " keywords must be strings");
        const char* text = PyUnicode_AsUTF8(key);
        if (text == nullptr) throw PythonError{};
        const std::string_view name(text);
        std::size_t slot = signature.size();
        for (std::size_t i = 0; i < signature.size(); ++i) {
            if (name == signature.name(i)) slot = i;
        }
        if (slot == signature.size()) {
            raise(PyExc_TypeError, std::string(signature.callable) +
                                       " got an unexpected keyword argument '" + text + "'");
        }
        if (bound[slot]) {
            raise(PyExc_TypeError, std::string(signature.callable) +
                                       " got multiple values for argument '" + text + "'");
        }
        bound[slot] = Ref::borrow(value);
    }

    std::vector<const char*> missing_positional, missing_keyword;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        if (bound[i]) continue;
        (i < signature.positional.size() ? missing_positional : missing_keyword).push_back(signature.name(i));
    }
    if (!missing_positional.empty()) raise_missing(signature, missing_positional, "positional");
    if (!missing_keyword.empty()) raise_missing(signature, missing_keyword, "keyword");
    return bound;
}

// Arguments of a constructor: a tuple and a dict. The dict's items are copied into a new list
// first, so no borrowed reference into a dict that another thread may change is ever held.
std::vector<Ref> bind_call(const Signature& signature, PyObject* args, PyObject* kwargs) {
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
    return bind_arguments(signature, positional, keywords);
}

// Arguments of a vectorcall method: values in an array, keyword names in an immutable tuple.
std::vector<Ref> bind_fastcall(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames) {
    const auto count = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    std::vector<std::pair<PyObject*, PyObject*>> keywords;
    if (kwnames != nullptr) {
        const Py_ssize_t named = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t i = 0; i < named; ++i) {
            keywords.emplace_back(PyTuple_GET_ITEM(kwnames, i), args[count + static_cast<std::size_t>(i)]);
        }
    }
    return bind_arguments(signature, std::span<PyObject* const>(args, count), keywords);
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
    if (PyUnicode_Check(object)) raise(PyExc_TypeError, std::string("a str cannot be taken as a list of ") + items);
    if (!PySequence_Check(object)) {
        raise(PyExc_TypeError, "'" + type_name(object) + "' object is not an instance of 'Sequence'");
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

std::vector<std::int32_t> to_int32_list(PyObject* object) { return to_list(object, "integers", to_int32); }

// ---------------------------------------------------------------------------------------------
// NumPy arrays

// A NumPy array (or subclass) with exactly `ndim` dimensions whose element type is equivalent
// to `element` in native byte order; nothing is converted.
PyArrayObject* to_array(PyObject* object, int ndim, int element) {
    if (PyArray_Check(object)) {
        auto* array = reinterpret_cast<PyArrayObject*>(object);
        Ref wanted(reinterpret_cast<PyObject*>(PyArray_DescrFromType(element)));
        if (PyArray_NDIM(array) == ndim &&
            PyArray_EquivTypes(PyArray_DESCR(array), reinterpret_cast<PyArray_Descr*>(wanted.get()))) {
            return array;
        }
    }
    raise(PyExc_TypeError, "'" + type_name(object) + "' object is not an instance of 'ndarray'");
}

// Arrays read in place must be one contiguous, aligned block; an empty array always is.
void require_contiguous(std::initializer_list<PyArrayObject*> arrays) {
    for (PyArrayObject* array : arrays) {
        if (PyArray_SIZE(array) == 0) continue;
        const bool contiguous = PyArray_IS_C_CONTIGUOUS(array) || PyArray_IS_F_CONTIGUOUS(array);
        if (!contiguous || !PyArray_ISALIGNED(array)) {
            raise(PyExc_TypeError, "The given array is not contiguous or is misaligned.");
        }
    }
}

template <typename Element>
std::span<const Element> elements(PyArrayObject* array) {
    return {static_cast<const Element*>(PyArray_DATA(array)), static_cast<std::size_t>(PyArray_SIZE(array))};
}

// A two-dimensional float32 grid copied in logical row-major order, whatever its memory layout:
// strided, transposed and unaligned views are read element by element.
struct Grid {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<float> values;

    float at(std::size_t row, std::size_t col) const { return values[row * cols + col]; }
};

Grid to_grid(PyObject* object) {
    PyArrayObject* array = to_array(object, 2, NPY_FLOAT32);
    Grid grid{static_cast<std::size_t>(PyArray_DIM(array, 0)), static_cast<std::size_t>(PyArray_DIM(array, 1)), {}};
    grid.values.resize(grid.rows * grid.cols);
    const char* data = static_cast<const char*>(PyArray_DATA(array));
    const npy_intp row_stride = PyArray_STRIDE(array, 0);
    const npy_intp col_stride = PyArray_STRIDE(array, 1);
    for (std::size_t r = 0; r < grid.rows; ++r) {
        for (std::size_t c = 0; c < grid.cols; ++c) {
            const char* element = data + static_cast<npy_intp>(r) * row_stride + static_cast<npy_intp>(c) * col_stride;
            std::memcpy(&grid.values[r * grid.cols + c], element, sizeof(float));
        }
    }
    return grid;
}

// ---------------------------------------------------------------------------------------------
// The classes

// One instance of a class of this module: the Python header and the core record it holds.
template <typename Record>
struct Holder {
    PyObject_HEAD
    Record record;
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

// Type objects are made once per process, on first need, and shared by every module object.
std::array<std::atomic<PyTypeObject*>, static_cast<std::size_t>(ClassId::Count)> type_cache{};

PyTypeObject* cached_type(ClassId id) { return type_cache[static_cast<std::size_t>(id)].load(std::memory_order_acquire); }

template <typename Record>
PyObject* wrap(ClassId id, Record record) {
    PyTypeObject* type = cached_type(id);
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
        raise(PyExc_TypeError, std::string("'None' is not an instance of '") + class_name(id) + "'");
    }
    raise(PyExc_TypeError, "'" + type_name(object) + "' object is not an instance of '" + class_name(id) + "'");
}

// --- FaultSegment ----------------------------------------------------------------------------

const Signature fault_segment_signature{
    "FaultSegment.__new__()",
    {},
    {"longitude_deg", "latitude_deg", "strike_deg", "dip_deg", "rake_deg", "top_depth_km",
     "subfault_length_km", "subfault_width_km", "hypocentre_along_strike_km", "hypocentre_down_dip_km",
     "slip", "rise_time_s", "rupture_time_s", "stress_drop_bars"},
};

PyObject* fault_segment_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto& sig = fault_segment_signature;
        const auto bound = bind_call(sig, args, kwargs);
        std::array<float, 10> scalars;
        for (std::size_t i = 0; i < scalars.size(); ++i) scalars[i] = converted(sig.name(i), bound[i].get(), to_float32);
        std::array<Grid, 4> grids;
        for (std::size_t i = 0; i < grids.size(); ++i) grids[i] = converted(sig.name(10 + i), bound[10 + i].get(), to_grid);
        const auto& [slip, rise, rupture, stress] = grids;

        const auto same_shape = [](const Grid& a, const Grid& b) { return a.rows == b.rows && a.cols == b.cols; };
        if (!same_shape(slip, rise) || !same_shape(slip, rupture) || !same_shape(slip, stress)) {
            raise(PyExc_ValueError, "slip " + message::shape(slip.rows, slip.cols) + ", rise_time_s " +
                                        message::shape(rise.rows, rise.cols) + ", rupture_time_s " +
                                        message::shape(rupture.rows, rupture.cols) + " and stress_drop_bars " +
                                        message::shape(stress.rows, stress.cols) +
                                        " must have the same shape -- they describe the same subfaults");
        }
        for (const float value : stress.values) {
            if (!(value > 0.0f && std::isfinite(value))) {
                raise(PyExc_ValueError,
                      "stress_drop_bars must be positive and finite everywhere; got " + message::decimal(value));
            }
        }
        if (slip.rows == 0 || slip.cols == 0) {
            raise(PyExc_ValueError, "a segment needs at least one subfault; got an empty grid");
        }
        std::vector<input::Subfault> subfaults;
        subfaults.reserve(slip.values.size());
        for (std::size_t j = 0; j < slip.rows; ++j) {
            for (std::size_t i = 0; i < slip.cols; ++i) {
                subfaults.push_back({.slip = slip.at(j, i),
                                     .rise_time_s = rise.at(j, i),
                                     .rupture_time_s = rupture.at(j, i),
                                     .stress_drop_bars = stress.at(j, i)});
            }
        }
        input::Segment segment = input::SegmentBuilder{
            .fault_lon_deg = scalars[0],
            .fault_lat_deg = scalars[1],
            .along_strike_count = std::uint64_t{slip.cols},
            .down_dip_count = std::uint64_t{slip.rows},
            .subfault_length_km = scalars[6],
            .subfault_width_km = scalars[7],
            .strike_deg = scalars[2],
            .dip_deg = scalars[3],
            .rake_deg = scalars[4],
            .top_depth_km = scalars[5],
            .hypocentre_along_strike_km = scalars[8],
            .hypocentre_down_dip_km = scalars[9],
            .subfaults = std::move(subfaults),
        }.build();
        return wrap(ClassId::FaultSegment, std::move(segment));
    });
}

// --- SlipModel -------------------------------------------------------------------------------

const Signature slip_model_signature{"SlipModel.__new__()", {"segments"}, {}};

// Each segment is copied while the iteration still holds its item: a sequence may hand out
// objects that live no longer than that.
input::Segment fault_segment_record(PyObject* object) {
    return record_of<input::Segment>(to_instance(ClassId::FaultSegment, object));
}

PyObject* slip_model_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto bound = bind_call(slip_model_signature, args, kwargs);
        auto segments = converted("segments", bound[0].get(), [](PyObject* object) {
            return to_list(object, "FaultSegment", fault_segment_record);
        });
        if (segments.empty()) raise(PyExc_ValueError, "a slip model needs at least one segment");
        return wrap(ClassId::SlipModel, input::StochModel::make(std::move(segments)));
    });
}

PyObject* slip_model_subfault_count(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(record_of<input::StochModel>(self).subfault_count);
}

PyGetSetDef slip_model_properties[] = {
    {"subfault_count", slip_model_subfault_count, nullptr, "Total subfaults across all segments", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- VelocityModel1D -------------------------------------------------------------------------

using LayerList = std::vector<state::InputLayer>;

const Signature velocity_model_signature{
    "VelocityModel1D.__new__()",
    {},
    {"thickness_km", "vp_km_s", "vsh_km_s", "density_g_cm3", "quality_factor_p", "quality_factor_s", "vs_moho_km_s"},
};

PyObject* velocity_model_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto& sig = velocity_model_signature;
        const auto bound = bind_call(sig, args, kwargs);
        const std::array<int, 6> element_types{NPY_FLOAT32, NPY_FLOAT64, NPY_FLOAT64, NPY_FLOAT64, NPY_FLOAT32, NPY_FLOAT32};
        std::array<PyArrayObject*, 6> arrays;
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            arrays[i] = converted(sig.name(i), bound[i].get(),
                                  [&](PyObject* object) { return to_array(object, 1, element_types[i]); });
        }
        const double vs_moho_km_s = converted("vs_moho_km_s", bound[6].get(), to_float64);
        const auto& [thickness, vp, vsh, density, qp, qs] = arrays;
        require_contiguous({thickness, vp, vsh, density, qp, qs});

        std::array<std::size_t, 6> lengths;
        for (std::size_t i = 0; i < arrays.size(); ++i) lengths[i] = static_cast<std::size_t>(PyArray_SIZE(arrays[i]));
        for (const std::size_t length : lengths) {
            if (length != lengths[0]) {
                raise(PyExc_ValueError,
                      "every layer property must have one entry per layer. Got lengths " + message::length_list(lengths) +
                          " for (thickness_km, vp_km_s, vsh_km_s, density_g_cm3, quality_factor_p, quality_factor_s)");
            }
        }
        LayerList layers(lengths[0]);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            layers[i] = state::InputLayer{
                .depth_km = 0,
                .thickness_km = elements<float>(thickness)[i],
                .vp_km_s = elements<double>(vp)[i],
                .vsh_km_s = elements<double>(vsh)[i],
                .density_g_cm3 = elements<double>(density)[i],
                .attenuation_p = elements<float>(qp)[i],
                .attenuation_s = elements<float>(qs)[i],
            };
        }
        auto model = input::build_velocity_model(layers, vs_moho_km_s);
        if (!model) raise(PyExc_ValueError, input::display(model.error()));
        return wrap(ClassId::VelocityModel1D, std::move(*model));
    });
}

PyObject* velocity_model_layer_count(PyObject* self, void*) {
    return PyLong_FromSize_t(record_of<LayerList>(self).size());
}

PyGetSetDef velocity_model_properties[] = {
    {"layer_count", velocity_model_layer_count, nullptr, "Layers remaining after Moho truncation.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- SourceParameters ------------------------------------------------------------------------

const Signature source_parameters_signature{
    "SourceParameters.__new__()",
    {},
    {"corner_frequency_constant", "corner_frequency_alpha", "rupture_velocity_fraction",
     "rupture_velocity_shallow", "rupture_velocity_deep", "rupture_velocity_sigma"},
};

PyObject* source_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto& sig = source_parameters_signature;
        const auto bound = bind_call(sig, args, kwargs);
        std::array<float, 6> values;
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = converted(sig.name(i), bound[i].get(), to_float32);
        config::SourceParameters record{
            .rupture_velocity = {.frac = values[2], .shallow = values[3], .deep = values[4], .rv_sig1 = values[5]},
            .czero = values[0],
            .calpha = values[1],
        };
        return wrap(ClassId::SourceParameters, record);
    });
}

// --- PathParameters --------------------------------------------------------------------------

const Signature path_parameters_signature{"PathParameters.__new__()", {}, {"rayset", "path_duration_model"}};

PyObject* path_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto bound = bind_call(path_parameters_signature, args, kwargs);
        const auto codes = converted("rayset", bound[0].get(), to_int32_list);
        const std::int32_t deck = converted("path_duration_model", bound[1].get(), to_int32);
        const auto model = config::from_deck(deck);
        if (!model) {
            raise(PyExc_ValueError,
                  "path_duration_model " + std::to_string(deck) + " is not one of 0, 1, 2, 11, 12");
        }
        config::PathParameters record{.rayset = {}, .path_duration = *model};
        record.rayset.reserve(codes.size());
        for (const std::int32_t code : codes) {
            // Negative codes have no ray path; refusing them here spares the caller a failure
            // in the middle of a station batch.
            if (code < 0) {
                raise(PyExc_ValueError, "ray type " + std::to_string(code) +
                                            " is negative; ray types are 0 for the straight ray and 1 or "
                                            "more for layered rays");
            }
            record.rayset.push_back(config::RayType{code});
        }
        return wrap(ClassId::PathParameters, std::move(record));
    });
}

// --- SiteParameters --------------------------------------------------------------------------

const Signature site_parameters_signature{"SiteParameters.__new__()", {}, {"fmax_hz"}};

PyObject* site_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto bound = bind_call(site_parameters_signature, args, kwargs);
        const config::SiteParameters record{.f_max_hz = converted("fmax_hz", bound[0].get(), to_float32)};
        return wrap(ClassId::SiteParameters, record);
    });
}

// --- RecordParameters ------------------------------------------------------------------------

const Signature record_parameters_signature{"RecordParameters.__new__()", {}, {"duration_s", "dt"}};

PyObject* record_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto bound = bind_call(record_parameters_signature, args, kwargs);
        const float duration_s = converted("duration_s", bound[0].get(), to_float32);
        const float dt_s = converted("dt", bound[1].get(), to_float32);
        return wrap(ClassId::RecordParameters, config::RecordParameters{.duration_s = duration_s, .dt_s = dt_s});
    });
}

// --- HfConfig --------------------------------------------------------------------------------

const Signature hf_config_signature{"HfConfig.__new__()", {}, {"source", "path", "site", "record"}};

PyObject* hf_config_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto bound = bind_call(hf_config_signature, args, kwargs);
        const auto instance_of = [](ClassId id) {
            return [id](PyObject* object) { return to_instance(id, object); };
        };
        PyObject* source = converted("source", bound[0].get(), instance_of(ClassId::SourceParameters));
        PyObject* path = converted("path", bound[1].get(), instance_of(ClassId::PathParameters));
        PyObject* site = converted("site", bound[2].get(), instance_of(ClassId::SiteParameters));
        PyObject* record = converted("record", bound[3].get(), instance_of(ClassId::RecordParameters));
        config::HfConfig config{
            .source = record_of<config::SourceParameters>(source),
            .path = record_of<config::PathParameters>(path),
            .site = record_of<config::SiteParameters>(site),
            .record = record_of<config::RecordParameters>(record),
        };
        return wrap(ClassId::HfConfig, std::move(config));
    });
}

// --- Simulator -------------------------------------------------------------------------------

const Signature simulator_signature{"Simulator.__new__()", {"config", "slip_model", "velocity_model"}, {}};

PyObject* simulator_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto bound = bind_call(simulator_signature, args, kwargs);
        const auto instance_of = [](ClassId id) {
            return [id](PyObject* object) { return to_instance(id, object); };
        };
        PyObject* config = converted("config", bound[0].get(), instance_of(ClassId::HfConfig));
        PyObject* slip = converted("slip_model", bound[1].get(), instance_of(ClassId::SlipModel));
        PyObject* velocity = converted("velocity_model", bound[2].get(), instance_of(ClassId::VelocityModel1D));
        auto simulator = sim::Simulator::make(record_of<config::HfConfig>(config), record_of<input::StochModel>(slip),
                                              record_of<LayerList>(velocity));
        if (!simulator) raise(PyExc_ValueError, sim::display(simulator.error()));
        return wrap(ClassId::Simulator, std::move(*simulator));
    });
}

// --- Simulator.run_stations ------------------------------------------------------------------

// Owns the memory of an output array: NumPy frees the block through this base object.
struct OutputBlock {
    PyObject_HEAD
    float* values;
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
    if (!output_block_type.compare_exchange_strong(expected, reinterpret_cast<PyTypeObject*>(created),
                                                   std::memory_order_acq_rel)) {
        Py_DECREF(created);
    }
    return 0;
}

// Hands a block of 3 x stations x samples floats to NumPy without a copy; the block is freed with
// the array, or here when the array cannot be made.
PyObject* output_array(float* values, std::size_t stations, std::size_t samples) {
    PyTypeObject* type = output_block_type.load(std::memory_order_acquire);
    PyObject* owner = type->tp_alloc(type, 0);
    if (owner == nullptr) {
        std::free(values);
        throw PythonError{};
    }
    reinterpret_cast<OutputBlock*>(owner)->values = values;
    Ref base(owner);
    npy_intp dims[3] = {3, static_cast<npy_intp>(stations), static_cast<npy_intp>(samples)};
    const auto row = static_cast<npy_intp>(sizeof(float) * samples);
    npy_intp strides[3] = {row * dims[1], row, static_cast<npy_intp>(sizeof(float))};
    Ref array(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_FLOAT32), 3, dims, strides,
                                   values, NPY_ARRAY_CARRAY, nullptr));
    if (!array) throw PythonError{};
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), base.release()) < 0) {
        throw PythonError{};
    }
    return array.release();
}

const Signature run_stations_signature{
    "Simulator.run_stations()",
    {},
    {"latitude_deg", "longitude_deg", "station_seed", "kappa_s", "q_frequency_exponent"},
};

// The batch, run with the thread detached from the interpreter: touches no Python object.
float* run_batch(const sim::Simulator& simulator, std::span<const float> latitude,
                 std::span<const float> longitude, std::span<const std::uint64_t> seed,
                 std::span<const float> kappa, std::span<const float> q_exponent) {
    const std::size_t stations = latitude.size();
    const std::size_t samples = simulator.ndata();
    const auto shortage = [&] {
        return MemoryShortage("an output array of shape (3, " + std::to_string(stations) + ", " + std::to_string(samples) +
                              ") of 32-bit floats is more memory than can be had");
    };
    // A record length NumPy cannot even describe (beyond the signed size of its dimensions) is
    // memory that cannot be had, whatever the number of stations.
    constexpr std::size_t largest = PTRDIFF_MAX / 3 / sizeof(float);
    if (samples > largest || (samples != 0 && stations > largest / samples)) throw shortage();
    const std::size_t count = 3 * stations * samples;
    // calloc checks its own size product and hands out zeroed pages lazily; one element at least,
    // so that an empty result still owns a block.
    auto* values = static_cast<float*>(std::calloc(std::max<std::size_t>(count, 1), sizeof(float)));
    if (values == nullptr) throw shortage();
    try {
        for (std::size_t i = 0; i < stations; ++i) {
            const input::Station station{
                .name = "station-" + std::to_string(i),
                .longitude = longitude[i],
                .latitude = latitude[i],
                .kappa_s = kappa[i],
                .q_exponent = q_exponent[i],
            };
            const sim::Simulation result = [&] {
                try {
                    return simulator.run_station(station, seed[i]);
                } catch (const std::bad_alloc&) {
                    throw MemoryShortage("not enough memory to simulate " + station.name + " of the batch");
                }
            }();
            for (const sim::Component c : sim::kComponents) {
                const auto row = result.acc.row(c);
                std::copy(row.begin(), row.end(), values + (static_cast<std::size_t>(c) * stations + i) * samples);
            }
        }
    } catch (...) {
        std::free(values);
        throw;
    }
    return values;
}

PyObject* simulator_run_stations(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        const auto& sig = run_stations_signature;
        const auto bound = bind_fastcall(sig, args, nargsf, kwnames);
        const std::array<int, 5> element_types{NPY_FLOAT32, NPY_FLOAT32, NPY_UINT64, NPY_FLOAT32, NPY_FLOAT32};
        std::array<PyArrayObject*, 5> arrays;
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            arrays[i] = converted(sig.name(i), bound[i].get(),
                                  [&](PyObject* object) { return to_array(object, 1, element_types[i]); });
        }
        const auto& [latitude, longitude, seed, kappa, q_exponent] = arrays;
        require_contiguous({latitude, longitude, seed, kappa, q_exponent});
        std::array<std::size_t, 5> lengths;
        for (std::size_t i = 0; i < arrays.size(); ++i) lengths[i] = static_cast<std::size_t>(PyArray_SIZE(arrays[i]));
        // Stations that were not given in full are refused rather than returned as silent zeros.
        for (const std::size_t length : lengths) {
            if (length != lengths[0]) {
                raise(PyExc_ValueError,
                      "latitude_deg, longitude_deg, station_seed, kappa_s and q_frequency_exponent must have one "
                      "entry per station; got lengths " + message::length_list(lengths));
            }
        }

        const sim::Simulator& simulator = record_of<sim::Simulator>(self);
        float* values = nullptr;
        std::exception_ptr failure;
        PyThreadState* thread = PyEval_SaveThread();
        try {
            values = run_batch(simulator, elements<float>(latitude), elements<float>(longitude),
                               elements<std::uint64_t>(seed), elements<float>(kappa), elements<float>(q_exponent));
        } catch (...) {
            failure = std::current_exception();
        }
        PyEval_RestoreThread(thread);
        if (failure) std::rethrow_exception(failure);
        return output_array(values, lengths[0], simulator.ndata());
    });
}

PyMethodDef simulator_methods[] = {
    {"run_stations", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(simulator_run_stations)),
     METH_FASTCALL | METH_KEYWORDS,
     "run_stations($self, *, latitude_deg, longitude_deg, station_seed, kappa_s, q_frequency_exponent)\n--\n\n"
     "Simulate a batch of stations.\n\n"
     "Returns acceleration in cm/s^2, shaped `(3, n_station, n_time)` with components\n"
     "ordered 090/000/vertical."},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------
// Class table and module

struct ClassDefinition {
    ClassId id;
    const char* name;
    const char* doc;  // signature line, "\n--\n\n", docstring
    newfunc construct;
    destructor destroy;
    std::size_t basic_size;
    PyGetSetDef* properties;
    PyMethodDef* methods;
};

template <typename Record>
ClassDefinition holder_class(ClassId id, const char* name, const char* doc, newfunc construct,
                             PyGetSetDef* properties = nullptr, PyMethodDef* methods = nullptr) {
    return {id, name, doc, construct, dealloc<Record>, sizeof(Holder<Record>), properties, methods};
}

// In registration order.
const std::array<ClassDefinition, static_cast<std::size_t>(ClassId::Count)>& class_definitions() {
    static const std::array<ClassDefinition, static_cast<std::size_t>(ClassId::Count)> definitions{
        holder_class<input::Segment>(
            ClassId::FaultSegment, "FaultSegment",
            "FaultSegment(*, longitude_deg, latitude_deg, strike_deg, dip_deg, rake_deg, top_depth_km, "
            "subfault_length_km, subfault_width_km, hypocentre_along_strike_km, hypocentre_down_dip_km, "
            "slip, rise_time_s, rupture_time_s, stress_drop_bars)\n--\n\n"
            "One fault segment: geometry plus the four subfault grids.\n\n"
            "Grids are `(down_dip, along_strike)` for `slip`/`rise`/`trup`/`stress_drop_bars` and the\n"
            "row order the `.stoch` format itself uses.",
            fault_segment_new),
        holder_class<input::StochModel>(
            ClassId::SlipModel, "SlipModel",
            "SlipModel(segments)\n--\n\nA whole slip model: one or more [`PyFaultSegment`].",
            slip_model_new, slip_model_properties),
        holder_class<LayerList>(
            ClassId::VelocityModel1D, "VelocityModel1D",
            "VelocityModel1D(*, thickness_km, vp_km_s, vsh_km_s, density_g_cm3, quality_factor_p, "
            "quality_factor_s, vs_moho_km_s)\n--\n\nThe 1-D velocity model, already truncated at the Moho.",
            velocity_model_new, velocity_model_properties),
        holder_class<config::SourceParameters>(
            ClassId::SourceParameters, "SourceParameters",
            "SourceParameters(*, corner_frequency_constant, corner_frequency_alpha, "
            "rupture_velocity_fraction, rupture_velocity_shallow, rupture_velocity_deep, "
            "rupture_velocity_sigma)\n--\n\n"
            "The earthquake source: how strong the high-frequency radiation is, and how fast the\n"
            "rupture travels.",
            source_parameters_new),
        holder_class<config::PathParameters>(
            ClassId::PathParameters, "PathParameters",
            "PathParameters(*, rayset, path_duration_model)\n--\n\n"
            "The path from source to site shared by every station: which rays, and how duration grows\n"
            "with distance.",
            path_parameters_new),
        holder_class<config::SiteParameters>(
            ClassId::SiteParameters, "SiteParameters",
            "SiteParameters(*, fmax_hz)\n--\n\n"
            "The near-surface parameters shared by every station.\n\n"
            "Quarter-wavelength site amplification is always applied and is not a field here.",
            site_parameters_new),
        holder_class<config::RecordParameters>(
            ClassId::RecordParameters, "RecordParameters",
            "RecordParameters(*, duration_s, dt)\n--\n\nThe shape of the record to produce.",
            record_parameters_new),
        holder_class<config::HfConfig>(
            ClassId::HfConfig, "HfConfig",
            "HfConfig(*, source, path, site, record)\n--\n\n"
            "Everything needed to simulate, with nothing about where the inputs came from.",
            hf_config_new),
        holder_class<sim::Simulator>(
            ClassId::Simulator, "Simulator",
            "Simulator(config, slip_model, velocity_model)\n--\n\n"
            "A configured simulation, ready to run stations against.\n\n"
            "Built once per source; the station-independent work \u2014 the air layer, the slip-model\n"
            "normalisation, the moment scaling \u2014 happens here rather than per station.\n\n"
            "# Threads, not processes\n\n"
            "`run_stations` releases the GIL and only reads the simulator, so one instance can be\n"
            "shared across a **dask thread pool**. The class is deliberately not picklable:\n"
            "`dask.distributed` would have to send it between processes, and a silent\n"
            "re-normalisation on the far side would be a worse failure than a loud one here.",
            simulator_new, nullptr, simulator_methods),
    };
    return definitions;
}

const char* class_name(ClassId id) { return class_definitions()[static_cast<std::size_t>(id)].name; }

// Creates the type object of a class unless it exists already; returns a new reference.
PyTypeObject* type_for(const ClassDefinition& definition) {
    auto& slot = type_cache[static_cast<std::size_t>(definition.id)];
    if (PyTypeObject* existing = slot.load(std::memory_order_acquire)) return reinterpret_cast<PyTypeObject*>(Py_NewRef(existing));

    std::vector<PyType_Slot> slots{
        {Py_tp_new, reinterpret_cast<void*>(definition.construct)},
        {Py_tp_dealloc, reinterpret_cast<void*>(definition.destroy)},
        {Py_tp_doc, const_cast<char*>(definition.doc)},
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
