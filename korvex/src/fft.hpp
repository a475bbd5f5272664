// Discrete Fourier transforms of the spectral synthesis, the rule that picks their lengths, and
// the baseline correction applied to a noise series before it is windowed and transformed.
//
// Notation: x_j (j = 0 ... N-1) is a series, X_k its transform, N the transform length.
//   forward  X_k = sum_j x_j exp(-2 pi i jk / N)
//   inverse  x_j = sum_k X_k exp(+2 pi i jk / N)
// Neither direction scales: a forward and an inverse transform in a row multiply by N.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <vector>

namespace korvex::fft {

// The smallest m 2^k >= at_least with m in {1, 3, 5, 7} and k >= 1: always even and at least 2.
// Throws std::overflow_error when at_least exceeds 2^63, where no such length fits a size.
std::size_t good_length(std::size_t at_least);

// Transforms data in place, unscaled. Throws std::runtime_error for an odd length. Plans are
// prepared once per thread, length and direction, and kept until the thread ends.
//
// The engine picks different code, with different rounding, for data at different alignments.
// Every transform therefore runs on data aligned to kAlignment: data lying elsewhere is copied
// through an aligned scratch array, so a result never depends on where its data lies.
void transform(std::span<std::complex<float>> data, bool forward);

inline constexpr std::size_t kAlignment = 64;

// Allocates on kAlignment boundaries, so that transforms of the data need no copy.
template <typename T>
struct AlignedAllocator {
    using value_type = T;

    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kAlignment}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{kAlignment}); }

    template <typename U>
    bool operator==(const AlignedAllocator<U>&) const {
        return true;
    }
};

using ComplexBuffer = std::vector<std::complex<float>, AlignedAllocator<std::complex<float>>>;

// A row length, at least `length`, that keeps consecutive rows of complex values aligned.
constexpr std::size_t aligned_stride(std::size_t length) {
    constexpr std::size_t per_line = kAlignment / sizeof(std::complex<float>);
    return (length + per_line - 1) / per_line * per_line;
}

inline void forward(std::span<std::complex<float>> data) { transform(data, true); }
inline void inverse(std::span<std::complex<float>> data) { transform(data, false); }

// The forward transform of a real series of even length n, as its bins 0 ... n/2: the other
// bins are their conjugates (X_(n-k) = conj X_k). Plans and alignment as for transform. Throws
// std::runtime_error for an odd or zero length, or when bins does not hold n/2 + 1 values.
void forward_real(std::span<const float> series, std::span<std::complex<float>> bins);

// The inverse transform, unscaled, of the spectrum of a real series of even length
// n = 2(bins.size() - 1) given by its bins 0 ... n/2, the others being their conjugates; the
// imaginary parts of bins 0 and n/2, which the spectrum of a real series does not have, are
// ignored. bins is overwritten. The n samples lie in scratch memory of the calling thread, valid
// until its next inverse_real. Throws std::runtime_error for fewer than 2 bins.
std::span<const float> inverse_real(std::span<std::complex<float>> bins);

// A row length, at least `length`, that keeps consecutive rows of 32-bit floats aligned.
constexpr std::size_t aligned_real_stride(std::size_t length) {
    constexpr std::size_t per_line = kAlignment / sizeof(float);
    return (length + per_line - 1) / per_line * per_line;
}

using RealBuffer = std::vector<float, AlignedAllocator<float>>;

// The linear trend c1 + c2 t (t = j dt) that, added to every sample of an acceleration series
// from index 2 on, brings the velocity and displacement integrated from it (trapezoid and its
// integral, zero initial values) to zero at the last sample; dt is the sample interval in
// seconds. All arithmetic is in 32-bit floats in a fixed order.
struct QuadraticTrend {
    float dt = 0;
    float c1 = 0;
    float c2 = 0;
};

// The trends of up to 16 series of any lengths held as rows of one buffer, row r starting
// r * stride floats in and holding lengths[r] samples: trends[r] is the trend that
// remove_quadratic_trend removes from row r alone, to the bit (none below 2 samples). All rows
// advance together in one pass, which reads each of them up to the longest length rounded up to 16
// samples: the buffer must hold lengths.size() whole strides. The lanes are 16 wide where the
// processor has wide vectors, else 4 (TrendLanes::Four asks for 4 anywhere; the results are the
// same). Throws std::invalid_argument for more than 16 rows, trends not one per row, a stride that
// is not a multiple of 16 or a row longer than the stride.
enum class TrendLanes : std::uint8_t { Widest, Four };
void quadratic_trends_of_rows(float dt, const float* first_row, std::size_t stride,
                              std::span<const std::size_t> lengths,
                              std::span<QuadraticTrend> trends,
                              TrendLanes lanes = TrendLanes::Widest);

// Calls visit(j, value) for j = 0 ... n-1 in order with sample j of the series freed of its
// trend: the sample itself for j < 2, (a_j + c1) + (j c2) dt after. Lets a caller fold the
// removal into a pass of its own over the series.
template <typename Visit>
void for_each_detrended(const QuadraticTrend& trend, std::span<const float> series, Visit&& visit) {
    const std::size_t n = series.size();
    const float dt = trend.dt;
    for (std::size_t j = 0; j < n && j < 2; ++j) visit(j, series[j]);
    // A 32-bit index converts to the same float as the 64-bit one, and in vector registers.
    if (n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        const auto count = static_cast<std::int32_t>(n);
        for (std::int32_t j = 2; j < count; ++j) {
            visit(static_cast<std::size_t>(j), (series[static_cast<std::size_t>(j)] + trend.c1) +
                                                   (static_cast<float>(j) * trend.c2) * dt);
        }
    } else {
        for (std::size_t j = 2; j < n; ++j)
            visit(j, (series[j] + trend.c1) + (static_cast<float>(j) * trend.c2) * dt);
    }
}

// Adds its trend to every sample of the series from index 2 on. Fewer than 2 samples are left
// unchanged.
void remove_quadratic_trend(float dt, std::span<float> acceleration);

}  // namespace korvex::fft
