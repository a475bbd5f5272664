#include "bessel.hpp"

#include <cmath>

namespace korvex::fk {

namespace {

// Below this argument the upward recurrence loses digits to cancellation (it is unstable for
// x < n); the library evaluates J₂ and J₃ directly there.
constexpr double recurrence_from = 4.0;

}  // namespace

std::array<double, 4> bessel_j0_to_j3(double x) {
    const double j0 = std::cyl_bessel_j(0.0, x);
    const double j1 = std::cyl_bessel_j(1.0, x);
    if (x < recurrence_from) return {j0, j1, std::cyl_bessel_j(2.0, x), std::cyl_bessel_j(3.0, x)};
    const double j2 = 2.0 / x * j1 - j0;
    const double j3 = 4.0 / x * j2 - j1;
    return {j0, j1, j2, j3};
}

}  // namespace korvex::fk
