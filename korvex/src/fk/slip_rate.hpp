// The slip-rate function of a subfault: the regularised Yoffe function of Tinti, Fukuyama,
// Piatanesi & Cocco (2005), a Yoffe function of duration τ_R convolved with a triangle of
// half-duration τ_S, so that its slip rate rises smoothly and its singularity is removed.
//
// Notation: T the subfault's rise time (s), the whole duration of its slip, T = τ_R + 2τ_S;
// τ_S = T/10 (the time to the peak slip rate, T_acc ≈ 1.3·τ_S, is then 0.13·T);
// p = σ + iω the Laplace variable, for the kernel's complex frequency ω − iσ.
#pragma once

#include <complex>

namespace korvex::fk {

// τ_S as a share of the rise time.
inline constexpr double smoothing_share = 0.1;

// ∫ ṡ(t)·e^{−pt} dt for the slip rate ṡ of unit area and rise time `rise_time_s` (≥ 0; 0 gives
// a step in slip, of transform 1).
std::complex<double> slip_rate_transform(double rise_time_s, std::complex<double> p);

}  // namespace korvex::fk
