/*
 * Turns the input layers into the velocity model above the Moho and reports why that can fail.
 * build_velocity_model keeps layers from the top down to the first whose S speed reaches vs_moho.
 * It stores in depth_km each layer's bottom depth as a running sum of thicknesses and makes the
 * last layer a half-space of zero thickness. insert_air_layer can then prepend a thin, slow, light
 * layer, and display turns either ModelError alternative into a message.
 */
#include "input_velocity.hpp"

#include <stdexcept>

#include "message.hpp"

namespace korvex::input {

namespace {

struct Display {
    std::string operator()(const NoLayers&) const { return "velocity model has no layers"; }

    std::string operator()(const MohoAtFirstLayer& error) const {
        return "the first layer already reaches vs_moho = " + message::decimal(error.vs_moho_km_s) +
               " km/s, so there is no model above the Moho to simulate";
    }
};

}  // namespace

std::string display(const ModelError& error) { return std::visit(Display{}, error); }

std::expected<std::vector<state::InputLayer>, ModelError> build_velocity_model(
    std::span<const state::InputLayer> layers, double vs_moho_km_s) {
    if (layers.empty()) return std::unexpected(NoLayers{});
    // If the first layer already reaches vs_moho, no layer would remain above it, so this is an
    // error rather than a one-layer half-space.
    if (layers.front().vsh_km_s >= vs_moho_km_s) {
        return std::unexpected(MohoAtFirstLayer{.vs_moho_km_s = vs_moho_km_s});
    }

    std::vector<state::InputLayer> model;
    model.reserve(layers.size());
    model.push_back(layers.front());
    model.back().depth_km = layers.front().thickness_km;
    for (const state::InputLayer& layer : layers.subspan(1)) {
        const float above_km = model.back().depth_km;
        model.push_back(layer);
        // The layer that reaches vs_moho becomes the half-space at the depth where it starts.
        // Thicknesses 2 and 3 with vs 3.0, 3.5 and 4.6 against a vs_moho of 4.5 give depths 2, 5
        // and 5.
        if (layer.vsh_km_s >= vs_moho_km_s) {
            model.back().depth_km = above_km;
            model.back().thickness_km = 0.0f;
            return model;
        }
        model.back().depth_km = above_km + layer.thickness_km;
    }
    model.back().thickness_km = 0.0f;
    return model;
}

std::vector<state::InputLayer> insert_air_layer(std::vector<state::InputLayer> vmod_in) {
    if (vmod_in.empty()) throw std::runtime_error("velocity model has no layers");
    const state::InputLayer& first = vmod_in.front();
    // The air layer is added only when the first layer's depth exceeds 0.001 km and its P speed
    // exceeds 0.01 km/s. It copies that layer's attenuation.
    if (first.depth_km > 0.001f && first.vp_km_s > 0.01) {
        // The air's properties are 32-bit constants widened to 64 bits.
        const state::InputLayer air{
            .depth_km = 0.0001f,
            .thickness_km = 0.0001f,
            .vp_km_s = static_cast<double>(0.001f),
            .vsh_km_s = static_cast<double>(0.0005f),
            .density_g_cm3 = static_cast<double>(0.001f),
            .attenuation_p = first.attenuation_p,
            .attenuation_s = first.attenuation_s,
        };
        vmod_in.insert(vmod_in.begin(), air);
    }
    return vmod_in;
}

}  // namespace korvex::input
