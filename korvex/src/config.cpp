/*
 * Maps integer deck codes to model choices and builds a depth taper for rupture velocity.
 * for_source sets the taper's depth bounds from the deepest hypocentre, and factor then evaluates
 * it at any depth.
 */
#include "config.hpp"

namespace korvex::config {

// Zero and negative codes all give Gp2010; a positive code not listed yields no model.
std::optional<PathDurationModel> from_deck(std::int32_t code) {
    if (code <= 0) return PathDurationModel::Gp2010;
    switch (code) {
        case 1:
            return PathDurationModel::Wus;
        case 2:
            return PathDurationModel::Ena;
        case 11:
            return PathDurationModel::Bt2014Wus;
        case 12:
            return PathDurationModel::Bt2015Ena;
        default:
            return std::nullopt;
    }
}

RayKind RayType::kind() const {
    if (code == 0) return RayKind::StraightRay;
    // The remainder is signed, so negative odd codes (remainder -1) are not upgoing.
    if (code % 2 == 1) return RayKind::Upgoing;
    return RayKind::Downgoing;
}

RuptureVelocityTaper RuptureVelocityTaper::for_source(const RuptureVelocity& rupture_velocity,
                                                      float max_hypocentre_depth_km) {
    const float h = max_hypocentre_depth_km;
    // Deeper than 15 km, the deep ramp starts at the hypocentre and spans 5 km below it; for
    // example, h = 18 gives 18 to 23 km.
    const bool deep_hypocentre = h > 15.0f;
    return RuptureVelocityTaper{
        .frac = rupture_velocity.frac,
        .shallow_factor = rupture_velocity.shallow,
        .deep_factor = rupture_velocity.deep,
        .shallow_top_km = 5.0f,
        .shallow_base_km = 8.0f,
        .deep_top_km = deep_hypocentre ? h : 15.0f,
        .deep_base_km = deep_hypocentre ? h + 5.0f : 20.0f,
    };
}

float RuptureVelocityTaper::factor(float d) const {
    float shallow_value;
    if (d >= shallow_base_km) {
        shallow_value = frac;
    } else if (d >= shallow_top_km) {
        // For example, frac 0.8, shallow 0.6 and d 6.5 give (1.5*0.4/3 + 0.6)*0.8 = 0.64.
        shallow_value =
            ((d - shallow_top_km) * (1.0f - shallow_factor) / (shallow_base_km - shallow_top_km) +
             shallow_factor) *
            frac;
    } else {
        shallow_value = frac * shallow_factor;
    }
    if (d >= deep_base_km) return frac * deep_factor;
    // Below deep_top_km, the deep ramp replaces the shallow value.
    if (d >= deep_top_km) {
        return ((d - deep_top_km) * (deep_factor - 1.0f) / (deep_base_km - deep_top_km) + 1.0f) *
               frac;
    }
    return shallow_value;
}

}  // namespace korvex::config
