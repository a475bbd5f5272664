/*
 * Seeds and advances PCG32 and turns its outputs into deviates; each fill picks a wide-vector or
 * scalar routine at run time, and both match repeated single draws.
 */
#include "rng/pcg.hpp"

#include <array>

#include "rng/draw_source.hpp"
#include "rng/pcg_normals.hpp"
#include "rng/pcg_uniforms.hpp"
#include "wide_vectors.hpp"
#include "rng/shared.hpp"

namespace korvex::rng {

Pcg32 Pcg32::from_seed(std::uint64_t seed) {
    constexpr std::uint64_t seeding_addend = 0xA17654E46FBE17F3ULL;  // 11634580027462260723
    std::uint64_t s = seed;
    std::uint64_t words[4];
    for (auto& w : words) {
        // A throwaway generator with the PCG multiplier but its own addend; its four outputs
        // become the real state and increment.
        s = s * multiplier + seeding_addend;
        w = output(s);
    }
    const std::uint64_t start = words[0] | (words[1] << 32);
    const std::uint64_t increment = (words[2] | (words[3] << 32)) | 1u;
    return Pcg32{.state = (start + increment) * multiplier + increment, .increment = increment};
}

Pcg32::Jump Pcg32::jump(std::uint64_t steps) const {
    // Squaring: the step of 2^k steps composed with itself gives the step of 2^(k+1).
    Jump total{1, 0};
    Jump power{multiplier, increment};
    for (; steps > 0; steps >>= 1) {
        if (steps & 1)
            total = {total.multiplier * power.multiplier,
                     total.addend * power.multiplier + power.addend};
        // One step (a, c) composed with itself is (a^2, a c + c); for steps = 3, total goes from
        // (a, c) to (a^3, c (a^2 + a + 1)).
        power = {power.multiplier * power.multiplier, (power.multiplier + 1) * power.addend};
    }
    return total;
}

// One 32-bit output per uniform, whereas normal consumes 64-bit words of two outputs each.
float Pcg::uniform() { return unit_interval_from(generator.next()); }

float Pcg::normal() { return normal_from_words(*this); }

void Pcg::fill_uniform(std::span<float> out) {
    if (wide_vectors_available()) {
        fill_uniform_in_lanes(*this, out);
    } else {
        fill_uniform_in_four_chains(*this, out);
    }
}

void Pcg::fill_normal(std::span<float> out) {
    if (wide_vectors_available()) {
        fill_normal_in_lanes(*this, out);
    } else {
        fill_normal_one_by_one(*this, out);
    }
}

void Pcg::respawn(std::uint64_t seed) { *this = seeded(seed); }

}  // namespace korvex::rng
