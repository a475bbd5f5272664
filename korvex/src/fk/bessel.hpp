// Bessel functions J₀…J₃ of one argument, as the wavenumber sums need them.
#pragma once

#include <array>

namespace korvex::fk {

// J₀ and J₁ from the C library (thread-safe, unlike std::cyl_bessel_j) below x = 25 and from
// their asymptotic expansion at larger arguments (most of a wavenumber sum's: k·r reaches
// thousands); J₂ and J₃ by the upward recurrence J_{n+1}(x) = (2n/x)·J_n(x) − J_{n−1}(x), which
// is stable where x > n (the recurrence grows the wanted solution there), and from the C library
// below x = 4.
std::array<double, 4> bessel_j0_to_j3(double x);

}  // namespace korvex::fk
