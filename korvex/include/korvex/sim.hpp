// The station-independent state of a simulation, built once per source and only read by the
// station runs: moment weights and source strengths of every subfault, the simulated velocity
// model, the path-duration table, per-segment angles, the rupture-velocity taper and the scalars
// of every run.
//
// Units: km, s, Hz, km/s; moments in dyne-cm; stress drop in bars; angles in radians once stored
// here (degrees in the slip model).
//
// Glossary. A few names come from the program this one follows and are kept so that the two can
// be read side by side:
//   deltkm     geodesic (epicentral) distance from the event to the station, km (geom.hpp)
//   azesdg     azimuth at the event towards the station, degrees; azes is the same in radians
//   rp0        ray parameter p0 of the geometric ray that reaches the station, s/km (ray_green.hpp)
//   stime      travel time along that ray, s
//   czero      the corner-frequency constant C0 (config::SourceParameters)
//   calpha     strength of the dip-and-rake dependence of the corner frequency (alpha_t below)
//   rv_sig1    natural-log standard deviation of the per-subfault rupture-velocity perturbation
//   irand      the signed 32-bit seed of the fixture draw source (rng/fixture.hpp)
//   th1        the old program's take-off angle, which a negative ray code leaves undefined; it
//              survives only in the message that refuses such a code (ray.hpp)
//   from_deck  maps the integer code of the input deck (the old program's input file) to a
//              path-duration model (config.hpp)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "config.hpp"
#include "input.hpp"
#include "sim_record.hpp"
#include "state.hpp"

namespace korvex::sim {

// A subfault's share of the source moment; the weights above the significance threshold average 1.
using MomentWeight = float;

struct SourceStrength {
    float subevent_moment = 0;  // dyne-cm, one subevent of the subfault
    float moment_scale = 0;     // total moment / (sqrt(subfault_count) x subevent_moment)

    // subevent_moment = stress_drop_bars x a^3 x 1e21 with a = avg_subfault_km. A model without
    // any significant subfault (subfault_count 0) gets moment_scale 0 rather than a division by
    // zero, so that the window lengths derived from it stay finite.
    static SourceStrength make(float stress_drop_bars, float avg_subfault_km,
                               float total_moment_dyn_cm, std::uint64_t subfault_count);
};

// Source-wide results of normalising the slip model.
struct SourceScale {
    float avg_subfault_km = 0;  // mean over segments of sqrt(length x width)
    float total_moment_dyn_cm = 0;
    std::uint64_t subfault_count = 0;  // subfaults whose raw weight exceeds 0.001
};

struct NormalisedSource {
    std::vector<std::vector<MomentWeight>> weights;  // per segment, in subfault order
    SourceScale scale;
};

// Moment weight of every subfault: slip times the rigidity-area product of the layer at the
// centre of its depth row, scaled so that the weights above 0.001 average 1. A model in which no
// weight exceeds 0.001 has nothing to normalise by: every weight becomes 0.
NormalisedSource normalise_source(const input::StochModel& stoch,
                                  std::span<const state::InputLayer> vmod_in);

// One row of the path-duration table: from start_km on, the duration grows by slope_s_per_km.
struct DurationSegment {
    float start_km = 0;
    float duration_s = 0;
    float slope_s_per_km = 0;
};

std::vector<DurationSegment> path_duration_table(config::PathDurationModel model);

// A single row from 0 km with duration 0.
std::vector<DurationSegment> constant_slope(float slope_s_per_km);

// One row per breakpoint; the last row keeps the slope of the row before it, so the table
// extrapolates. Needs at least two breakpoints and as many durations as starts (std::runtime_error
// otherwise).
std::vector<DurationSegment> from_breakpoints(std::span<const float> start_km,
                                              std::span<const float> duration_s);

// 1 / (D x R x calpha + 1), where the dip factor D falls from 1 at 45 degrees to 0 at 90 and the
// rake factor R peaks at 1 for a reverse rake (90) and is 0 for strike slip and normal rakes.
float alpha_t(float dip_deg, float rake_deg, float calpha);

struct SegmentAngles {
    float strike_rad = 0;
    float dip_rad = 0;
    float rake_rad = 0;
    float corner_coeff = 0;  // corner_const x (1 + calpha x D x R)

