/*
 * Turns a ray code into the ordered list of layers a ray crosses, then into per-layer crossing
 * counts and per-segment directions. trace_path drives a RayPath, which empties the Rays arrays on
 * construction and appends layers, all with one wave mode. build_ray_path must run only after the
 * path is complete: it counts whole crossings per mode, derives the takeoff and each segment's
 * direction, and subtracts the parts of the source and receiver layers the ray does not cross.
 */
#include "ray.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace korvex::ray {

using state::Direction;
using state::RayState;
using state::VelocityModel;
using state::WaveMode;

RayPath::RayPath(state::Rays& rays, WaveMode mode) : rays_(rays), mode_(mode) {
    rays_.layer_indices.clear();
    rays_.wave_modes.clear();
}

void RayPath::push(std::uint64_t layer) {
    rays_.layer_indices.push_back(layer);
    rays_.wave_modes.push_back(mode_);
}

void RayPath::ascend_to(std::uint64_t from, std::uint64_t receiver) {
    for (std::uint64_t k = from; k > receiver; --k) push(k);
}

std::uint64_t RayPath::descend_to_moho(const VelocityModel& vmod, std::uint64_t from,
                                       std::uint64_t bottom_layer) {
    // from >= bottom_layer is "from below the last layer above the half-space"; written this way
    // it also covers a one-layer model (bottom_layer 0), which has no layer to descend through.
    if (from >= bottom_layer) return from;
    for (std::uint64_t k = from; k < bottom_layer; ++k) {
        push(k);
        // The layer whose lower neighbour has zero thickness is the turning layer. For example,
        // thicknesses 1, 5, 10, 0 from layer 1 push 1 and 2 and return 2. Then ascend_to(2, 0)
        // adds 2 and 1, and the repeated 2 marks the reflection.
        if (vmod[k + 1].thickness_km == 0) return k;
    }
    // Reached only when no layer from from + 1 to bottom_layer has zero thickness; bottom_layer
    // itself is not pushed.
    return bottom_layer;
}

void RayPath::moho_multiple(const VelocityModel& vmod, std::uint64_t receiver,
                            std::uint64_t bottom_layer) {
    // Starts one layer below the receiver, where the previous upgoing leg ended.
    const std::uint64_t turning = descend_to_moho(vmod, receiver + 1, bottom_layer);
    ascend_to(turning, receiver);
}

RayShape RayShape::from_ray_type(std::int32_t ray_type) {
    if (ray_type < 0) {
        throw std::runtime_error("ray type " + std::to_string(ray_type) +
                                 " is negative; th1 would be undefined");
    }
    // For example, code 5 gives Upgoing with 2 multiples, and code 4 gives DownToMoho with 1.
    if (ray_type % 2 == 1) return RayShape{Upgoing, (ray_type - 1) / 2};
    return RayShape{DownToMoho, (ray_type - 2) / 2};
}

SourcePosition source_layer(const VelocityModel& vmod, double depth_km) {
    double depth = depth_km;
    double bottom = 0;
    for (std::uint64_t i = 0; i < vmod.size(); ++i) {
        bottom += vmod[i].thickness_km;
        // A source on an interface, or less than the margin below it, is pushed the margin down
        // into the next layer. For example, thicknesses 1, 5 and depth 1.0 give layer 1 at 1.02.
        if (bottom <= depth && depth - bottom < interface_margin_km) {
            depth = bottom + interface_margin_km;
        }
        if (bottom > depth) {
            // A source less than the margin above the layer's bottom is pulled up by the margin
            // and stays in layer i.
            if (bottom - depth < interface_margin_km) depth = bottom - interface_margin_km;
            return SourcePosition{i, depth};
        }
    }
    // Reached when the depth is at or below the total thickness; non-positive thicknesses are left
    // out of the total.
    double total = 0;
    for (const auto& layer : vmod) {
        if (layer.thickness_km > 0) total += layer.thickness_km;
    }
    return SourcePosition{deepest_layer_with_thickness(vmod), total - interface_margin_km};
}

std::uint64_t deepest_layer_with_thickness(const VelocityModel& vmod) {
    for (std::uint64_t i = vmod.size(); i > 0; --i) {
        if (vmod[i - 1].thickness_km > 0) return i - 1;
    }
    return 0;
}

