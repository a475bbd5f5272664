/*
 * Connects the binding's plain array descriptions to NumPy's C API. An incoming array is accepted
 * only when its dimension count and element type match exactly, and it is described by shape, byte
 * strides and data pointer so that it can be read element by element. An outgoing result wraps a
 * calloc'd block without a copy, and the block's lifetime is tied to a private OutputBlock base
 * object. prepare_arrays must run first: it imports NumPy's table and publishes the OutputBlock
 * type that output_array loads from the shared atomic.
 */
#include "arrays.hpp"

#include <numpy/arrayobject.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "conversions.hpp"

namespace binding {
namespace {

int numpy_element_type(ElementType element) {
    switch (element) {
        case ElementType::float32:
            return NPY_FLOAT32;
        case ElementType::float64:
            return NPY_FLOAT64;
        case ElementType::uint64:
            return NPY_UINT64;
    }
    std::unreachable();
}

// An empty array counts as in place whatever its flags; any other array must be contiguous in C or
// Fortran order and also aligned.
bool laid_out_in_place(PyArrayObject* array) {
    if (PyArray_SIZE(array) == 0) return true;
    const bool contiguous = PyArray_IS_C_CONTIGUOUS(array) || PyArray_IS_F_CONTIGUOUS(array);
    return contiguous && PyArray_ISALIGNED(array);
}

// Owns the memory of an output array: NumPy frees the block through this base object.
struct OutputBlock {
    // Holds the block that output_array hands over; the dealloc frees it with std::free, which
    // matches the calloc that made it.
    PyObject_HEAD float* values;
};

// Instances of a heap type made by PyType_FromSpec hold a reference to their type, so the type is
// released only after the object itself is freed.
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

// Published once and never reset; every output_array call reads it, so prepare_arrays must have
// succeeded before any output array is made.
std::atomic<PyTypeObject*> output_block_type{nullptr};

int create_output_block_type() {
    if (output_block_type.load(std::memory_order_acquire) != nullptr) return 0;
    PyObject* created = PyType_FromSpec(&output_block_spec);
    if (created == nullptr) return -1;
    PyTypeObject* expected = nullptr;
    // Another caller may have published a type since the load above; the loser drops its own newly
    // created type, so only one type is ever used.
    if (!output_block_type.compare_exchange_strong(
            expected, reinterpret_cast<PyTypeObject*>(created), std::memory_order_acq_rel)) {
        Py_DECREF(created);
    }
    return 0;
}

}  // namespace

int prepare_arrays() {
    if (PyArray_ImportNumPyAPI() < 0 || create_output_block_type() < 0) return -1;
    return 0;
}

ArrayElements to_array(PyObject* object, int ndim, ElementType element) {
    if (PyArray_Check(object)) {
        auto* array = reinterpret_cast<PyArrayObject*>(object);
        Ref wanted(reinterpret_cast<PyObject*>(PyArray_DescrFromType(numpy_element_type(element))));
        if (PyArray_NDIM(array) == ndim &&
            PyArray_EquivTypes(PyArray_DESCR(array),
                               reinterpret_cast<PyArray_Descr*>(wanted.get()))) {
            // A one-dimensional array becomes one row with row stride 0. A C-ordered (4, 5)
            // float32 array gives rows 4, cols 5, row stride 20 and column stride 4.
            return {
                .rows = static_cast<std::size_t>(ndim == 2 ? PyArray_DIM(array, 0) : 1),
                .cols = static_cast<std::size_t>(PyArray_DIM(array, ndim - 1)),
                .row_stride_bytes = ndim == 2 ? PyArray_STRIDE(array, 0) : 0,
                .col_stride_bytes = PyArray_STRIDE(array, ndim - 1),
                .data = static_cast<const char*>(PyArray_DATA(array)),
                .laid_out_in_place = laid_out_in_place(array),
            };
        }
    }
    // Reached both for non-arrays and for arrays of the wrong dimension count or element type,
    // although the message names only the object's type.
    raise(PyExc_TypeError, "'" + type_name(object) + "' object is not an instance of 'ndarray'");
}

PyObject* output_array(Block values, std::size_t stations, std::size_t samples) {
    PyTypeObject* type = output_block_type.load(std::memory_order_acquire);
    // The base exists before the block moves into it, so if building the array fails, dropping the
    // base frees the block through its dealloc.
    Ref base(type->tp_alloc(type, 0));
    if (!base) throw PythonError{};
    float* data = values.get();
    reinterpret_cast<OutputBlock*>(base.get())->values = values.release();
    npy_intp dims[3] = {3, static_cast<npy_intp>(stations), static_cast<npy_intp>(samples)};
    const auto row = static_cast<npy_intp>(sizeof(float) * samples);
    // Component is the slowest axis. With 2 stations and 1000 samples, row is 4000 bytes and the
    // strides are {8000, 4000, 4}.
    npy_intp strides[3] = {row * dims[1], row, static_cast<npy_intp>(sizeof(float))};
    // PyArray_NewFromDescr takes over the descriptor reference. NPY_ARRAY_CARRAY marks the data as
    // C-contiguous, aligned and writeable.
    Ref array(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(NPY_FLOAT32), 3, dims,
                                   strides, data, NPY_ARRAY_CARRAY, nullptr));
    if (!array) throw PythonError{};
    // The call takes over the base reference; from here on the array keeps the block alive.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), base.release()) < 0) {
        throw PythonError{};
    }
    return array.release();
}

// Copies into a freshly allocated array, so the span may be freed afterwards; an empty span yields
// a length-0 array.
PyObject* float64_array(std::span<const double> values) {
    npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
    Ref array(PyArray_SimpleNew(1, dims, NPY_FLOAT64));
    if (!array) throw PythonError{};
    std::ranges::copy(
        values, static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get()))));
    return array.release();
}

}  // namespace binding
