#include "slip_rate.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace korvex::fk {

namespace {

using cplx = std::complex<double>;

// Nodes and weights of the 8-point Gauss–Legendre rule on [−1, 1] (positive half).
constexpr std::array<double, 4> legendre_nodes{0.1834346424956498, 0.5255324099163290,
                                               0.7966664774136267, 0.9602898564975363};
constexpr std::array<double, 4> legendre_weights{0.3626837833783620, 0.3137066458778873,
                                                 0.2223810344533745, 0.1012285362903763};
// Radians of e^{−pτ sin²θ} per Gauss panel: eight nodes integrate a few radians of oscillation
// to rounding.
constexpr double radians_per_panel = 2.0;

// The Yoffe function Y(t) = 2/(πτ)·√((τ − t)/t) on [0, τ]; with t = τ·sin²θ its transform is
// (4/π)∫₀^{π/2} cos²θ·e^{−pτ sin²θ} dθ, a smooth integrand.
cplx yoffe_transform(double tau_s, cplx p) {
    const double half_pi = 0.5 * std::numbers::pi;
    const auto panels = 1 + static_cast<int>(std::ceil(std::abs(p) * tau_s / radians_per_panel));
    const double width = half_pi / panels;
    cplx sum{};
    for (int panel = 0; panel < panels; ++panel) {
        const double middle = (panel + 0.5) * width;
        for (std::size_t i = 0; i < legendre_nodes.size(); ++i)
            for (double side : {-1.0, 1.0}) {
                const double theta = middle + side * 0.5 * width * legendre_nodes[i];
                const double c = std::cos(theta), s = std::sin(theta);
                sum += 0.5 * width * legendre_weights[i] * c * c * std::exp(-p * tau_s * s * s);
            }
    }
    return 4.0 / std::numbers::pi * sum;
}

// A triangle of unit area lasting 2τ: ((1 − e^{−pτ})/(pτ))².
cplx triangle_transform(double tau_s, cplx p) {
    const cplx x = p * tau_s;
    // Below this |x| the quotient loses digits; its series 1 − x + 7x²/12 is exact to rounding.
    if (std::abs(x) < 1e-4) return 1.0 - x + 7.0 / 12.0 * x * x;
    const cplx box = (1.0 - std::exp(-x)) / x;
    return box * box;
}

}  // namespace

cplx slip_rate_transform(double rise_time_s, cplx p) {
    if (rise_time_s == 0.0) return 1.0;
    const double tau_s = smoothing_share * rise_time_s;
    const double tau_r = rise_time_s - 2.0 * tau_s;
    return yoffe_transform(tau_r, p) * triangle_transform(tau_s, p);
}

}  // namespace korvex::fk
