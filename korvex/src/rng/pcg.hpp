// The default draw source: a PCG32 generator (64-bit linear congruential state, XSH-RR output).
#pragma once

#include <cstdint>
#include <span>

namespace korvex::rng {

struct Pcg32 {
    static constexpr std::uint64_t multiplier = 0x5851F42D4C957F2DULL;  // 6364136223846793005

    std::uint64_t state = 0;
    std::uint64_t increment = 1;  // always odd

    // Expands a 64-bit seed into state and increment: four output steps of a generator on the
    // seed, with addend 0xA17654E46FBE17F3, give the words w0 ... w3; the state starts at
    // w0 + w1 2^32, the increment is (w2 + w3 2^32) | 1, and one step mixes them.
    static Pcg32 from_seed(std::uint64_t seed);

    // The next 32-bit output, computed from the state before the step.
    std::uint32_t next() {
        const std::uint64_t old = state;
        state = old * multiplier + increment;
        return output(old);
    }

    // The multiplier and addend that advance the state by `steps` steps at once:
    // s_(n+steps) = s_n jump.multiplier + jump.addend.
    struct Jump {
        std::uint64_t multiplier;
        std::uint64_t addend;
    };
    Jump jump(std::uint64_t steps) const;

    // XSH-RR: xorshift high, then a rotation by the top five bits.
    static std::uint32_t output(std::uint64_t s) {
        const auto word = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
        const auto rotation = static_cast<unsigned>(s >> 59);
        return (word >> rotation) | (word << ((32u - rotation) & 31u));
    }
};

struct Pcg {
    Pcg32 generator;

    static Pcg seeded(std::uint64_t seed) { return Pcg{Pcg32::from_seed(seed)}; }

    // Two consecutive outputs, the first as the low half. The state two steps on is taken
    // straight from the current one (s2 = s0 a^2 + c (a + 1)), so the two multiplications do not
    // wait on each other: this chain bounds the rate of normal deviates.
    std::uint64_t next_word() {
        constexpr std::uint64_t a = Pcg32::multiplier;
        const std::uint64_t s0 = generator.state;
        const std::uint64_t s1 = s0 * a + generator.increment;
        generator.state = s0 * (a * a) + generator.increment * (a + 1);
        return Pcg32::output(s0) | (std::uint64_t{Pcg32::output(s1)} << 32);
    }

    float uniform();
    float normal();
    void fill_uniform(std::span<float> out);
    void fill_normal(std::span<float> out);
    void respawn(std::uint64_t seed);
};

}  // namespace korvex::rng
