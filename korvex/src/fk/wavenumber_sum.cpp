/*
 * Builds the wavenumber grids and Bessel tables and accumulates the thirteen Green's-function
 * integrals for one frequency. A grid is either the evenly spaced discrete sum or a panel-wise
 * Gauss–Legendre rule. bessel_table evaluates J₀…J₃ once per grid point and distance. green_sums
 * then calls layered_response once per wavenumber and reuses that response for every source and
 * distance through add_terms. The grid weight and the factor k/2π combine into one real scale per
 * wavenumber.
 */
#include "wavenumber_sum.hpp"

#include <cmath>
#include <numbers>

#include "bessel.hpp"
#include "layered_response.hpp"
#include "packed_complex.hpp"

namespace korvex::fk {

namespace {

// Nodes and weights of the 8-point Gauss–Legendre rule on [−1, 1].
constexpr std::array<double, 4> legendre_nodes{0.1834346424956498, 0.5255324099163290,
                                               0.7966664774136267, 0.9602898564975363};
constexpr std::array<double, 4> legendre_weights{0.3626837833783620, 0.3137066458778873,
                                                 0.2223810344533745, 0.1012285362903763};

// Adds one wavenumber's share to the thirteen sums. j holds J₀…J₃(kr) and wk is the weight times
// k/2π. The extra factor k on z3, z4, r3, r4, h2 and q2 matches the kJ terms of the header's list.
void add_terms(GreenSums& s, const UnitResponses& u, const std::array<double, 4>& j, double k,
               double wk) {
    const auto& r = u.radial;
    const auto& z = u.vertical;
    const auto& h = u.transverse;
    add_scaled(s[z1], wk * j[1], z[0]);
    add_scaled(s[z2], wk * j[0], z[1]);
    add_scaled(s[z3], wk * k * j[0], z[2]);
    add_scaled(s[z4], wk * k * j[2], z[2]);
    add_scaled(s[r1], wk * (j[0] - j[2]), r[0]);
    add_scaled(s[r2], wk * j[1], r[1]);
    add_scaled(s[r3], wk * k * (3.0 * j[1] - j[3]), r[2]);
    add_scaled(s[r4], wk * k * (j[1] + j[3]), r[2]);
    add_scaled(s[h1], wk * (j[0] + j[2]), h[0]);
    add_scaled(s[h2], wk * k * (j[1] + j[3]), h[1]);
    add_scaled(s[p1], wk * (j[0] + j[2]), r[0]);
    add_scaled(s[q1], wk * (j[0] - j[2]), h[0]);
    add_scaled(s[q2], wk * k * (j[1] - j[3]), h[1]);
}

}  // namespace

WavenumberGrid discrete_grid(double step_per_km, double max_per_km) {
    WavenumberGrid g;
    // n = ⌈k_max/Δk⌉, so the last wavenumber may pass k_max: Δk = 0.1 and k_max = 1.05 give n = 11
    // and a last k of 1.1. The grid starts at Δk rather than at 0, where the integrand vanishes.
    const auto n = static_cast<std::size_t>(std::ceil(max_per_km / step_per_km));
    g.k_per_km.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        g.k_per_km.push_back(static_cast<double>(i) * step_per_km);
        g.weight_per_km.push_back(step_per_km);
    }
    // The integrands k·F(k)·J_m(kr) vanish at k = 0 but their slope does not (m = 0), and the
    // plain sum then misses −Δk²·f′(0)/12 (Euler–Maclaurin). With f′(0) ≈ f(Δk)/Δk the first
    // weight takes it back: the error falls from O(Δk²) to O(Δk⁴) — in the whole-space check from
    // 0.5 % to below 0.1 % of the record.
    if (n > 0) g.weight_per_km[0] *= 13.0 / 12.0;
    return g;
}

WavenumberGrid quadrature_grid(double panel_per_km, double max_per_km) {
    WavenumberGrid g;
    // The panel width is evened out so the panels end exactly at k_max: k_max = 10 with panels at
    // most 3 wide gives 4 panels of 2.5 and 32 nodes. A k_max of 0 gives no panels and an empty
    // grid.
    const auto panels = static_cast<std::size_t>(std::ceil(max_per_km / panel_per_km));
    const double width = max_per_km / static_cast<double>(panels);
    for (std::size_t p = 0; p < panels; ++p) {
        const double middle = (static_cast<double>(p) + 0.5) * width;
        for (std::size_t i = 0; i < legendre_nodes.size(); ++i) {
            // The four tabulated nodes are the positive half of the symmetric rule. Each is used
            // on both sides of the panel's middle with the same weight.
            for (double side : {-1.0, 1.0}) {
                g.k_per_km.push_back(middle + side * 0.5 * width * legendre_nodes[i]);
                g.weight_per_km.push_back(0.5 * width * legendre_weights[i]);
            }
        }
    }
    return g;
}

BesselTable bessel_table(const WavenumberGrid& grid, const std::vector<double>& distances_km) {
    BesselTable t{distances_km.size(), {}};
    t.values.reserve(grid.k_per_km.size() * distances_km.size());
    for (double k : grid.k_per_km)
        for (double r : distances_km) t.values.push_back(bessel_j0_to_j3(k * r));
    return t;
}

std::vector<GreenSums> green_sums(const Stack& stack, const WavenumberGrid& grid,
                                  const BesselTable& bessel, cplx omega,
                                  const std::vector<double>& k_max_per_km) {
    const std::size_t n_source = stack.source_indices.size(), nr = bessel.n_distance;
    std::vector<GreenSums> sums(n_source * nr, GreenSums{});
    std::vector<bool> wanted(n_source);
    for (std::size_t i = 0; i < grid.k_per_km.size(); ++i) {
        const double k = grid.k_per_km[i];
        bool any = false;
        // A source takes part only while k ≤ its own k_max. The loop stops at the first wavenumber
        // that no source wants, and no later grid point is visited.
        for (std::size_t s = 0; s < n_source; ++s) any |= (wanted[s] = k <= k_max_per_km[s]);
        if (!any) break;
        const auto u = layered_response(stack, k, omega, wanted);
        // Folds the k dk/2π of the expansion into one real factor with the grid weight.
        const double wk = grid.weight_per_km[i] * k / (2.0 * std::numbers::pi);
        const auto* j = &bessel.values[i * nr];
        for (std::size_t s = 0; s < n_source; ++s)
            if (wanted[s])
                for (std::size_t d = 0; d < nr; ++d) add_terms(sums[s * nr + d], u[s], j[d], k, wk);
    }
    return sums;
}

}  // namespace korvex::fk
