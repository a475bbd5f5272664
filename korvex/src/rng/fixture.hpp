// The fixture draw source: a SplitMix64 generator seeded from a signed 32-bit integer, chosen for
// whole station runs by the environment (see DrawSource::for_station).
#pragma once

#include <cstdint>
#include <span>

namespace korvex::rng {

struct FixtureDraws {
    static constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ULL;

    std::uint64_t state = 0;

    // irand is sign-extended to 64 bits before the XOR, so -1 and 0xFFFFFFFF agree.
    static FixtureDraws seeded(std::int32_t irand) {
        return FixtureDraws{static_cast<std::uint64_t>(static_cast<std::int64_t>(irand)) ^
                            golden_gamma};
    }

    std::uint64_t next_word() {
        state += golden_gamma;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    float uniform();
    float normal();
    void fill_uniform(std::span<float> out);
    void fill_normal(std::span<float> out);
    // Only the low 32 bits of seed count, taken as a signed integer.
    void respawn(std::uint64_t seed);
};

// The low 32 bits of a 64-bit seed as the signed seed of the fixture source.
inline std::int32_t fixture_irand(std::uint64_t seed) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seed));
}

}  // namespace korvex::rng
