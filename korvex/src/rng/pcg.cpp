#include "rng/pcg.hpp"

#include "rng/mod.hpp"
#include "rng/shared.hpp"

namespace korvex::rng {

Pcg32 Pcg32::from_seed(std::uint64_t seed) {
    constexpr std::uint64_t seeding_addend = 0xA17654E46FBE17F3ULL;  // 11634580027462260723
    std::uint64_t s = seed;
    std::uint64_t words[4];
    for (auto& w : words) {
        s = s * multiplier + seeding_addend;
        w = output(s);
    }
    const std::uint64_t start = words[0] | (words[1] << 32);
    const std::uint64_t increment = (words[2] | (words[3] << 32)) | 1u;
    return Pcg32{.state = (start + increment) * multiplier + increment, .increment = increment};
}

float Pcg::uniform() { return unit_interval_from(generator.next()); }

float Pcg::normal() { return normal_from_words(*this); }

void Pcg::fill_uniform(std::span<float> out) { fill_uniform_from(*this, out); }

void Pcg::fill_normal(std::span<float> out) { fill_normal_from(*this, out); }

void Pcg::respawn(std::uint64_t seed) { *this = seeded(seed); }

}  // namespace korvex::rng
