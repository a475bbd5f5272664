// Standard-normal deviates by a 256-layer ziggurat in double precision.
//
// Notation. f(x) = exp(-x^2/2) is the normal density without its factor 1/sqrt(2 pi), so
// f(0) = 1 and the area under f on x >= 0 is sqrt(pi/2). That region is covered by N = 256 layers
// of equal area v, stacked from the bottom, each overhanging the curve by a thin wedge:
//   layer 0      the base strip 0 <= y <= f(r): the rectangle [0, r] x [0, f(r)] plus the tail
//                x > r; as a rectangle of height f(r) it would be x_0 = v / f(r) wide;
//   layer i >= 1 the rectangle [0, x_i] x [f(x_i), f(x_(i+1))],
// with r = x_1 > x_2 > ... > x_255 > x_256 = 0. r is the tail start for which the layers close:
// the top layer, [0, x_255] x [f(x_255), 1], has area v like all the others.
//
// A deviate takes a 64-bit word: its low 8 bits pick a layer i, its high 53 bits a signed
// abscissa x = u x_i with u uniform in [-1, 1). Most draws land inside |x| < x_(i+1), wholly under
// the curve, and are returned at once; the others fall in a wedge, decided by one more word, or
// (layer 0) in the tail, sampled by the exponential method.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace korvex::rng {

struct ZigguratTables {
    static constexpr int layer_count = 256;
    static constexpr double tail_start = 3.654152885361009;  // r

    double layer_area = 0;              // v
    std::array<double, 257> x{};        // x_0 ... x_256
    std::array<double, 257> density{};  // f(x_i), with f(x_256) = 1
};

// Computes the tables from r alone; see ziggurat.cpp.
ZigguratTables build_ziggurat_tables();

// Built once, on first use; immutable afterwards, so every thread may read it.
inline const ZigguratTables& ziggurat_tables() {
    static const ZigguratTables tables = build_ziggurat_tables();
    return tables;
}

namespace detail {

// The top 53 bits of a word as a multiple of 2^-53 in [0, 1).
inline double half_open_unit(std::uint64_t word) {
    return static_cast<double>(static_cast<std::int64_t>(word >> 11)) * 0x1p-53;
}

// The top 52 bits of a word, shifted by half a step: a multiple of 2^-53 in (0, 1), never 0, so
// its logarithm is finite.
inline double open_unit(std::uint64_t word) {
    return (static_cast<double>(static_cast<std::int64_t>(word >> 12)) + 0.5) * 0x1p-52;
}

}  // namespace detail

// A deviate of the normal distribution conditioned on x > r: r + a with a exponential of rate r,
// kept with probability exp(-a^2/2), which is the ratio of the two densities up to a constant.
template <typename NextWord>
double normal_tail(NextWord&& next_word) {
    const double r = ZigguratTables::tail_start;
    double a;
    double b;
    do {
        a = -std::log(detail::open_unit(next_word())) / r;
        b = -std::log(detail::open_unit(next_word()));
    } while (b + b < a * a);
    return r + a;
}

namespace detail {

// The draws that miss the fast path: the tail or wedge of the rejected first word, then whole
// fresh draws until one is accepted. Kept out of line so that the fast path inlines.
template <typename NextWord>
[[gnu::noinline]] double standard_normal_rest(NextWord& next_word, std::uint64_t word) {
    const ZigguratTables& t = ziggurat_tables();
    for (;;) {
        const std::size_t i = word & 0xFF;
        const double u = static_cast<double>(static_cast<std::int64_t>(word >> 11)) * 0x1p-52 - 1.0;
        const double x = u * t.x[i];
        if (std::fabs(x) < t.x[i + 1]) return x;
        if (i == 0) {
            const double tail = normal_tail(next_word);
            return u < 0.0 ? -tail : tail;
        }
        const double y =
            t.density[i] + half_open_unit(next_word()) * (t.density[i + 1] - t.density[i]);
        if (y < std::exp(-0.5 * x * x)) return x;
        word = next_word();
    }
}

}  // namespace detail

// The fast path of one deviate from its first word: true, with the deviate in x, when the word
// lands wholly under the curve; false when the tail or a wedge must decide
// (detail::standard_normal_rest with the same word).
inline bool standard_normal_at_once(const ZigguratTables& t, std::uint64_t word, double& x) {
    const std::size_t i = word & 0xFF;
    // The high 53 bits as a multiple of 2^-52 in [0, 2), then shifted to [-1, 1).
    const double u = static_cast<double>(static_cast<std::int64_t>(word >> 11)) * 0x1p-52 - 1.0;
    x = u * t.x[i];
    return std::fabs(x) < t.x[i + 1];
}

// One standard-normal deviate; next_word() yields the 64-bit words it consumes, as many as it
// needs.
template <typename NextWord>
double standard_normal(NextWord&& next_word) {
    const std::uint64_t word = next_word();
    double x;
    if (standard_normal_at_once(ziggurat_tables(), word, x)) return x;
    return detail::standard_normal_rest(next_word, word);
}

}  // namespace korvex::rng
