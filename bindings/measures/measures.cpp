// _velmora_measures: the heavy loops of the intensity measures (korvex/src/measures), run on a
// block of records with the interpreter released. velmora.measures derives the oscillator
// coefficients and the rotation table and checks the arguments; this module reads the records in
// place when their samples are contiguous (float32 as the records hold them, or float64).
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <numpy/arrayobject.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "oscillator_peaks.hpp"

namespace {

namespace km = korvex::measures;

// Owns one strong reference.
class Ref {
  public:
    // Adopts a reference the caller already owns without incrementing it; a null pointer gives an
    // empty Ref.
    explicit Ref(PyObject* object = nullptr) : object_(object) {}
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Py_XDECREF, so an empty or released Ref drops nothing.
    ~Ref() { Py_XDECREF(object_); }
    PyObject* get() const { return object_; }
    PyArrayObject* array() const { return reinterpret_cast<PyArrayObject*>(object_); }
    // Hands the reference to the caller, who then owns it, and leaves this Ref empty.
    PyObject* release() {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    PyObject* object_;
};

// `object` itself when it is an aligned float32 or float64 array of three dimensions whose last
// axis is contiguous, otherwise a C-contiguous float64 copy; null with ValueError naming `name`.
Ref record_array(PyObject* object, const char* name) {
    if (PyArray_Check(object)) {
        auto* a = reinterpret_cast<PyArrayObject*>(object);
        const int type = PyArray_TYPE(a);
        const npy_intp item = PyArray_ITEMSIZE(a);
        // The strides of the first two axes must be whole multiples of the item size so that
        // block_of can turn them into element counts; with one sample or none the last stride is
        // never stepped, so it goes unchecked.
        if (PyArray_NDIM(a) == 3 && (type == NPY_FLOAT32 || type == NPY_FLOAT64) &&
            PyArray_ISALIGNED(a) && PyArray_ISNOTSWAPPED(a) &&
            (PyArray_DIM(a, 2) <= 1 || PyArray_STRIDE(a, 2) == item) &&
            PyArray_STRIDE(a, 0) % item == 0 && PyArray_STRIDE(a, 1) % item == 0) {
            Py_INCREF(object);
            return Ref(object);
        }
    }
    // Anything else, a float32 array failing those checks included, becomes a C-contiguous float64
    // copy.
    Ref array(PyArray_FROMANY(object, NPY_FLOAT64, 3, 3, NPY_ARRAY_IN_ARRAY));
    if (!array) {
        // NumPy's own error is dropped so that the caller sees the ValueError naming the argument.
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError,
                     "%s must be a 3-dimensional array of numbers (component, station, sample)",
                     name);
    }
    return array;
}

// Views the array in place, with the strides of the first two axes in elements rather than bytes
// and the sample stride taken as one element; Sample must match the array's type. A C-contiguous
// float32 array shaped (3, 10, 2000) has byte strides (80000, 8000, 4), giving 20000 and 2000.
template <class Sample>
km::RecordBlock<Sample> block_of(const Ref& array) {
    PyArrayObject* a = array.array();
    const npy_intp item = PyArray_ITEMSIZE(a);
    return {static_cast<const Sample*>(PyArray_DATA(a)),
            static_cast<std::size_t>(PyArray_DIM(a, 0)),
            static_cast<std::size_t>(PyArray_DIM(a, 1)),
            static_cast<std::size_t>(PyArray_DIM(a, 2)),
            PyArray_STRIDE(a, 0) / item,
            PyArray_STRIDE(a, 1) / item};
}

// A 2-D C-contiguous float64 table of the given shape; a negative rows accepts any row count. On
// failure it sets a ValueError naming the argument and its shape, and returns an empty Ref.
Ref float64_table(PyObject* object, npy_intp rows, npy_intp columns, const char* name,
                  const char* shape) {
    Ref table(PyArray_FROMANY(object, NPY_FLOAT64, 2, 2, NPY_ARRAY_IN_ARRAY));
    if (!table) PyErr_Clear();
    if (!table || (rows >= 0 && PyArray_DIM(table.array(), 0) != rows) ||
        PyArray_DIM(table.array(), 1) != columns) {
        PyErr_Format(PyExc_ValueError, "%s must be an array of numbers shaped %s", name, shape);
        return Ref();
    }
    return table;
}

// Appends one filter per row, in column order; a table with no rows appends none and still
// succeeds.
bool read_filters(PyObject* object, std::vector<km::OscillatorFilter>& filters) {
    const Ref table =
        float64_table(object, -1, 7, "filters", "(period, 7): b0, b1, b2, a1, a2, start0, start1");
    if (!table) return false;
    const auto* v = static_cast<const double*>(PyArray_DATA(table.array()));
    for (npy_intp i = 0; i < PyArray_DIM(table.array(), 0); ++i, v += 7)
        filters.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
    return true;
}

// Row 0 fills the cosines and row 1 the sines; the table is C-contiguous, so row 1 starts
// rotation_angles values after row 0.
bool read_rotation(PyObject* object, km::Rotation& rotation) {
    const Ref table =
        float64_table(object, 2, km::rotation_angles, "rotation", "(2, 180): cos θ, sin θ");
    if (!table) return false;
    const auto* v = static_cast<const double*>(PyArray_DATA(table.array()));
    std::copy(v, v + km::rotation_angles, rotation.cos.begin());
    std::copy(v + km::rotation_angles, v + 2 * km::rotation_angles, rotation.sin.begin());
    return true;
}

// A C++ failure, kept while the thread is detached and raised once it is attached again.
struct Failure {
    // Null when the work finished; otherwise the Python exception type to raise with message.
    PyObject* type = nullptr;
    std::string message;
};

// Exceptions are caught and held while detached, and the Python error is set only once the thread
// is attached again, since setting it needs an attached thread. Callers test the returned type and
// return null when it is set.
template <class Work>
Failure run_detached(Work&& work) {
    Failure failure;
    PyThreadState* thread = PyEval_SaveThread();
    try {
        work();
    } catch (const std::bad_alloc&) {
        failure = {PyExc_MemoryError, "not enough memory for the intensity measures"};
    } catch (const std::exception& e) {
        failure = {PyExc_RuntimeError, e.what()};
    }
    PyEval_RestoreThread(thread);
    if (failure.type) PyErr_SetString(failure.type, failure.message.c_str());
    return failure;
}

// Copies as many doubles as the vector holds into a new float64 array, so the vector must hold
// exactly the product of the shape. Returns a new reference, or null with NumPy's error set.
PyObject* new_array(const std::vector<double>& values, std::initializer_list<npy_intp> shape) {
    std::vector<npy_intp> dims(shape);
    Ref array(PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), NPY_FLOAT64));
    if (!array) return nullptr;
    std::copy(values.begin(), values.end(), static_cast<double*>(PyArray_DATA(array.array())));
    return array.release();
}

