// Velocity model: the layered crust as the caller gives it, truncated at the Moho, and the thin
// air layer every simulated model starts with.
//
// Units: km for depths and thicknesses, km/s for velocities, g/cm^3 for density; quality factors
// are dimensionless. Depths are those of each layer's bottom below the top of the model.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "state.hpp"

namespace korvex::input {

// The model has no layer at all.
struct NoLayers {};

// The first layer is already as fast as the Moho, so nothing lies above it.
struct MohoAtFirstLayer {
    double vs_moho_km_s = 0;
};

using ModelError = std::variant<NoLayers, MohoAtFirstLayer>;

// The error's text as callers see it.
std::string display(const ModelError& error);

// Accumulates layer depths and cuts the stack at the first layer whose shear velocity reaches
// vs_moho_km_s: that layer becomes a zero-thickness half-space whose depth is the bottom of the
// layer above, and the layers below it are dropped. When no layer reaches it, the deepest layer
// becomes the half-space and keeps the bottom it had. The given depth_km are ignored; NaN
// velocities never reach the Moho. Nothing else is validated.
[[nodiscard]] std::expected<std::vector<state::InputLayer>, ModelError> build_velocity_model(
    std::span<const state::InputLayer> layers, double vs_moho_km_s);

// Puts a 0.0001 km air layer in front of a model whose first layer is deeper than 0.001 km and
// faster than 0.01 km/s; a model already starting that thin or that slow is returned unchanged.
// The other layers keep their depths, so the air layer overlaps the top of the first one. An
// empty model throws std::runtime_error.
std::vector<state::InputLayer> insert_air_layer(std::vector<state::InputLayer> vmod_in);

}  // namespace korvex::input
