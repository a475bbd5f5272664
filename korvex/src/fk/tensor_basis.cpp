/*
 * Rearranges a GreenTable into a TensorBasis. For each depth and distance it turns the thirteen
 * wavenumber sums of every frequency, and the static sums, into the ten per-component functions of
 * tensor_basis.hpp by dividing out that depth's complex μ and λ. The table holds its sums as
 * [depth][frequency][distance], while the basis is [depth][distance][frequency][term], so the
 * inner copy transposes frequency and distance. basis_weights supplies the ten real factors that a
 * caller multiplies term by term with one run of ten values.
 */
#include "tensor_basis.hpp"

namespace korvex::fk {

namespace {

// station_displacement (moment_tensor.cpp) regrouped by tensor component: with γ = λ + 2μ,
// radial = M_rz(r1 + h1)/2μ + M_zz(−r2/γ + λ(r3 + r4)/4γ) − M_rr(r3 + h2)/4 + M_φφ(h2 − r4)/4,
// transverse = M_φz(p1 + q1)/2μ − M_rφ(r4 + q2)/2,
// down = M_rz·z1/μ + M_zz(z2 − λ·z3)/γ + M_rr(z3 − z4)/2 + M_φφ(z3 + z4)/2.
std::array<cplx, basis_terms> regroup(const GreenSums& s, cplx mu, cplx lambda) {
    // γ is the P-wave modulus λ + 2μ. The moduli are complex values per frequency node, so every
    // division below is complex.
    const cplx gamma = lambda + 2.0 * mu;
    return {(s[r1] + s[h1]) / (2.0 * mu),
            -s[r2] / gamma + 0.25 * lambda * (s[r3] + s[r4]) / gamma,
            -0.25 * (s[r3] + s[h2]),
            0.25 * (s[h2] - s[r4]),
            (s[p1] + s[q1]) / (2.0 * mu),
            -0.5 * (s[r4] + s[q2]),
            s[z1] / mu,
            (s[z2] - lambda * s[z3]) / gamma,
            0.5 * (s[z3] - s[z4]),
            0.5 * (s[z3] + s[z4])};
}

}  // namespace

TensorBasis tensor_basis(const GreenTable& t) {
    const std::size_t nz = t.request.depths_km.size(), nr = t.request.distances_km.size();
    const std::size_t nf = t.n_frequency;
    TensorBasis b{nz, nr, nf, std::vector<cplx>(nz * nr * nf * basis_terms),
                  std::vector<cplx>(nz * nr * basis_terms)};
    for (std::size_t depth = 0; depth < nz; ++depth)
        for (std::size_t d = 0; d < nr; ++d) {
            const auto statics =
                regroup(t.static_sums[depth * nr + d], t.static_mu[depth], t.static_lambda[depth]);
            std::copy(
                statics.begin(), statics.end(),
                b.statics.begin() + static_cast<std::ptrdiff_t>((depth * nr + d) * basis_terms));
            for (std::size_t n = 0; n < nf; ++n) {
                // The table's moduli are stored per depth and frequency, with node = depth·nf + n,
                // and its sums are stored per node and distance.
                const std::size_t node = depth * nf + n;
                const auto terms = regroup(t.sums[node * nr + d], t.mu[node], t.lambda[node]);
                std::copy(terms.begin(), terms.end(),
                          b.values.begin() + static_cast<std::ptrdiff_t>(
                                                 ((depth * nr + d) * nf + n) * basis_terms));
            }
        }
    return b;
}

// M_rz, M_zz, M_rr and M_φφ weight both the radial and the down terms, so each appears twice.
std::array<double, basis_terms> basis_weights(const StationTensor& m) {
    return {m.rz, m.zz, m.rr, m.pp, m.pz, m.rp, m.rz, m.zz, m.rr, m.pp};
}

}  // namespace korvex::fk