LayerFractions layer_fractions(const VelocityModel& vmod, std::uint64_t layer, double depth_km) {
    double top = 0;
    for (std::uint64_t k = 0; k < layer; ++k) top += vmod[k].thickness_km;
    const double above = depth_km - top;
    return LayerFractions{above, vmod[layer].thickness_km - above};
}

void trim_traversal(RayState& state, std::uint64_t layer, std::size_t segment, double fraction) {
    auto& counts = state.rays.wave_modes[segment].is_shear() ? state.travel.s_traversals
                                                             : state.travel.p_traversals;
    // The segment's mode picks the P or S counts, so the trim hits the count that segment added in
    // build_ray_path.
    counts[layer] = static_cast<float>(static_cast<double>(counts[layer]) - fraction);
}

void trace_path(RayPath& path, const VelocityModel& vmod, std::uint64_t source_layer,
                RayShape shape) {
    const std::uint64_t bottom_layer = vmod.size() - 1;
    if (shape.kind == RayShape::Upgoing) {
        path.ascend_to(source_layer, 0);
    } else {
        const std::uint64_t turning = path.descend_to_moho(vmod, source_layer, bottom_layer);
        path.ascend_to(turning, 0);
    }
    // Each multiple starts from layer 1, where every shape's upgoing leg ends.
    for (std::int32_t i = 0; i < shape.multiples; ++i) path.moho_multiple(vmod, 0, bottom_layer);
}

void build_ray_path(RayState& state, const VelocityModel& vmod, double source_depth_km,
                    double receiver_depth_km) {
    const auto& layers = state.rays.layer_indices;
    const auto& modes = state.rays.wave_modes;
    const std::size_t n = state.rays.segment_count();
    if (n == 0) throw std::runtime_error("build_ray_path needs at least one ray segment");

    state.travel.reset_for(vmod.size());
    state.coefficients.reset_for(n);

    for (std::size_t i = 0; i < n; ++i) {
        auto& counts =
            modes[i] == WaveMode::P ? state.travel.p_traversals : state.travel.s_traversals;
        // Whole crossings first: each segment adds 1 to its layer's count in its mode.
        counts[layers[i]] += 1.0f;
    }

    const std::uint64_t src = layers[0];
    const std::uint64_t rcv = layers[n - 1];
    Direction takeoff;
    if (n == 1) {
        // With one segment, the direction follows from the two depths alone.
        takeoff = receiver_depth_km < source_depth_km ? Direction::Up : Direction::Down;
    } else {
        // Only the parity matters, and the conversion to 32 bits keeps it for any path length.
        const auto in_source_layer =
            static_cast<std::uint64_t>(std::count(layers.begin(), layers.end(), src));
        // Each further segment in the source layer comes with a reflection there and flips the
        // parity. A receiver layer deeper than the source flips the result once more.
        const auto crossings = static_cast<std::int32_t>(1 + in_source_layer);
        takeoff = Direction::from_parity(crossings);
        if (rcv > src) takeoff = takeoff.flipped();
    }

    // Two consecutive segments in one layer are a reflection, which turns the ray round.
    auto& directions = state.coefficients.directions;
    directions[0] = takeoff;
    for (std::size_t j = 0; j + 1 < n; ++j) {
        directions[j + 1] = layers[j + 1] == layers[j] ? directions[j].flipped() : directions[j];
    }

    const LayerFractions at_receiver = layer_fractions(vmod, rcv, receiver_depth_km);
    const double receiver_untraversed =
        directions[n - 1] == Direction::Down ? at_receiver.below : at_receiver.above;
    // A last segment going down leaves the part below the receiver uncrossed, and any other leaves
    // the part above. That length over the layer's thickness is the fraction removed.
    trim_traversal(state, rcv, n - 1, receiver_untraversed / vmod[rcv].thickness_km);

    const LayerFractions at_source = layer_fractions(vmod, src, source_depth_km);
    // For example, take source layer 1 spanning 1 to 6 km with the source at 3.02 and takeoff Up.
    // Below is 2.98, so 0.596 is removed and a count of 1 becomes 0.404.
    const double source_untraversed = takeoff == Direction::Up ? at_source.below : at_source.above;
    trim_traversal(state, src, 0, source_untraversed / vmod[src].thickness_km);

    // traversed_layers visits layers 0 up to this index only.
    state.travel.deepest_layer = *std::max_element(layers.begin(), layers.end());
}

}  // namespace korvex::ray
