/*
 * Turns the crust into the sublayers one frequency needs and gives each sublayer's wave bases at
 * one wavenumber. split_stack cuts layers at the source and receiver depths and converts each
 * piece to complex moduli. psv_basis and sh_basis then give the motion-stress columns and the
 * decaying factors across a sublayer, which the response recursions chain together. psv_basis
 * switches to the static basis at ω = 0 and forms its small-ω/k quantities without cancellation.
 */
#include "layer_basis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvex::fk {

namespace {

// Interfaces closer than this (km) are one: a source given on a layer boundary lies on it.
constexpr double same_depth_km = 1e-9;

// Example: Q = 100 at 10 Hz gives ln 10/(100π) ≈ 0.0073, so the velocity becomes about 1.0073·c·(1
// + 0.005i).
cplx attenuated_velocity(double velocity_km_s, double q, double omega_real, bool elastic) {
    // The zero-frequency bin must stay real for the record to be real: no loss there.
    if (elastic || omega_real == 0.0) return velocity_km_s;
    const double dispersion =
        std::log(omega_real / (2.0 * std::numbers::pi)) / (std::numbers::pi * q);
    return velocity_km_s * (1.0 + dispersion) * cplx(1.0, 0.5 / q);
}

Medium medium(const Layer& layer, double thickness_km, double omega_real, bool elastic) {
    Medium m{};
    m.thickness_km = thickness_km;
    m.alpha_km_s = attenuated_velocity(layer.vp_km_s, layer.qp, omega_real, elastic);
    m.beta_km_s = attenuated_velocity(layer.vs_km_s, layer.qs, omega_real, elastic);
    m.density_g_cm3 = layer.density_g_cm3;
    // Complex whenever the velocities are, so μ and λ carry the attenuation into every basis.
    m.mu = layer.density_g_cm3 * m.beta_km_s * m.beta_km_s;
    m.lambda = layer.density_g_cm3 * m.alpha_km_s * m.alpha_km_s - 2.0 * m.mu;
    return m;
}

// e^z − 1 without the loss of digits of the difference at small |z|.
cplx expm1(cplx z) {
    if (std::abs(z) > 0.5) return std::exp(z) - 1.0;
    cplx term = z, sum = z;
    for (int n = 2; n < 20 && std::abs(term) > 1e-17 * std::abs(sum); ++n) {
        term *= z / static_cast<double>(n);
        sum += term;
    }
    return sum;
}

cplx vertical_wavenumber(double k, cplx omega, cplx velocity) {
    const cplx slowness_k = omega / velocity;
    // std::sqrt takes the principal root, whose real part is never negative, matching the Re ν ≥ 0
    // convention.
    return std::sqrt(k * k - slowness_k * slowness_k);
}

Matrix<2, 2> diagonal(cplx a, cplx b) {
    Matrix<2, 2> m;
    m(0, 0) = a;
    m(1, 1) = b;
    return m;
}

void set_column(Matrix<4, 4>& e, std::size_t column, cplx a, cplx b, cplx c, cplx d) {
    e(0, column) = a;
    e(1, column) = b;
    e(2, column) = c;
    e(3, column) = d;
}

// The static basis: e^{−kζ}·v₁ and e^{−kζ}·(v₂ + kζ·v₁) downward (ζ below the top), the mirror
// upward; (A ± k)v₂ = k·v₁ for the system matrix A at ω = 0.
WaveBasis<2> static_psv_basis(const Medium& m, double k) {
    const cplx mu = m.mu, lambda = m.lambda;
    const cplx ratio = (lambda + 3.0 * mu) / (lambda + mu);
    const cplx shear = 2.0 * mu * mu * k / (lambda + mu);
    const cplx normal = 2.0 * mu * k * (lambda + 2.0 * mu) / (lambda + mu);
    WaveBasis<2> b;
    // Columns 0 and 1 go down, 2 and 3 up. `down` and `up` are upper triangular because the second
    // solution carries kζ·e^{−kζ}, which picks up k·h·e^{−kh} from the first across a sublayer of
    // thickness h.
    set_column(b.e, 0, 1.0, -1.0, -2.0 * mu * k, 2.0 * mu * k);
    set_column(b.e, 1, 0.0, -ratio, -shear, normal);
    set_column(b.e, 2, 1.0, 1.0, 2.0 * mu * k, 2.0 * mu * k);
    set_column(b.e, 3, 0.0, -ratio, -shear, -normal);
    if (!std::isfinite(m.thickness_km)) return b;
    const double decay = std::exp(-k * m.thickness_km);
    const double growth = k * m.thickness_km * decay;
    b.down = diagonal(decay, decay);
    b.down(0, 1) = growth;
    b.up = diagonal(decay, decay);
    b.up(0, 1) = -growth;
    return b;
}

}  // namespace

