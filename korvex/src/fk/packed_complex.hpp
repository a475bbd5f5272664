// A complex number as one register of two doubles, real and imaginary part: the compiler's
// vector extension, so that sums of complex values run as packed arithmetic on every target. Each
// lane computes what std::complex<double> does for finite values, so the results are the same to
// the bit.
#pragma once

#include <cstring>

#include "point_source.hpp"

namespace korvex::fk {

using Pair = double __attribute__((vector_size(2 * sizeof(double))));

inline Pair packed(const cplx& value) {
    Pair pair;
    std::memcpy(&pair, &value, sizeof pair);
    return pair;
}

// sum += scale · value, the real and imaginary parts at once.
inline void add_scaled(cplx& sum, double scale, const cplx& value) {
    const Pair total = packed(sum) + scale * packed(value);
    sum = cplx(total[0], total[1]);
}

}  // namespace korvex::fk
