// Source scaling: moment weights, source strengths and the corner-frequency coefficient.
//
// Notation: j is a depth row of a segment counted from 0; L and W are the subfault length and
// width (km); vs (km/s) and rho (g/cm^3) belong to the layer at the row's centre depth, so
// vs^2 x rho x L x W x slip is a moment in units of 1e20 dyne-cm. a is the average subfault size
// (km), D and R the dip and rake factors. 0.017453292 is the 32-bit value of pi/180. Unless a
// line says otherwise, arithmetic is 32-bit and sums run in subfault order from 0.
#include <cmath>
#include <stdexcept>

#include "numbers.hpp"
#include "sim.hpp"

namespace korvex::sim {

namespace {

// Raw weights at or below this carry no significant moment.
constexpr float kWeightThreshold = 0.001f;

// The first layer reaching the depth, or the last one when none does (also for a NaN depth).
const state::InputLayer& layer_at(std::span<const state::InputLayer> vmod, float depth_km) {
    for (const state::InputLayer& layer : vmod) {
        if (layer.depth_km >= depth_km) return layer;
    }
    return vmod.back();
}

float dip_factor(float dip_deg) {
    if (45.0f <= dip_deg && dip_deg <= 90.0f) return (dip_deg - 45.0f) / -45.0f + 1.0f;
    if (0.0f <= dip_deg && dip_deg <= 45.0f) return 1.0f;
    return 0.0f;
}

float rake_factor(float rake_deg) {
    float r = std::fmod(rake_deg, 360.0f);
    if (r < 0.0f) r += 360.0f;
    if (r > 180.0f) r -= 360.0f;
    if (0.0f <= r && r <= 180.0f) return std::fabs(r - 90.0f) / -90.0f + 1.0f;
    return 0.0f;
}

}  // namespace

NormalisedSource normalise_source(const input::StochModel& stoch,
                                  std::span<const state::InputLayer> vmod_in) {
    if (vmod_in.empty()) throw std::runtime_error("velocity model has no layers");
    NormalisedSource result;
    result.weights.reserve(stoch.segments.size());
    float total = 0.0f;
    float size_sum = 0.0f;
    for (const input::Segment& segment : stoch.segments) {
        std::vector<MomentWeight>& weights = result.weights.emplace_back();
        weights.reserve(segment.subfaults.size());
        const float row_height_km =
            std::sin(segment.dip_deg * numbers::rad_per_deg) * segment.subfault_width_km;
        std::uint64_t row = 0;
        for (const auto subfaults : segment.depth_rows()) {
            const float centre_km =
                (static_cast<float>(row) + 0.5f) * row_height_km + segment.top_depth_km;
            const state::InputLayer& layer = layer_at(vmod_in, centre_km);
            // Rigidity times area in 64 bits, rounded once.
            const float rigidity_area =
                static_cast<float>(layer.vsh_km_s * layer.vsh_km_s * layer.density_g_cm3 *
                                   static_cast<double>(segment.subfault_length_km) *
                                   static_cast<double>(segment.subfault_width_km));
            for (const input::Subfault& subfault : subfaults) {
                const float raw = subfault.slip * rigidity_area;
                weights.push_back(raw);
                total += raw;
            }
            ++row;
        }
        size_sum += std::sqrt(segment.subfault_length_km * segment.subfault_width_km);
    }

    std::uint64_t significant = 0;
    float significant_sum = 0.0f;
    for (const auto& weights : result.weights) {
        for (const float raw : weights) {
            if (raw > kWeightThreshold) {
                ++significant;
                significant_sum += raw;
            }
        }
    }
    // Without a significant subfault there is nothing to normalise by (the quotient would be
    // 0/0): every weight becomes 0 and every subfault is later skipped.
    const float factor =
        significant == 0 ? 0.0f : static_cast<float>(significant) / significant_sum;
    for (auto& weights : result.weights) {
        for (float& weight : weights) weight *= factor;
    }

    result.scale = SourceScale{
        .avg_subfault_km = size_sum / static_cast<float>(stoch.segments.size()),
        .total_moment_dyn_cm = total * 1e20f,
        .subfault_count = significant,
    };
    return result;
}

SourceStrength SourceStrength::make(float stress_drop_bars, float avg_subfault_km,
                                    float total_moment_dyn_cm, std::uint64_t subfault_count) {
    const float a = avg_subfault_km;
    const float subevent_moment = stress_drop_bars * a * a * a * 1e21f;
    const float moment_scale =
        subfault_count == 0 ? 0.0f
                            : total_moment_dyn_cm /
                                  (std::sqrt(static_cast<float>(subfault_count)) * subevent_moment);
    return SourceStrength{.subevent_moment = subevent_moment, .moment_scale = moment_scale};
}

float alpha_t(float dip_deg, float rake_deg, float calpha) {
    return 1.0f / (dip_factor(dip_deg) * rake_factor(rake_deg) * calpha + 1.0f);
}

SegmentAngles SegmentAngles::for_segment(const input::Segment& segment, float calpha,
                                         float corner_const) {
    return SegmentAngles{
        .strike_rad = segment.strike_deg * numbers::rad_per_deg,
        .dip_rad = segment.dip_deg * numbers::rad_per_deg,
        .rake_rad = segment.rake_deg * numbers::rad_per_deg,
        .corner_coeff = corner_const / alpha_t(segment.dip_deg, segment.rake_deg, calpha),
    };
}

}  // namespace korvex::sim
