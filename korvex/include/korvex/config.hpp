// Configuration records: everything a simulation needs besides the slip model, the velocity
// model and the stations. Plain values, copied whole into a Simulator and never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace korvex::config {

struct RuptureVelocity {
    float frac = 0;     // rupture velocity as a fraction of the local shear velocity
    float shallow = 0;  // multiplier of frac at shallow depth
    float deep = 0;     // multiplier of frac at depth
    float rv_sig1 = 0;  // natural-log standard deviation of the per-subfault perturbation
};

struct SourceParameters {
    RuptureVelocity rupture_velocity;
    float czero = 0;   // corner-frequency constant
    float calpha = 0;  // strength of the dip-and-rake dependence of the corner frequency
};

enum class PathDurationModel : std::uint8_t { Gp2010, Wus, Ena, Bt2014Wus, Bt2015Ena };

// Maps the integer code callers choose a model by; codes 3 to 10 and above 12 select nothing.
std::optional<PathDurationModel> from_deck(std::int32_t code);

enum class RayKind : std::uint8_t { StraightRay, Upgoing, Downgoing };

// Code 0 is the straight ray; odd codes leave the source upward, even codes go down to the
// Moho first.
struct RayType {
    std::int32_t code = 0;

    RayKind kind() const;
};

struct PathParameters {
    std::vector<RayType> rayset;
    PathDurationModel path_duration = PathDurationModel::Gp2010;
};

struct SiteParameters {
    float f_max_hz = 0;
};

struct RecordParameters {
    float duration_s = 0;
    float dt_s = 0;
};

struct HfConfig {
    SourceParameters source;
    PathParameters path;
    SiteParameters site;
    RecordParameters record;
};

// The depth taper of rupture velocity used by one simulation: frac x shallow_factor above
// shallow_top_km, rising linearly to frac at shallow_base_km, frac down to deep_top_km, then
// linearly to frac x deep_factor at deep_base_km and below.
struct RuptureVelocityTaper {
    float frac = 0;
    float shallow_factor = 0;
    float deep_factor = 0;
    float shallow_top_km = 0;
    float shallow_base_km = 0;
    float deep_top_km = 0;
    float deep_base_km = 0;

    // The deep ramp starts at 15 km, or at the deepest hypocentre when that lies deeper, and is
    // 5 km long.
    static RuptureVelocityTaper for_source(const RuptureVelocity& rupture_velocity,
                                           float max_hypocentre_depth_km);

    // Multiplier of the local shear velocity that gives the rupture velocity at depth_km.
    // Boundary depths belong to the deeper branch; a NaN depth gives frac x shallow_factor.
    float factor(float depth_km) const;
};

}  // namespace korvex::config
