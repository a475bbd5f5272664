#include "rng/fixture.hpp"

#include "rng/mod.hpp"
#include "rng/ziggurat.hpp"

namespace korvex::rng {

float FixtureDraws::uniform() { return unit_interval_from(static_cast<std::uint32_t>(next_word() >> 32)); }

float FixtureDraws::normal() {
    return static_cast<float>(standard_normal([this] { return next_word(); }));
}

void FixtureDraws::fill_uniform(std::span<float> out) {
    for (float& value : out) value = uniform();
}

void FixtureDraws::fill_normal(std::span<float> out) {
    for (float& value : out) value = normal();
}

void FixtureDraws::respawn(std::uint64_t seed) { *this = seeded(fixture_irand(seed)); }

}  // namespace korvex::rng
