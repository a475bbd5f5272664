// Peak responses of 5 %-damped (or any damping) linear oscillators to blocks of acceleration
// records, per component and, for the horizontal pair, per rotation angle.
//
// Notation: a_n the acceleration of a record at sample n; u_n the relative displacement of an
// oscillator at rest at the first sample; one period's exact step for acceleration linear between
// samples, written as the recursive filter
//     u_n = b0·a_n + z0,  z0 ← (z1 + b1·a_n) − a1·u_n,  z1 ← b2·a_n − a2·u_n,
// (direct form II transposed, denominator 1 + a1·z⁻¹ + a2·z⁻²) started from
// z0 = −a_0·start0, z1 = −a_0·start1. The caller derives the coefficients; this code only runs
// them, in that order of operations. For a horizontal pair (u1, u2), u_θ = u1·cos θ + u2·sin θ at
// the angles θ = 0°, 1°, …, 179°, whose cosines and sines the caller gives too.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace korvex::measures {

struct OscillatorFilter {
    double b0, b1, b2;  // numerator
    double a1, a2;      // denominator after its leading 1
    double start0, start1;
};

inline constexpr std::size_t rotation_angles = 180;

// cos θ and sin θ of the angles θ = k degrees, k = 0 … 179.
struct Rotation {
    std::array<double, rotation_angles> cos;
    std::array<double, rotation_angles> sin;
};

// A block of records (component, station, sample): each station's samples contiguous, the
// strides of the other two axes in elements.
template <class Sample>
struct RecordBlock {
    const Sample* data;
    std::size_t components;
    std::size_t stations;
    std::size_t samples;
    std::ptrdiff_t component_stride;
    std::ptrdiff_t station_stride;
};

// Peak |u| per (component, station, period); with a rotation, the peak |u_θ| of the first two
// components per (station, period, angle). A record holding NaN has NaN peaks.
struct BlockPeaks {
    std::vector<double> peak;
    std::vector<double> rotated;
};

void filter_displacement(std::span<const double> acc, const OscillatorFilter& filter,
                         std::span<double> u);

// Peak over the samples of |u1·cos θ + u2·sin θ| at every angle of `rotation` into `peaks`
// (rotation_angles values): exactly the largest of every sample rotated to every angle.
void rotated_peaks(std::span<const double> u1, std::span<const double> u2, const Rotation& rotation,
                   std::span<double> peaks);

template <class Sample>
BlockPeaks oscillator_peaks(const RecordBlock<Sample>& block,
                            std::span<const OscillatorFilter> filters, const Rotation* rotation);

// Peak |a_θ| of the first two components of each station, (station, angle).
template <class Sample>
std::vector<double> record_rotated_peaks(const RecordBlock<Sample>& block,
                                         const Rotation& rotation);

}  // namespace korvex::measures
