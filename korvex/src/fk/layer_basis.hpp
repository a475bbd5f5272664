// The layer stack at one frequency and the wave bases of each layer at one wavenumber.
//
// Notation (one layer): α, β the P and S velocities (complex with attenuation), ρ the density,
// μ = ρβ², λ = ρα² − 2μ; k the horizontal wavenumber (1/km); ω = ω_r − iσ the complex angular
// frequency (1/s, time dependence e^{iωt}); ν_α = √(k² − ω²/α²), ν_β = √(k² − ω²/β²) with
// Re ν ≥ 0, so that e^{−νz} decays or travels downward. The P-SV motion-stress vector is
// y = (U_r, U_z, T_r, T_z), the SH one (W, T_φ), for the horizontal harmonic Y = e^{i k·x}:
// u = U_r ∇₁Y/k + W ẑ×∇₁Y/k + U_z Y ẑ, and the tractions on horizontal planes alike.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "point_source.hpp"
#include "small_matrix.hpp"

namespace korvex::fk {

struct Medium {
    double thickness_km;
    cplx alpha_km_s;
    cplx beta_km_s;
    double density_g_cm3;
    cplx mu;      // ρβ² in g/cm³·km²/s² (1e10 dyn/cm²)
    cplx lambda;  // ρα² − 2μ
};

// The crust split at the sources' and the receiver's depths, so that each lies on the top of a
// sublayer: source i on sublayer `source_indices[i]` (≥ 1, below the surface), the receiver on
// `receiver_index` (0 at the free surface). Splitting a layer changes no result (to 2e-15).
struct Stack {
    std::vector<Medium> layers;
    std::vector<std::size_t> source_indices;
    std::size_t receiver_index;
};

// The media at angular frequency ω_r (real part). Velocities disperse with the constant-Q law
// about 1 Hz, c(ω) = c_1Hz·(1 + ln(ω/2π)/(πQ))·(1 + i/(2Q)); at ω_r = 0 (the zero-frequency bin of
// the damped transform) the media are elastic, so that the spectrum keeps the symmetry of a real
// record. `elastic` drops attenuation altogether,
// as the static solution needs.
Stack split_stack(const std::vector<Layer>& crust, const std::vector<double>& source_depths_km,
                  double receiver_depth_km, double omega_real, bool elastic);

// Waves in one layer: the columns of `e` are the motion-stress vectors of the down-going then the
// up-going waves at the layer's own reference depth (top for down-going, bottom for up-going);
// `down` carries down-going amplitudes from the top to the bottom, `up` up-going ones from the
// bottom to the top. Both hold only decaying factors, so no product of them can overflow.
template <std::size_t K>
struct WaveBasis {
    Matrix<2 * K, 2 * K> e;
    Matrix<K, K> down;
    Matrix<K, K> up;
};

// P-SV waves in each direction: the P wave y_P, and in place of the S wave y_S the combination
// w = (k·y_S ± ν_β·y_P)/k_β² (k_β = ω/β), formed analytically. As ω/k → 0 the P and S waves become
// parallel and a basis of the two loses about (kβ/ω)⁴ in precision (at k = 2/km, ω = 0.003/s the
// responses were 20 % wrong); w stays apart from y_P and tends to the static companion solution,
// at the price of a triangular `down`/`up` holding the divided difference of e^{−ν_α h} and
// e^{−ν_β h}. At ω = 0 the basis is the static one: e^{∓kz} and z·e^{∓kz} (a generalised
// eigenvector).
WaveBasis<2> psv_basis(const Medium& m, double k, cplx omega);
WaveBasis<1> sh_basis(const Medium& m, double k, cplx omega);

}  // namespace korvex::fk
