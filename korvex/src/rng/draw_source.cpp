/*
 * Forwards each draw to the generator the variant holds through std::visit, with one generic
 * lambda serving both kinds; respawn reseeds that same alternative, so for_station's choice lasts
 * the whole run.
 */
#include "rng/draw_source.hpp"

#include <cstdlib>

namespace korvex::rng {

DrawSource DrawSource::for_station(std::uint64_t seed) {
    if (std::getenv("KORVEX_FIXTURE_RNG") != nullptr) {
        // Seeds that differ only above bit 31 give the same fixture stream.
        return DrawSource{FixtureDraws::seeded(fixture_irand(seed))};
    }
    return DrawSource{Pcg::seeded(seed)};
}

float DrawSource::uniform() {
    return std::visit([](auto& s) { return s.uniform(); }, source);
}

float DrawSource::normal() {
    return std::visit([](auto& s) { return s.normal(); }, source);
}

void DrawSource::fill_uniform(std::span<float> out) {
    std::visit([out](auto& s) { s.fill_uniform(out); }, source);
}

void DrawSource::fill_normal(std::span<float> out) {
    std::visit([out](auto& s) { s.fill_normal(out); }, source);
}

void DrawSource::respawn(std::uint64_t seed) {
    std::visit([seed](auto& s) { s.respawn(seed); }, source);
}

}  // namespace korvex::rng