    static SegmentAngles for_segment(const input::Segment& segment, float calpha,
                                     float corner_const);
};

struct RunScalars {
    float dt = 0;  // s
    float fmax_hz = 0;
    float window_peak_fraction = 0;
    float window_end_fraction = 0;
    float rupture_velocity_sigma = 0;
    float avg_subfault_km = 0;
    std::uint64_t conical_sample_count = 0;
    std::uint64_t site_table_len = 0;
    std::uint64_t ndata = 0;  // samples per component of every record
    float max_shear_velocity_km_s = 0;
};

// Truncated quotient duration_s / dt_s in 32 bits, saturated to the unsigned 64-bit range:
// negative or NaN quotients give 0, quotients of 2^64 and beyond give the largest count.
std::uint64_t record_length(float duration_s, float dt_s);

// Segments diced into subfaults of different sizes; the subfault size is one quantity of the
// whole source.
struct InconsistentSegments {
    std::size_t segment = 0;  // index of the offending segment
    std::string dimension;    // "subfault_length_km" or "subfault_width_km"
    float found = 0;          // that segment's value
    float expected = 0;       // segment 0's value
};

// A velocity model of one layer that gets no air layer above it (its bottom is at most 0.001 km
// deep or its vp_km_s at most 0.01): no source can lie below the surface layer, so no pair
// could ever be synthesised.
struct SingleLayerWithoutAir {
    float depth_km = 0;  // the layer's bottom
    double vp_km_s = 0;
};

// Ray type 1 in a model where no layer below the top one has a positive thickness (one given
// layer is all half-space): every source is placed in the top layer, from which the direct
// upgoing ray has no path.
struct DirectRayWithoutPath {};

using SimError = std::variant<InconsistentSegments, SingleLayerWithoutAir, DirectRayWithoutPath>;

std::string display(const SimError& error);

inline constexpr std::size_t kSiteTableLen = 20;

// The result of one station run.
struct Simulation {
    std::uint64_t ndata = 0;
    float dt = 0;
    ComponentRows acc;  // rows E090, N000, Vertical
    Clipping clipping;
    Census census;
};

struct Simulator {
    input::StochModel slip;
    std::vector<std::vector<MomentWeight>> weights;      // per segment, in subfault order
    std::vector<std::vector<SourceStrength>> strengths;  // same shape as weights
    state::VelocityModel vmod;                           // air layer first
    config::RuptureVelocityTaper rupture;
    std::vector<DurationSegment> path_duration;
    std::vector<SegmentAngles> angles;  // one per segment
    std::vector<config::RayType> rayset;
    RunScalars run;
    std::array<float, kSiteTableLen> siteamp_log_freq{};  // ln of the site-table frequencies

    // Builds everything a station run reads. Fails when the segments are diced differently, and
    // for the two models in which no station could be simulated (see the SimError variants).
    // The slip model must have at least one subfault along strike and the layer list at least
    // one layer; otherwise std::runtime_error.
    [[nodiscard]] static std::expected<Simulator, SimError> make(
        const config::HfConfig& config, const input::StochModel& slip,
        std::span<const state::InputLayer> vmod_in);

    std::uint64_t ndata() const { return run.ndata; }

    // Simulates one station (sim/run.cpp); named apart from the field `run` it reads. Only reads
    // the Simulator, so any number of runs may share it. Fails only on a negative ray code in the
    // ray set or an impossible transform length; memory that cannot be had throws std::bad_alloc.
    Simulation run_station(const input::Station& station, std::uint64_t seed) const;

    // What a run of the station costs, for sharing stations out between threads: the samples
    // its subfault-ray pairs transform, equal to the run's census.samples_computed
    // (sim/work.cpp). Reads only the station's position; traces the rays but draws no noise and
    // makes no transform, so it costs under 1 % of a run on the reference scenario. Fails as
    // the run does on a negative ray code or an impossible transform length.
    std::uint64_t station_work(const input::Station& station) const;
};

}  // namespace korvex::sim
