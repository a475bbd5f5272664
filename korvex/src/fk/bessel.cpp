#include "bessel.hpp"

#include <cmath>
#include <numbers>

namespace korvex::fk {

namespace {

// Below this argument the upward recurrence loses digits to cancellation (it is unstable for
// x < n); the C library evaluates J₂ and J₃ directly there.
constexpr double recurrence_from = 4.0;
// From this argument on, J₀ and J₁ come from their asymptotic (Hankel) expansion, whose terms
// fall below 1e-16 within 16 terms there (Abramowitz & Stegun 9.2.5–9.2.10).
constexpr double asymptotic_from = 25.0;

// P_n and Q_n of the expansion J_n(x) = √(2/πx)·(P cos χ − Q sin χ), χ = x − (n/2 + 1/4)π.
void hankel_pq(double n, double x, double& p, double& q) {
    const double mu = 4.0 * n * n;
    double term = 1.0;
    p = 1.0;
    q = 0.0;
    for (int k = 1; k < 40; ++k) {
        term *= (mu - (2.0 * k - 1.0) * (2.0 * k - 1.0)) / (8.0 * k * x);
        const double sign = (k / 2) % 2 == 0 ? 1.0 : -1.0;
        if (k % 2 == 0) {
            p += sign * term;
        } else {
            q += sign * term;
        }
        if (std::abs(term) < 1e-17) break;
    }
}

}  // namespace

std::array<double, 4> bessel_j0_to_j3(double x) {
    double j0, j1;
    if (x < asymptotic_from) {
        // The C library's j0, j1 and jn: std::cyl_bessel_j's series calls lgamma, which writes
        // the global signgam, a data race when tables are computed on several threads.
        j0 = ::j0(x);
        j1 = ::j1(x);
        if (x < recurrence_from) return {j0, j1, ::jn(2, x), ::jn(3, x)};
    } else {
        const double s = std::sin(x), c = std::cos(x);
        const double amplitude = std::sqrt(2.0 / (std::numbers::pi * x));
        // cos(x − π/4), sin(x − π/4), and for J₁ the same at x − 3π/4.
        const double h = std::numbers::sqrt2 / 2.0;
        const double c0 = h * (c + s), s0 = h * (s - c);
        const double c1 = h * (s - c), s1 = -h * (c + s);
        double p, q;
        hankel_pq(0.0, x, p, q);
        j0 = amplitude * (p * c0 - q * s0);
        hankel_pq(1.0, x, p, q);
        j1 = amplitude * (p * c1 - q * s1);
    }
    const double j2 = 2.0 / x * j1 - j0;
    const double j3 = 4.0 / x * j2 - j1;
    return {j0, j1, j2, j3};
}

}  // namespace korvex::fk
