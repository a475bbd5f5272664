// Ray paths through the layered model: which layers a ray code crosses, in which order, and the
// per-layer and per-segment analysis of that list (crossing counts, take-off direction,
// reflections).
//
// Notation: layer 0 is the top layer of the simulated model (the air layer when one was
// inserted), indices grow downward and the last layer is the zero-thickness half-space. Depths are
// in km below the top of layer 0, 64-bit. The receiver sits at the bottom of layer 0, so its depth
// is the thickness of layer 0. s is the source layer, M the turning layer of a Moho reflection
// (the layer directly above the first zero-thickness layer below the start of the descent).
#pragma once

#include <cstdint>

#include "state.hpp"

namespace korvex::ray {

// A source on or within this distance of an interface is moved this far off it, so that it
// never sits where a layer's fraction above or below it would be zero: 0.02 km as a 32-bit float.
inline constexpr double interface_margin_km = 0.019999999552965164;

// Builds a path in the Rays it holds; every segment gets the one wave mode given at creation.
class RayPath {
  public:
    // Empties both arrays of rays (keeping their capacity).
    RayPath(state::Rays& rays, state::WaveMode mode);

    void push(std::uint64_t layer);
    // Pushes from, from - 1, ..., receiver + 1; nothing when from <= receiver.
    void ascend_to(std::uint64_t from, std::uint64_t receiver);
    // Pushes layers downward from `from` until the next layer has zero thickness and returns the
    // turning layer; bottom_layer is the index of the half-space. With nothing to descend through
    // (from >= bottom_layer) it pushes nothing and returns from.
    std::uint64_t descend_to_moho(const state::VelocityModel& vmod, std::uint64_t from,
                                  std::uint64_t bottom_layer);
    // One surface-to-Moho multiple: down from receiver + 1 to the turning layer and back up.
    void moho_multiple(const state::VelocityModel& vmod, std::uint64_t receiver,
                       std::uint64_t bottom_layer);

  private:
    state::Rays& rays_;
    state::WaveMode mode_;
};

// The shape of the path of a ray code c >= 1: odd codes go up with (c - 1) / 2 multiples, even
// codes go down to the Moho first with (c - 2) / 2 multiples.
struct RayShape {
    enum Kind : std::uint8_t { Upgoing, DownToMoho };
    Kind kind = Upgoing;
    std::int32_t multiples = 0;

    // A negative code throws std::runtime_error "ray type {} is negative; th1 would be undefined",
    // a message callers may match word for word (th1: see the glossary in sim.hpp).
    static RayShape from_ray_type(std::int32_t ray_type);

    // The way the ray leaves the source: up for odd codes, down for even ones.
    constexpr state::Direction takeoff() const {
        return kind == Upgoing ? state::Direction::Up : state::Direction::Down;
    }
    friend constexpr bool operator==(RayShape, RayShape) = default;
};

struct SourcePosition {
    std::uint64_t layer = 0;
    double depth_km = 0;  // adjusted off the interfaces
};

// The layer holding a source at depth_km and the depth moved interface_margin_km off any
// interface it lies on or near. A source at or below the total thickness is put that margin above
// the bottom of the deepest layer with positive thickness.
SourcePosition source_layer(const state::VelocityModel& vmod, double depth_km);

// Index of the last layer with positive thickness; 0 when there is none.
std::uint64_t deepest_layer_with_thickness(const state::VelocityModel& vmod);

struct LayerFractions {
    double above = 0;  // km from depth_km up to the top of the layer
    double below = 0;  // km from depth_km down to its bottom
};

LayerFractions layer_fractions(const state::VelocityModel& vmod, std::uint64_t layer,
                               double depth_km);

// Removes the untraversed fraction of `layer` from the count of the mode of `segment`.
void trim_traversal(state::RayState& state, std::uint64_t layer, std::size_t segment,
                    double fraction);

// Adds the segments of a ray shape, starting in source_layer and ending in layer 1.
void trace_path(RayPath& path, const state::VelocityModel& vmod, std::uint64_t source_layer,
                RayShape shape);

// Fills state.travel and state.coefficients from state.rays. An empty path throws
// std::runtime_error. Every layer index of the path must be below the model's layer count.
void build_ray_path(state::RayState& state, const state::VelocityModel& vmod,
                    double source_depth_km, double receiver_depth_km);

}  // namespace korvex::ray
