// Construction of a Simulator: every station-independent table, in the order the tables depend on
// each other.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "input_velocity.hpp"
#include "message.hpp"
#include "sim.hpp"

namespace korvex::sim {

namespace {

// Frequencies (Hz) of the site-amplification table.
constexpr std::array<float, kSiteTableLen> kSiteTableHz{
    0.01f, 0.02f, 0.03f, 0.05f, 0.07f, 0.1f,  0.2f,  0.3f,  0.5f,  0.7f,
    1.0f,  2.0f,  3.0f,  5.0f,  7.0f,  10.0f, 20.0f, 30.0f, 50.0f, 70.0f,
};

// Fixed for every run and carried into RunScalars.conical_sample_count.
constexpr std::uint64_t kConicalSampleCount = 1000;

// Visitor for display: std::visit needs an operator() for each alternative of SimError, and each
// one builds a sentence naming the values that were rejected.
struct Display {
    std::string operator()(const InconsistentSegments& error) const {
        return "segment " + std::to_string(error.segment) + " has " + error.dimension + " = " +
               message::decimal(error.found) + " km, but segment 0 has " +
               message::decimal(error.expected) +
               " km; every segment must be diced the same way because the subfault size is one "
               "quantity for the whole run";
    }
    std::string operator()(const SingleLayerWithoutAir& error) const {
        return "a velocity model of one layer needs that layer deeper than 0.001 km and with "
               "vp_km_s "
               "above 0.01, so that an air layer goes on top of it; got a bottom at " +
               message::decimal(error.depth_km) +
               " km and vp_km_s = " + message::decimal(error.vp_km_s);
    }
    std::string operator()(const DirectRayWithoutPath&) const {
        return "ray type 1 (the direct upgoing ray) needs a layer of positive thickness below the "
               "top "
               "of the velocity model, and this model has none (a model of one layer is all "
               "half-space); every source would lie in the top layer, where the ray has no path";
    }
};

// The simulated model (air layer included) must leave room below the surface for a source, and
// for the direct upgoing ray a layer to cross. Layer 0 is the receiver's.
std::optional<SimError> check_model(std::span<const state::InputLayer> layers,
                                    std::span<const config::RayType> rayset) {
    // A model that still has fewer than two layers after insert_air_layer is rejected, and layer
    // 0's depth and vp go into the message.
    if (layers.size() < 2) {
        return SingleLayerWithoutAir{.depth_km = layers[0].depth_km, .vp_km_s = layers[0].vp_km_s};
    }
    const bool direct_ray =
        std::ranges::any_of(rayset, [](config::RayType ray) { return ray.code == 1; });
    // subspan(1) skips the top layer; the strict > makes zero, negative and NaN thicknesses all
    // count as no path.
    const bool thickness_below_top = std::ranges::any_of(
        layers.subspan(1), [](const state::InputLayer& layer) { return layer.thickness_km > 0; });
    // Without ray code 1 in the rayset, a model with no thick layer below the top still passes.
    if (direct_ray && !thickness_below_top) return DirectRayWithoutPath{};
    return std::nullopt;
}

// Exact 32-bit equality, under which a NaN on either side is a difference.
std::optional<InconsistentSegments> check_segments(std::span<const input::Segment> segments) {
    // Each segment is compared with segment 0, so zero or one segment always passes; the first
    // mismatch wins, with length checked before width.
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const struct {
            const char* dimension;
            float found;
            float expected;
        } sizes[] = {
            {"subfault_length_km", segments[i].subfault_length_km, segments[0].subfault_length_km},
            {"subfault_width_km", segments[i].subfault_width_km, segments[0].subfault_width_km},
        };
        for (const auto& size : sizes) {
            // For example, segment 2 with length 2.5 against 2.0 returns {2, "subfault_length_km",
            // 2.5, 2.0} without looking at its width.
            if (!(size.found == size.expected)) {
                return InconsistentSegments{
                    .segment = i,
                    .dimension = size.dimension,
                    .found = size.found,
                    .expected = size.expected,
                };
            }
        }
    }
    return std::nullopt;
}

// The largest shear velocity at 32 bits; NaN velocities are passed over.
float max_shear_velocity_km_s(std::span<const state::Layer> vmod) {
    // An empty model, or one whose velocities are all NaN, returns this lowest finite float, since
    // any comparison with NaN is false.
    float largest = std::numeric_limits<float>::lowest();
    for (const state::Layer& layer : vmod) {
        // Narrowed before comparing, so two velocities equal at 32 bits tie and the first is kept.
        const float vs = static_cast<float>(layer.vsh_km_s);
        if (vs > largest) largest = vs;
    }
    return largest;
}

}  // namespace

