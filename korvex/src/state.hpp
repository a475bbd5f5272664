// Records shared by the model input, the simulation driver and the wave-propagation code.
#pragma once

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

}  // namespace korvex::state
