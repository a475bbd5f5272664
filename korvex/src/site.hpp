// Quarter-wavelength site amplification: at each frequency the ground responds as if the
// impedance averaged over the depth a shear wave reaches in a quarter period replaced the
// impedance at the source.
//
// Notation: f is a frequency in Hz and tq = 1/(4f) the quarter period in s; for layer k, h_k its
// thickness (km), beta_k its shear velocity (km/s), rho_k its density (g/cm^3). t is the vertical
// shear travel time (s) from the top of layer 1 (the receiver) down, zq the depth (km) reached in
// tq, vbar = zq / tq the mean velocity and rhobar the time-averaged density over that depth. The
// amplification is sqrt(beta_src rho_src / (vbar rhobar)); factors hold its natural log. Tables,
// factors, gains and spectra are 32-bit.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include "state.hpp"

namespace korvex::site {

// Writes the log amplification at every frequency of table_log_frequency (natural logs of Hz)
// into factors, of the same length. source_layer is the layer holding the subfault; a source in
// layer 0, above the receiver, is taken to lie in layer 1. Mismatched lengths or a source layer
// beyond the model throw std::invalid_argument.
void site_amplification_factors(const state::VelocityModel& vmod, std::uint64_t source_layer,
                                std::span<const float> table_log_frequency,
                                std::span<float> factors);

// Interpolates the factors, linearly in log frequency, onto the bins 0 ... gain.size() - 1 of a
// spectrum whose bin frequencies have the natural logs log_frequency_hz (bins in increasing
// frequency), and writes the gains themselves, not their logs. Bin 0 and the last bin take the
// first and the last factor. Throws std::invalid_argument when gain or the factors are empty, the
// table and the factors differ in length, or log_frequency_hz misses one of the bins
// 1 ... gain.size() - 2.
void site_gain_curve(std::span<const float> log_frequency_hz,
                     std::span<const float> table_log_frequency, std::span<const float> factors,
                     std::span<float> gain);

// Scales the bins 0 ... n/2 of the n-point spectrum of a real series, given as those n/2 + 1
// bins (the others are their conjugates), by gain. A gain of another length throws
// std::runtime_error; fewer than 2 bins throw std::invalid_argument.
void apply_site_amplification(std::span<std::complex<float>> spectrum, std::span<const float> gain);

}  // namespace korvex::site
