/*
 * Builds a double couple's moment tensor in the station's frame and turns the Green's sums into
 * displacement. station_tensor gives the north-east-down components from strike, dip, rake and
 * moment, then rotates the horizontal axes to the azimuth. station_displacement weights the sums
 * with these components and the source layer's moduli. east_north_up maps its radial, transverse,
 * down result to geographic axes.
 */
#include "moment_tensor.hpp"

#include <cmath>
#include <numbers>

namespace korvex::fk {

namespace {

constexpr double degree = std::numbers::pi / 180.0;
// dyn·cm per unit of the kernel's moment: μ in g/cm³·(km/s)² is 1e10 dyn/cm², a km² is 1e10 cm².
constexpr double kernel_moment_dyn_cm = 1e20;

}  // namespace

StationTensor station_tensor(const DoubleCouple& source, double azimuth_deg) {
    // Moment in kernel units: 1e25 dyn·cm gives m0 = 1e5.
    const double m0 = source.moment_dyn_cm / kernel_moment_dyn_cm;
    const double s = source.strike_deg * degree, d = source.dip_deg * degree;
    const double l = source.rake_deg * degree;
    const double sd = std::sin(d), cd = std::cos(d), s2d = std::sin(2.0 * d),
                 c2d = std::cos(2.0 * d);
    const double sl = std::sin(l), cl = std::cos(l);
    const double ss = std::sin(s), cs = std::cos(s), s2s = std::sin(2.0 * s),
                 c2s = std::cos(2.0 * s);
    // The tensor is traceless: xx + yy = −m0·s2d·sl·(sin²s + cos²s) = −zz.
    const double xx = -m0 * (sd * cl * s2s + s2d * sl * ss * ss);
    const double xy = m0 * (sd * cl * c2s + 0.5 * s2d * sl * s2s);
    const double xz = -m0 * (cd * cl * cs + c2d * sl * ss);
    const double yy = m0 * (sd * cl * s2s - s2d * sl * cs * cs);
    const double yz = -m0 * (cd * cl * ss - c2d * sl * cs);
    const double zz = m0 * s2d * sl;
    const double a = azimuth_deg * degree;
    const double ca = std::cos(a), sa = std::sin(a);
    // At azimuth 0 this leaves the tensor unchanged: rr = xx, pp = yy, rp = xy, rz = xz, pz = yz.
    return StationTensor{
        .rr = ca * ca * xx + 2.0 * ca * sa * xy + sa * sa * yy,
        .pp = sa * sa * xx - 2.0 * ca * sa * xy + ca * ca * yy,
        .rp = ca * sa * (yy - xx) + (ca * ca - sa * sa) * xy,
        .rz = ca * xz + sa * yz,
        .pz = -sa * xz + ca * yz,
        .zz = zz,
    };
}

std::array<cplx, 3> station_displacement(const GreenSums& s, const StationTensor& m, cplx mu,
                                         cplx lambda) {
    const cplx gamma = lambda + 2.0 * mu;
    // With γ = λ + 2μ, M_zz is divided into vertical_jump = M_zz/γ and coupled = λ·M_zz/γ, which
    // offsets the horizontal diagonal terms.
    const cplx radial_jump = m.rz / (2.0 * mu), transverse_jump = m.pz / (2.0 * mu);
    const cplx vertical_jump = m.zz / gamma;
    const cplx coupled = lambda * m.zz / gamma;
    const cplx down = 2.0 * radial_jump * s[z1] + vertical_jump * s[z2] +
                      (0.5 * (m.rr + m.pp) - coupled) * s[z3] - 0.5 * (m.rr - m.pp) * s[z4];
    const cplx radial = radial_jump * (s[r1] + s[h1]) - vertical_jump * s[r2] -
                        0.25 * m.rr * s[r3] - 0.25 * m.pp * s[r4] +
                        0.25 * coupled * (s[r3] + s[r4]) + 0.25 * (m.pp - m.rr) * s[h2];
    const cplx transverse = transverse_jump * (s[p1] + s[q1]) - 0.5 * m.rp * (s[r4] + s[q2]);
    return {radial, transverse, down};
}

std::array<cplx, 3> east_north_up(const std::array<cplx, 3>& rtz, double azimuth_deg) {
    const double a = azimuth_deg * degree;
    const double ca = std::cos(a), sa = std::sin(a);
    // At azimuth 90° east is the radial motion, north is minus the transverse, and up is minus
    // down.
    return {rtz[0] * sa + rtz[1] * ca, rtz[0] * ca - rtz[1] * sa, -rtz[2]};
}

}  // namespace korvex::fk