PyObject* oscillator_peaks(PyObject*, PyObject* args) {
    PyObject *records, *filter_table, *rotation_table;
    if (!PyArg_ParseTuple(args, "OOO:oscillator_peaks", &records, &filter_table, &rotation_table))
        return nullptr;
    // acc keeps the records alive throughout the detached work, so the data pointer of block_of
    // stays valid.
    const Ref acc = record_array(records, "acceleration");
    std::vector<km::OscillatorFilter> filters;
    if (!acc || !read_filters(filter_table, filters)) return nullptr;
    std::optional<km::Rotation> rotation;
    // None skips the rotation; otherwise the table is built in place and filled.
    if (rotation_table != Py_None && !read_rotation(rotation_table, rotation.emplace()))
        return nullptr;
    const km::Rotation* turn = rotation ? &*rotation : nullptr;
    // record_array gives only float32 or float64, so float32 records are read as they are and
    // everything else as float64.
    const bool single = PyArray_TYPE(acc.array()) == NPY_FLOAT32;
    km::BlockPeaks peaks;
    if (run_detached([&] {
            peaks = single ? km::oscillator_peaks(block_of<float>(acc), filters, turn)
                           : km::oscillator_peaks(block_of<double>(acc), filters, turn);
        }).type)
        return nullptr;
    // Shaped (component, station, period): 3 components, 10 stations and 20 periods take 600
    // values.
    const npy_intp components = PyArray_DIM(acc.array(), 0);
    const npy_intp stations = PyArray_DIM(acc.array(), 1);
    const auto periods = static_cast<npy_intp>(filters.size());
    Ref peak(new_array(peaks.peak, {components, stations, periods}));
    if (!peak) return nullptr;
    // Py_BuildValue takes its own references, so peak still releases one on return.
    if (peaks.rotated.empty()) return Py_BuildValue("(OO)", peak.get(), Py_None);
    // Shaped (station, period, angle): 10 stations and 20 periods take 200 × rotation_angles
    // values.
    Ref rotated(new_array(peaks.rotated, {stations, periods, npy_intp{km::rotation_angles}}));
    if (!rotated) return nullptr;
    return Py_BuildValue("(OO)", peak.get(), rotated.get());
}