Stack split_stack(const std::vector<Layer>& crust, const std::vector<double>& source_depths_km,
                  double receiver_depth_km, double omega_real, bool elastic) {
    // Example: a first layer 5 km thick, with sources at 2 and 5 km and the receiver at 0, becomes
    // sublayers 0–2 and 2–5. The cuts at 0 and 5 lie on boundaries and make none, and the source
    // at 5 km sits on the top of the next layer.
    std::vector<double> cuts = source_depths_km;
    cuts.push_back(receiver_depth_km);
    Stack stack{};
    stack.source_indices.assign(source_depths_km.size(), 0);
    double top_km = 0.0;
    for (std::size_t i = 0; i < crust.size(); ++i) {
        const bool half_space = i + 1 == crust.size();
        // The last layer is the half-space, so its last piece has infinite thickness.
        const double bottom_km = half_space ? INFINITY : top_km + crust[i].thickness_km;
        double piece_top_km = top_km;
        std::vector<double> inside;
        for (double cut : cuts)
            if (cut > top_km + same_depth_km && cut < bottom_km - same_depth_km)
                inside.push_back(cut);
        std::sort(inside.begin(), inside.end());
        // Equal cuts, such as two sources at one depth, make a single boundary, and those sources
        // then share a sublayer.
        inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
        inside.push_back(bottom_km);
        for (double piece_bottom_km : inside) {
            stack.layers.push_back(
                medium(crust[i], piece_bottom_km - piece_top_km, omega_real, elastic));
            piece_top_km = piece_bottom_km;
        }
        top_km = bottom_km;
    }
    double depth_km = 0.0;
    // Walks the sublayer tops and records the sublayer whose top lies within 1e-9 km of each
    // source and of the receiver.
    for (std::size_t j = 0; j < stack.layers.size(); ++j) {
        for (std::size_t i = 0; i < source_depths_km.size(); ++i)
            if (std::abs(depth_km - source_depths_km[i]) <= same_depth_km)
                stack.source_indices[i] = j;
        if (std::abs(depth_km - receiver_depth_km) <= same_depth_km) stack.receiver_index = j;
        depth_km += stack.layers[j].thickness_km;
    }
    return stack;
}

WaveBasis<2> psv_basis(const Medium& m, double k, cplx omega) {
    if (omega == 0.0) return static_psv_basis(m, k);
    const cplx ka = omega / m.alpha_km_s, kb = omega / m.beta_km_s;
    const cplx nu_a = std::sqrt(k * k - ka * ka), nu_b = std::sqrt(k * k - kb * kb);
    // ν_α − ν_β and k² − ν_αν_β without cancellation: both vanish as ω/k → 0.
    const cplx nu_gap = (kb * kb - ka * ka) / (nu_a + nu_b);
    const cplx d = (k * k * (ka * ka + kb * kb) - ka * ka * kb * kb) / (k * k + nu_a * nu_b);
    const cplx mu = m.mu;
    const cplx bend = mu * (2.0 * k * k - kb * kb);
    const cplx d_ratio = d / (kb * kb);
    WaveBasis<2> b;
    set_column(b.e, 0, k, -nu_a, -2.0 * mu * k * nu_a, bend);
    set_column(b.e, 1, 0.0, d_ratio, mu * k * (2.0 * d_ratio - 1.0), -mu * nu_b);
    set_column(b.e, 2, k, nu_a, 2.0 * mu * k * nu_a, bend);
    set_column(b.e, 3, 0.0, d_ratio, mu * k * (2.0 * d_ratio - 1.0), mu * nu_b);
    if (!std::isfinite(m.thickness_km)) return b;
    const double h = m.thickness_km;
    const cplx decay_a = std::exp(-nu_a * h), decay_b = std::exp(-nu_b * h);
    // e^{−ν_α h} − e^{−ν_β h}, factored about the slower decay so that nothing overflows.
    const cplx gap =
        nu_a.real() >= nu_b.real() ? decay_b * expm1(-nu_gap * h) : -decay_a * expm1(nu_gap * h);
    // The corner of the triangular factor is ν_β/k_β² times that difference; `up` takes it with
    // the opposite sign.
    const cplx mixing = nu_b * gap / (kb * kb);
    b.down = diagonal(decay_a, decay_b);
    b.down(0, 1) = mixing;
    b.up = diagonal(decay_a, decay_b);
    b.up(0, 1) = -mixing;
    return b;
}

WaveBasis<1> sh_basis(const Medium& m, double k, cplx omega) {
    // At ω = 0, ν_β = k; the columns are (1, −μν_β) for the down-going wave and (1, μν_β) for the
    // up-going one.
    const cplx nu_b = omega == 0.0 ? cplx(k) : vertical_wavenumber(k, omega, m.beta_km_s);
    WaveBasis<1> b;
    b.e(0, 0) = 1.0;
    b.e(0, 1) = 1.0;
    b.e(1, 0) = -m.mu * nu_b;
    b.e(1, 1) = m.mu * nu_b;
    if (std::isfinite(m.thickness_km)) {
        b.down(0, 0) = std::exp(-nu_b * m.thickness_km);
        b.up = b.down;
    }
    return b;
}

}  // namespace korvex::fk
