// NumPy arrays in and out: array arguments read element by element, and results handed to NumPy.
// Only arrays.cpp sees NumPy's headers (and so its table of C-API functions); the rest of the
// binding works with the plain descriptions below.
#pragma once

#include "references.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace binding {

// Imports NumPy's C API and makes the type of the objects that own output blocks; -1 with an
// exception set when either fails.
int prepare_arrays();

// The element types an array argument may have, each in native byte order.
enum class ElementType { float32, float64, uint64 };

// The element type of arrays whose elements become values of this type.
template <typename Element>
constexpr ElementType element_type_of() {
    if constexpr (std::is_same_v<Element, float>) {
        return ElementType::float32;
    } else if constexpr (std::is_same_v<Element, double>) {
        return ElementType::float64;
    } else {
        static_assert(std::is_same_v<Element, std::uint64_t>, "no array kind for this field type");
        return ElementType::uint64;
    }
}

// Where the elements of a one- or two-dimensional array argument lie; a one-dimensional array is
// one row.
struct ArrayElements {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::ptrdiff_t row_stride_bytes = 0;
    std::ptrdiff_t col_stride_bytes = 0;
    const char* data = nullptr;
    // One contiguous, aligned block, as a one-dimensional array argument must be; an empty array
    // always is.
    bool laid_out_in_place = true;

    std::size_t size() const { return rows * cols; }
};

// A NumPy array (or subclass) with exactly `ndim` dimensions whose element type is equivalent
// to `element` in native byte order; nothing is converted.
ArrayElements to_array(PyObject* object, int ndim, ElementType element);

// Calls each(k, value) for the elements of an array in logical row-major order, k counting from
// 0, whatever the memory layout: strided, transposed and unaligned arrays are read element by
// element.
template <typename Element, typename Each>
void for_each_element(const ArrayElements& array, Each&& each) {
    for (std::size_t r = 0; r < array.rows; ++r) {
        for (std::size_t c = 0; c < array.cols; ++c) {
            Element value;
            std::memcpy(&value,
                        array.data + static_cast<std::ptrdiff_t>(r) * array.row_stride_bytes +
                            static_cast<std::ptrdiff_t>(c) * array.col_stride_bytes,
                        sizeof(Element));
            each(r * array.cols + c, value);
        }
    }
}

struct FreeBlock {
    void operator()(float* values) const { std::free(values); }
};

// Memory of an output array, allocated with calloc.
using Block = std::unique_ptr<float[], FreeBlock>;

// Hands a block of 3 x stations x samples floats to NumPy without a copy; from then on the
// array's base object frees it.
PyObject* output_array(Block values, std::size_t stations, std::size_t samples);

// A new one-dimensional float64 array holding a copy of the values.
PyObject* float64_array(std::span<const double> values);

}  // namespace binding