PyObject* rotated_peaks(PyObject*, PyObject* args) {
    PyObject *records, *rotation_table;
    if (!PyArg_ParseTuple(args, "OO:rotated_peaks", &records, &rotation_table)) return nullptr;
    const Ref acc = record_array(records, "acceleration");
    km::Rotation rotation;
    if (!acc || !read_rotation(rotation_table, rotation)) return nullptr;
    // Only the first two components are rotated; with fewer there is no horizontal pair.
    if (PyArray_DIM(acc.array(), 0) < 2) {
        PyErr_SetString(PyExc_ValueError, "acceleration must hold two horizontal components");
        return nullptr;
    }
    const bool single = PyArray_TYPE(acc.array()) == NPY_FLOAT32;
    std::vector<double> peaks;
    if (run_detached([&] {
            peaks = single ? km::record_rotated_peaks(block_of<float>(acc), rotation)
                           : km::record_rotated_peaks(block_of<double>(acc), rotation);
        }).type)
        return nullptr;
    // Shaped (station, angle), one row of rotation_angles peaks per station.
    return new_array(peaks, {PyArray_DIM(acc.array(), 1), npy_intp{km::rotation_angles}});
}

PyMethodDef module_methods[] = {
    {"oscillator_peaks", oscillator_peaks, METH_VARARGS,
     "oscillator_peaks(acceleration, filters, rotation, /)\n--\n\n"
     "Peak |u| of the oscillators of `filters` (period, 7) under each record of acceleration "
     "(component, station, sample), shaped (component, station, period); with rotation (2, 180) "
     "also the peak |u1 cos θ + u2 sin θ| of the first two components, (station, period, angle), "
     "else None. See velmora.measures.spectra.oscillator_filter."},
    {"rotated_peaks", rotated_peaks, METH_VARARGS,
     "rotated_peaks(acceleration, rotation, /)\n--\n\n"
     "Peak |a1 cos θ + a2 sin θ| of the first two components of acceleration (component, "
     "station, sample) at the angles of rotation (2, 180), shaped (station, angle)."},
    {nullptr, nullptr, 0, nullptr},
};

// Imports NumPy's C API when the module is executed; a negative result fails the import with
// NumPy's error set.
int module_exec(PyObject*) { return PyArray_ImportNumPyAPI(); }

// On builds that know the slot, the module declares that it runs without the GIL.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_multiple_interpreters
    // NumPy, whose arrays it takes and returns, does not support sub-interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// m_size 0: the module keeps no state of its own.
PyModuleDef module_definition{
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_velmora_measures",
    .m_doc = "Oscillator responses of records and their peaks, plain and rotated.",
    .m_size = 0,
    .m_methods = module_methods,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

// Multi-phase initialisation: only the definition is returned here, and module_exec runs when the
// module object is created.
PyMODINIT_FUNC PyInit__velmora_measures() { return PyModuleDef_Init(&module_definition); }