std::string display(const SimError& error) { return std::visit(Display{}, error); }

std::uint64_t record_length(float duration_s, float dt_s) {
    // The division is done in float precision; for example, 10 s at dt 4 s gives 2.5, which
    // truncates to 2 samples.
    const float quotient = duration_s / dt_s;
    // Zero, negative and NaN quotients give no samples; a zero dt with a positive duration gives
    // infinity, which is caught below.
    if (!(quotient > 0.0f)) return 0;
    // 2^64 is exact in 32 bits; below it the truncating conversion is defined.
    constexpr float kTwoTo64 = 18446744073709551616.0f;
    // Infinity lands here too and saturates to the largest count.
    if (quotient >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(quotient);
}

std::expected<Simulator, SimError> Simulator::make(const config::HfConfig& config,
                                                   const input::StochModel& slip,
                                                   std::span<const state::InputLayer> vmod_in) {
    Simulator sim;
    for (std::size_t k = 0; k < kSiteTableLen; ++k) {
        // Natural logarithms of the table's frequencies; for example, 1 Hz gives 0.
        sim.siteamp_log_freq[k] = std::log(kSiteTableHz[k]);
    }

    // Segments are checked before anything is copied into the Simulator; a mismatch returns the
    // error and the partly built object is dropped.
    if (auto inconsistent = check_segments(slip.segments)) {
        return std::unexpected(std::move(*inconsistent));
    }
    sim.slip = slip;

    sim.path_duration = path_duration_table(config.path.path_duration);

    // The input model is copied and topped with air before any check, so check_model,
    // normalise_source and vmod all see the layers with air included.
    const std::vector<state::InputLayer> layers =
        input::insert_air_layer(std::vector<state::InputLayer>(vmod_in.begin(), vmod_in.end()));
    if (auto unusable = check_model(layers, config.path.rayset))
        return std::unexpected(std::move(*unusable));

    // Only the weights are moved out; scale still refers into source, which lives until make
    // returns.
    NormalisedSource source = normalise_source(sim.slip, layers);
    sim.weights = std::move(source.weights);
    const SourceScale& scale = source.scale;

    sim.strengths.reserve(sim.slip.segments.size());
    // strengths ends with one vector per segment, in segment order, and one entry per subfault,
    // all built from the same run-wide scale.
    for (const input::Segment& segment : sim.slip.segments) {
        std::vector<SourceStrength>& strengths = sim.strengths.emplace_back();
        strengths.reserve(segment.subfaults.size());
        for (const input::Subfault& subfault : segment.subfaults) {
            strengths.push_back(
                SourceStrength::make(subfault.stress_drop_bars, scale.avg_subfault_km,
                                     scale.total_moment_dyn_cm, scale.subfault_count));
        }
    }

    const std::uint64_t ndata = record_length(config.record.duration_s, config.record.dt_s);

    // Layer order is kept, so vmod[0] is the receiver's layer, as in check_model.
    sim.vmod.reserve(layers.size());
    for (const state::InputLayer& layer : layers) sim.vmod.push_back(state::to_layer(layer));

    // One SegmentAngles per segment, in the same order as strengths.
    sim.angles.reserve(sim.slip.segments.size());
    for (const input::Segment& segment : sim.slip.segments) {
        sim.angles.push_back(
            SegmentAngles::for_segment(segment, config.source.calpha, config.source.czero));
    }

    sim.rayset = config.path.rayset;

    // Must come after vmod is filled, because it records vmod's largest shear velocity; the window
    // fractions are fixed for every run.
    sim.run = RunScalars{
        .dt = config.record.dt_s,
        .fmax_hz = config.site.f_max_hz,
        .window_peak_fraction = 0.2f,
        .window_end_fraction = 0.05f,
        .rupture_velocity_sigma = config.source.rupture_velocity.rv_sig1,
        .avg_subfault_km = scale.avg_subfault_km,
        .conical_sample_count = kConicalSampleCount,
        .site_table_len = kSiteTableLen,
        .ndata = ndata,
        .max_shear_velocity_km_s = max_shear_velocity_km_s(sim.vmod),
    };
    // Reads the maximum hypocentre depth from sim.slip, which is set above.
    sim.rupture = config::RuptureVelocityTaper::for_source(config.source.rupture_velocity,
                                                           sim.slip.max_hypocentre_depth_km);
    return sim;
}

}  // namespace korvex::sim
