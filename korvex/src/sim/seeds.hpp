// Seeds of the draw streams of a station run. Every subfault and every ray gets a stream of its
// own, derived from the station seed, the segment index, the subfault's grid index and the ray's
// position in the ray set alone, so its deviates never depend on what else is simulated.
#pragma once

#include <cstdint>

namespace korvex::sim {

inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;

// The output function of SplitMix64, without its additive step.
constexpr std::uint64_t mix64(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9;
    z ^= z >> 27;
    z *= 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

constexpr std::uint64_t segment_seed(std::uint64_t station_seed, std::uint64_t segment) {
    return mix64(station_seed ^ (segment * kGolden));
}

// subfault is the subfault's index in its segment's grid order.
constexpr std::uint64_t subfault_seed_in(std::uint64_t segment_seed, std::uint64_t subfault) {
    return mix64(segment_seed ^ subfault);
}

// ray is the position of the ray type in the ray set, counted from 0.
constexpr std::uint64_t ray_stream_seed(std::uint64_t subfault_seed, std::uint64_t ray) {
    return mix64(subfault_seed ^ ((ray + 1) * kGolden));
}

}  // namespace korvex::sim
