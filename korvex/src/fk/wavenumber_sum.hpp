// Wavenumber integrals of the unit responses against Bessel functions: the Green's functions of
// a point source at one frequency, for every station distance at once.
//
// For the harmonic expansion u = (1/2π) ∫ k dk (…) (Bouchon 1981's discrete sum with weight Δk, or
// a quadrature rule for the static solution), each station needs thirteen integrals; the
// mechanism enters only afterwards (moment_tensor.hpp), so the same integrals serve any source.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include "layer_basis.hpp"

namespace korvex::fk {

struct WavenumberGrid {
    std::vector<double> k_per_km;
    std::vector<double> weight_per_km;
};

// k = Δk, 2Δk, … up to k_max, weight Δk (13/12·Δk for the first): the sum for the source and
// rings of image sources 2π/Δk apart.
WavenumberGrid discrete_grid(double step_per_km, double max_per_km);
// The static integrand decays as e^{−k·|z_s − z_r|} with no propagating part: its quadrature
// runs to k·|z_s − z_r| = 40, where it has fallen to e^{−40}.
inline constexpr double static_decay = 40.0;
// Gauss–Legendre rule, eight nodes per panel, panels at most `panel_per_km` wide.
WavenumberGrid quadrature_grid(double panel_per_km, double max_per_km);

// J₀…J₃(k·r) for every wavenumber (outer) and distance (inner).
struct BesselTable {
    std::size_t n_distance;
    std::vector<std::array<double, 4>> values;
};

BesselTable bessel_table(const WavenumberGrid& grid, const std::vector<double>& distances_km);

// The integrals, each ∫ w·k·(response)·(Bessel combination)/(2π):
// z1 J₁Z₁, z2 J₀Z₂, z3 kJ₀Z₃, z4 kJ₂Z₃, r1 R₁(J₀−J₂), r2 R₂J₁, r3 kR₃(3J₁−J₃), r4 kR₃(J₁+J₃),
// h1 H₁(J₀+J₂), h2 kH₂(J₁+J₃), p1 R₁(J₀+J₂), q1 H₁(J₀−J₂), q2 kH₂(J₁−J₃),
// with R, Z, H the radial, vertical and transverse unit responses of layered_response.hpp.
enum GreenTerm { z1, z2, z3, z4, r1, r2, r3, r4, h1, h2, p1, q1, q2, green_terms };
using GreenSums = std::array<cplx, green_terms>;

// [source][distance]; source i sums the grid's wavenumbers up to its own k_max_per_km[i].
std::vector<GreenSums> green_sums(const Stack& stack, const WavenumberGrid& grid,
                                  const BesselTable& bessel, cplx omega,
                                  const std::vector<double>& k_max_per_km);

}  // namespace korvex::fk
