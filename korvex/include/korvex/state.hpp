// Records shared by the model input, the simulation driver and the wave-propagation code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvex::state {

// One layer as the caller gives it, from the surface down. depth_km is the depth of the layer's
// bottom below the top of the model; the half-space at the bottom has thickness 0.
struct InputLayer {
    float depth_km = 0;
    float thickness_km = 0;
    double vp_km_s = 0;
    double vsh_km_s = 0;
    double density_g_cm3 = 0;
    float attenuation_p = 0;  // quality factor Q of P waves
    float attenuation_s = 0;  // quality factor Q of S waves
};

// A layer of the simulated model: depths widened to 64 bits.
struct Layer {
    double depth_km = 0;
    double thickness_km = 0;
    double vp_km_s = 0;
    double vsh_km_s = 0;
    double density_g_cm3 = 0;
    float attenuation_p = 0;
    float attenuation_s = 0;
};

// Exact widening: nothing is rounded or recomputed.
inline Layer to_layer(const InputLayer& in) {
    return Layer{
        .depth_km = in.depth_km,
        .thickness_km = in.thickness_km,
        .vp_km_s = in.vp_km_s,
        .vsh_km_s = in.vsh_km_s,
        .density_g_cm3 = in.density_g_cm3,
        .attenuation_p = in.attenuation_p,
        .attenuation_s = in.attenuation_s,
    };
}

using VelocityModel = std::vector<Layer>;

// Ray records. A ray is a list of segments, one per layer crossed, in travel order from the
// source; layer indices grow downward from the top layer (0) of the simulated model.

// Wave mode of a segment. A small class around the enumeration so that the mode carries its own
// predicate; WaveMode::Sh converts to a WaveMode.
struct WaveMode {
    enum Value : std::uint8_t { Sv = 0, Sh = 1, P = 2 };
    Value value = Sv;

    constexpr WaveMode() = default;
    constexpr WaveMode(Value v) : value(v) {}

    constexpr bool is_shear() const { return value == Sv || value == Sh; }
    friend constexpr bool operator==(WaveMode, WaveMode) = default;
};

// Up or down: the way a segment of a ray travels, and the way a ray code leaves the source (its
// take-off, ray::RayShape::takeoff).
struct Direction {
    enum Value : std::uint8_t { Up = 0, Down = 1 };
    Value value = Up;

    constexpr Direction() = default;
    constexpr Direction(Value v) : value(v) {}

    constexpr Direction flipped() const { return value == Up ? Down : Up; }
    // An odd number of crossings (negative counts included) ends below where it started.
    static constexpr Direction from_parity(std::int32_t crossings) {
        return crossings % 2 != 0 ? Down : Up;
    }
    friend constexpr bool operator==(Direction, Direction) = default;
};

// The path: one entry per segment in both arrays.
struct Rays {
    std::vector<std::uint64_t> layer_indices;
    std::vector<WaveMode> wave_modes;

    std::size_t segment_count() const { return layer_indices.size(); }
};

// Per-layer analysis of a path: how often each layer is crossed in each mode, fractional in the
// layers holding the source and the receiver.
struct Travel {
    std::vector<float> p_traversals;
    std::vector<float> s_traversals;
    std::uint64_t deepest_layer = 0;

    // assign keeps the capacity, so a reused Travel does not allocate once it has grown.
    void reset_for(std::size_t layer_count) {
        p_traversals.assign(layer_count, 0.0f);
        s_traversals.assign(layer_count, 0.0f);
    }
};

// Per-segment analysis: the travel direction of each segment, which turns at every reflection.
struct Coefficients {
    std::vector<Direction> directions;

    void reset_for(std::size_t segment_count) { directions.assign(segment_count, Direction::Up); }
};

// Scratch for one ray, reused for every ray of a segment pass; only its capacity survives from
// one ray to the next.
struct RayState {
    Rays rays;
    Travel travel;
    Coefficients coefficients;
};

}  // namespace korvex::state
