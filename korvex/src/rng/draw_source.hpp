// Draw sources: every random number of a station run comes from one DrawSource, reseeded in place
// for each subfault and ray so that equal seeds always give equal deviates.
//
// Uniform deviates are 32-bit floats, exact multiples of 2^-24 in [0, 1 - 2^-24]. Normal
// deviates are drawn in double precision and rounded to the nearest float.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <variant>

#include "rng/fixture.hpp"
#include "rng/pcg.hpp"

namespace korvex::rng {

// The top 24 bits of word times 2^-24; the conversion to float is exact.
inline float unit_interval_from(std::uint32_t word) {
    return static_cast<float>(word >> 8) * 0x1p-24f;
}

// The operations every kind of source offers.
template <typename T>
concept Draws = requires(T& source, std::span<float> out, std::uint64_t seed) {
    { source.uniform() } -> std::same_as<float>;
    { source.normal() } -> std::same_as<float>;
    source.fill_uniform(out);
    source.fill_normal(out);
    source.respawn(seed);
};

static_assert(Draws<Pcg>);
static_assert(Draws<FixtureDraws>);

struct DrawSource {
    enum class Kind : std::uint8_t { Modern, Fixture };

    std::variant<Pcg, FixtureDraws> source;

    // The source of one station run: FixtureDraws seeded with the low 32 bits of seed when the
    // environment holds KORVEX_FIXTURE_RNG (whatever its value, empty included), otherwise a
    // Pcg seeded with the whole seed. The environment is read on every call.
    static DrawSource for_station(std::uint64_t seed);

    Kind kind() const { return source.index() == 0 ? Kind::Modern : Kind::Fixture; }

    float uniform();
    float normal();
    void fill_uniform(std::span<float> out);
    void fill_normal(std::span<float> out);
    // Reseeds in place; the kind never changes.
    void respawn(std::uint64_t seed);
};

static_assert(Draws<DrawSource>);

}  // namespace korvex::rng
