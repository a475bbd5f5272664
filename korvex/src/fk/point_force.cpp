#include "point_force.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "damped_transform.hpp"
#include "layered_response.hpp"
#include "moment_tensor.hpp"
#include "wavenumber_sum.hpp"

namespace korvex::fk {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// dyn per unit of the kernel's force: a force over μ (1e10 dyn/cm²) and a length (1e5 cm per km)
// gives displacements in cm.
constexpr double kernel_force_dyn = 1e15;

// A force F (positive down) makes the jump [T_z] = −F (the equation of motion integrated across
// the source depth, F·δ(x) expanded as (1/2π) ∫ k dk J₀(kr)); with
// u = (1/2π) ∫ k dk (U_r ∇₁J₀/k + U_z J₀ ẑ) and ∇₁J₀(kr)/k = −J₁(kr) r̂, the radial and downward
// displacements per unit force are ∫ w·k·R·J₁/(2π) and −∫ w·k·Z·J₀/(2π).
struct RadialDown {
    cplx radial;
    cplx down;
};

std::vector<RadialDown> force_sums(const Stack& stack, const WavenumberGrid& grid,
                                   const BesselTable& bessel, cplx omega) {
    const std::size_t nr = bessel.n_distance;
    std::vector<RadialDown> sums(nr, RadialDown{});
    for (std::size_t i = 0; i < grid.k_per_km.size(); ++i) {
        const double k = grid.k_per_km[i];
        const ForceResponse u = vertical_force_response(stack, k, omega);
        const double wk = grid.weight_per_km[i] * k / two_pi;
        for (std::size_t d = 0; d < nr; ++d) {
            const auto& j = bessel.values[i * nr + d];
            sums[d].radial += wk * j[1] * u.radial;
            sums[d].down -= wk * j[0] * u.vertical;
        }
    }
    return sums;
}

std::vector<double> distances_of(const Geometry& g) {
    std::vector<double> distances;
    for (const Station& s : g.stations) distances.push_back(s.distance_km);
    return distances;
}

// East, north, up of each station for the motion per unit force `sums`, scaled by `force`.
std::vector<cplx> east_north_up_of(const Geometry& g, const std::vector<RadialDown>& sums,
                                   cplx force) {
    const std::size_t ns = g.stations.size();
    std::vector<cplx> out(3 * ns);
    for (std::size_t s = 0; s < ns; ++s) {
        const auto enu = east_north_up({force * sums[s].radial, 0.0, force * sums[s].down},
                                       g.stations[s].azimuth_deg);
        for (std::size_t c = 0; c < 3; ++c) out[c * ns + s] = enu[c];
    }
    return out;
}

// The final static displacement, by a Gauss rule as for the double couple; its panels resolve
// both the decay over 1/|z_s − z_r| and the Bessel period at the farthest distance.
std::vector<double> static_motion(const std::vector<Layer>& crust, const Geometry& g,
                                  double force) {
    const double dz = std::abs(g.source_depth_km - g.receiver_depth_km);
    const auto distances = distances_of(g);
    double farthest = 0.0;
    for (double d : distances) farthest = std::max(farthest, d);
    const double panel = std::min(0.5 / dz, farthest > 0.0 ? 1.0 / farthest : 0.5 / dz);
    const WavenumberGrid grid = quadrature_grid(panel, static_decay / dz);
    const Stack stack = split_stack(crust, {g.source_depth_km}, g.receiver_depth_km, 0.0, true);
    const auto sums = force_sums(stack, grid, bessel_table(grid, distances), 0.0);
    std::vector<double> out;
    for (const cplx& v : east_north_up_of(g, sums, force)) out.push_back(v.real());
    return out;
}

}  // namespace

std::vector<double> vertical_force_static(const std::vector<Layer>& crust, const Geometry& geometry,
                                          double force_dyn) {
    check_crust(crust);
    check_geometry(geometry);
    return static_motion(crust, geometry, force_dyn / kernel_force_dyn);
}

std::vector<double> vertical_force_displacement(const std::vector<Layer>& crust,
                                                const Geometry& geometry, double force_dyn,
                                                const RecordRequest& request,
                                                const Accuracy& accuracy) {
    check_crust(crust);
    check_geometry(geometry);
    const double force = force_dyn / kernel_force_dyn;
    const std::size_t nf = computed_frequencies(request, accuracy);
    const WavenumberGrid grid =
        discrete_grid(accuracy.wavenumber_step_per_km, accuracy.wavenumber_max_per_km);
    const BesselTable bessel = bessel_table(grid, distances_of(geometry));
    const std::size_t ns = geometry.stations.size();
    std::vector<cplx> spectra(3 * ns * nf);
    for (std::size_t n = 0; n < nf; ++n) {
        const double omega_real = two_pi * static_cast<double>(n) / accuracy.window_s;
        const cplx omega(omega_real, -accuracy.sigma_per_s);
        const Stack stack = split_stack(crust, {geometry.source_depth_km},
                                        geometry.receiver_depth_km, omega_real, false);
        const cplx step =
            band_taper(omega_real / two_pi, request.fmax_hz) / (cplx(0.0, 1.0) * omega);
        const auto enu = east_north_up_of(geometry, force_sums(stack, grid, bessel, omega), force);
        for (std::size_t c = 0; c < 3 * ns; ++c) spectra[c * nf + n] = enu[c] * step;
    }
    return damped_inverse(spectra, nf, static_motion(crust, geometry, force), accuracy,
                          request.dt_s, record_samples(request));
}

}  // namespace korvex::fk
