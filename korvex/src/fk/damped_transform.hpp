// From spectra at complex frequencies to records: the inverse transform of the damped motion
// u(t)·e^{−σt}, the damping removed, and the wrapped static offset taken off.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "point_source.hpp"

namespace korvex::fk {

// The band's taper in frequency: flat to fmax/2, a half cosine bell to zero at fmax. Smooth, so
// that the band-limited record has no visible ringing before its first arrival.
double band_taper(double f_hz, double fmax_hz);

// The frequency bins f_n = n/window computed up to fmax: the others are zero after the taper.
std::size_t computed_frequencies(const RecordRequest& record, const Accuracy& accuracy);

// `spectra` holds n_trace rows of the first n_frequency bins f_n = n/window of
// U(2πf_n − iσ); the rest are zero. A step response does not end at zero, so its periodic copies
// wrap a constant static·e^{−σT}/(1 − e^{−σT}) into the window, which is removed with the
// trace's final static offset `statics`. Returns n_trace rows of n_sample samples.
std::vector<double> damped_inverse(const std::vector<std::complex<double>>& spectra,
                                   std::size_t n_frequency, const std::vector<double>& statics,
                                   const Accuracy& accuracy, double dt_s, std::size_t n_sample);

}  // namespace korvex::fk
