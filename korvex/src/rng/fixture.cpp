/*
 * Builds the fixture source's draws on its SplitMix64 words; normals and fills go through the
 * shared templates, one deviate at a time.
 */
#include "rng/fixture.hpp"

#include "rng/draw_source.hpp"
#include "rng/shared.hpp"

namespace korvex::rng {

float FixtureDraws::uniform() {
    // Only the high half of each 64-bit word is used.
    return unit_interval_from(static_cast<std::uint32_t>(next_word() >> 32));
}

float FixtureDraws::normal() { return normal_from_words(*this); }

void FixtureDraws::fill_uniform(std::span<float> out) { fill_uniform_from(*this, out); }

void FixtureDraws::fill_normal(std::span<float> out) { fill_normal_from(*this, out); }

void FixtureDraws::respawn(std::uint64_t seed) { *this = seeded(fixture_irand(seed)); }

}  // namespace korvex::rng
