#include "sim/pass.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>

#include "fft.hpp"
#include "numbers.hpp"
#include "ray_green.hpp"
#include "sim/pairs.hpp"
#include "sim/seeds.hpp"
#include "site.hpp"

namespace korvex::sim {

namespace {

// The size of `count` rows, refused as memory that cannot be had when it does not fit.
std::size_t rows_of(std::size_t count, std::size_t width) {
    if (width > std::numeric_limits<std::size_t>::max() / count) throw std::bad_alloc();
    return count * width;
}

// The key of an envelope: its transform length and the bits of its window, so that a NaN window
// or a window of -0 is never taken for another.
struct EnvelopeKey {
    std::size_t np2 = 0;
    std::uint32_t window_bits = 0;

    bool operator==(const EnvelopeKey&) const = default;
};

// The pairs whose noise is drawn before any of them is synthesised: their trend recurrences,
// three rows a pair, advance together in the lanes of one pass (fft::quadratic_trends_of_rows
// takes 16 rows at most).
constexpr std::size_t kPairsDrawnTogether = 5;

// A pair traced and placed, its noise drawn into a slot of the pass's storage, waiting for its
// synthesis with its ray stream as the noise left it.
struct PendingPair {
    SubfaultSource source;
    TracedRay ray;
    Arrival arrival;
    Placement placement;
    const stoc::SpectrumPlan* plan;
    rng::DrawSource ray_rng;
};

// Buffers of one pass, sized once for the segment's longest window and reused by every pair,
// and what the pairs of the segment share.
struct PassStorage {
    std::size_t np2max;
    std::size_t stride;          // row length of spectra: foldmax, padded to keep rows aligned
    fft::ComplexBuffer spectra;  // three rows of bins 0 ... np2/2
    std::size_t noise_stride;    // row length of noise: np2max, padded likewise
    fft::RealBuffer noise;       // three rows a slot: a pending pair's deviates
    fft::RealBuffer envelopes;   // rows of noise_stride: the envelope of each slot's window
    std::array<std::size_t, kPairsDrawnTogether> envelope_row{};  // of each slot
    std::vector<PendingPair> pending;  // in the order the pass met them; pair k in slot k
    std::vector<float> radiation;      // fold_count of the longest plan
    std::vector<float> site_factors;   // scratch of a new site gain curve
    // The gain curve of each source layer and transform length met so far.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<float>> site_gains;
    // The horizontal radiation's blend of each transform length met so far.
    std::map<std::size_t, radiation::HorizontalBlend> horizontal_blends;
    radiation::ConeAzimuths cone;  // the vertical radiation's azimuth terms
    stoc::SpectrumShape shape;
    state::RayState ray_state;

    PassStorage(const stoc::SpectrumPlan& longest, const SegmentPass& segment,
                const RunContext& ctx)
        : np2max(longest.np2),
          stride(fft::aligned_stride(longest.fold_count)),
          spectra(rows_of(3, stride)),
          noise_stride(fft::aligned_real_stride(longest.np2)),
          noise(rows_of(3 * kPairsDrawnTogether, noise_stride)),
          envelopes(rows_of(kPairsDrawnTogether, noise_stride)),
          radiation(longest.fold_count),
          site_factors(ctx.run.site_table_len),
          cone(radiation::ConeAzimuths::of(ctx.deviates.radv_uniform_b, segment.angles.strike_rad,
                                           ctx.run.conical_sample_count)),
          shape(stoc::SpectrumShape::with_capacity(longest.np2)) {
        pending.reserve(kPairsDrawnTogether);
    }

    std::span<std::complex<float>> spectrum(Component c, const stoc::SpectrumPlan& plan) {
        return std::span(spectra).subspan(static_cast<std::size_t>(c) * stride, plan.fold_count);
    }

    std::span<float> envelope_of(std::size_t slot, std::size_t np2) {
        return std::span(envelopes).subspan(envelope_row[slot] * noise_stride, np2);
    }

    std::span<float> noise_row(std::size_t slot, Component c, std::size_t np2) {
        return std::span(noise).subspan((3 * slot + static_cast<std::size_t>(c)) * noise_stride,
                                        np2);
    }

    // The horizontal radiation's blend on a plan's bins, made on first request.
    const radiation::HorizontalBlend& horizontal_blend(const stoc::SpectrumPlan& plan) {
        auto [it, inserted] = horizontal_blends.try_emplace(plan.np2);
        if (inserted) it->second = radiation::HorizontalBlend::of(plan.frequency_hz);
        return it->second;
    }

    // The gain curve of a source layer on a plan's bins, made on first request.
    std::span<const float> site_gain(std::size_t layer, const stoc::SpectrumPlan& plan,
                                     const RunContext& ctx) {
        auto [it, inserted] = site_gains.try_emplace({layer, plan.np2});
        if (inserted) {
            site::site_amplification_factors(ctx.vmod, layer, ctx.siteamp_log_freq, site_factors);
            it->second.resize(plan.fold_count);
            site::site_gain_curve(plan.log_frequency_hz, ctx.siteamp_log_freq, site_factors,
                                  it->second);
        }
        return it->second;
    }
};

// Refreshes the shape's amplitude for one component of a pair: for the pair's first component,
// and again when the component's cap of fmax changes while fmax shapes the amplitude.
void refresh_amplitude(PassStorage& storage, const stoc::SpectrumPlan& plan,
                       const stoc::RayPath& path, const RunContext& ctx,
                       std::optional<float>& refreshed_fmax) {
    const bool stale =
        !refreshed_fmax || (stoc::uses_fmax(ctx.source_model) && path.fmax_hz != *refreshed_fmax);
    if (stale) {
        storage.shape.refresh_amplitude(plan, ctx.source_model, path);
        refreshed_fmax = path.fmax_hz;
    }
}

// Draws the noise of a placed pair into the next slot, the three components one after the other
// from the ray stream, before any radiation draws from it.
void draw_pending_noise(rng::DrawSource& ray_rng, const stoc::SpectrumPlan& plan,
                        PassStorage& storage, const SubfaultSource& source, const TracedRay& ray,
                        const Arrival& arrival, const Placement& placement) {
    const std::size_t slot = storage.pending.size();
    for (const Component c : kComponents) ray_rng.fill_normal(storage.noise_row(slot, c, plan.np2));
    storage.pending.push_back({
        .source = source,
        .ray = ray,
        .arrival = arrival,
        .placement = placement,
        .plan = &plan,
        .ray_rng = ray_rng,
    });
}

// Synthesises the pending pair of a slot, its noise trends given, and adds it, weighted, into
// the record.
void synthesise_pair(std::size_t slot, PendingPair& pair,
                     std::span<const fft::QuadraticTrend> trends, PassStorage& storage,
                     ComponentRows& record, const RunContext& ctx) {
    const stoc::SpectrumPlan& plan = *pair.plan;
    const SubfaultSource& source = pair.source;
    stoc::RayPath path{
        .distance_km = pair.ray.path_length_km,
        .window_s = source.window_s,
        .shear_velocity_km_s = source.shear_velocity_km_s,
        .density_g_cm3 = source.density_g_cm3,
        .corner_frequency_hz = source.corner_frequency_hz,
        .subevent_moment = source.strength.subevent_moment,
        .moment_scale = source.strength.moment_scale,
        .fmax_hz = 0,
        .qbar = pair.ray.qbar,
    };
    for (const Component c : kComponents) {
        stoc::window_and_transform(plan, storage.envelope_of(slot, plan.np2),
                                   trends[static_cast<std::size_t>(c)],
                                   storage.noise_row(slot, c, plan.np2), storage.spectrum(c, plan));
    }
    const std::array<float, 3> unit_factors = stoc::unit_factors(
        ctx.source_model.dt, storage.spectrum(Component::E090, plan),
        storage.spectrum(Component::N000, plan), storage.spectrum(Component::Vertical, plan));

    const std::span<const float> gain = storage.site_gain(source.layer, plan, ctx);
    const std::span<float> radiation = std::span(storage.radiation).first(plan.fold_count);
    std::optional<float> refreshed_fmax;
    for (const Component c : kComponents) {
        const RadiationMode mode = radiation_mode(c);
        if (const auto* horizontal = std::get_if<Horizontal>(&mode)) {
            radiation::horizontal_radiation_spectrum(
                pair.ray_rng, pair.arrival.angles, storage.horizontal_blend(plan),
                horizontal->azimuth_offset_deg * numbers::rad_per_deg, ctx.run.conical_sample_count,
                radiation);
        } else {
            radiation::vertical_radiation_spectrum(pair.arrival.angles, plan.frequency_hz,
                                                   ctx.deviates.radv_uniform_a, storage.cone,
                                                   ctx.run.conical_sample_count, radiation);
        }
        path.fmax_hz = capped_fmax(c, ctx.run.fmax_hz);
        refresh_amplitude(storage, plan, path, ctx, refreshed_fmax);
        const std::span<const float> series =
            stoc::shape_and_invert(storage.spectrum(c, plan), storage.shape,
                                   unit_factors[static_cast<std::size_t>(c)], gain, radiation);
        stoc::add_faded_series(series, plan.end_fade, source.weight, pair.placement.skip,
                               record.row(c).subspan(pair.placement.offset, pair.placement.count));
    }
}

// The envelopes of the pending pairs' windows, made together; a slot whose window and length
// are those of the slot before it (the next ray of the same subfault) shares its row.
void make_envelopes(PassStorage& storage, const RunContext& ctx) {
    std::vector<stoc::EnvelopeRequest> requests;
    requests.reserve(kPairsDrawnTogether);
    std::optional<EnvelopeKey> previous;
    for (std::size_t slot = 0; slot < storage.pending.size(); ++slot) {
        const PendingPair& pair = storage.pending[slot];
        const EnvelopeKey key{pair.plan->np2, std::bit_cast<std::uint32_t>(pair.source.window_s)};
        if (key == previous) {
            storage.envelope_row[slot] = storage.envelope_row[slot - 1];
            continue;
        }
        previous = key;
        storage.envelope_row[slot] = slot;
        requests.push_back({.plan = *pair.plan,
                            .window_s = pair.source.window_s,
                            .out = storage.envelope_of(slot, pair.plan->np2)});
    }
    stoc::fill_envelopes(ctx.source_model, requests);
}

// Synthesises the pending pairs in the order they were met, so that the record sums them as it
// would one at a time, and empties the slots.
void synthesise_pending(PassStorage& storage, ComponentRows& record, const RunContext& ctx) {
    std::array<std::size_t, 3 * kPairsDrawnTogether> lengths{};
    std::array<fft::QuadraticTrend, 3 * kPairsDrawnTogether> trends{};
    const std::size_t rows = 3 * storage.pending.size();
    for (std::size_t row = 0; row < rows; ++row) lengths[row] = storage.pending[row / 3].plan->np2;
    fft::quadratic_trends_of_rows(ctx.source_model.dt, storage.noise.data(), storage.noise_stride,
                                  std::span(lengths).first(rows), std::span(trends).first(rows));
    make_envelopes(storage, ctx);
    for (std::size_t slot = 0; slot < storage.pending.size(); ++slot) {
        synthesise_pair(slot, storage.pending[slot], std::span(trends).subspan(3 * slot, 3),
                        storage, record, ctx);
    }
    storage.pending.clear();
}

// The transform length of the segment's longest window, as an arrival at the record's first
// sample: no pair of the segment can ask for more. A window far beyond the record (a corner
// frequency near zero) must not size the storage, nor fail for a length the record never needs.
// The lengths of the single windows count too: with a negative sample interval the longest
// window in seconds is not the longest in samples.
std::size_t longest_pair_length(const WindowPass& windows, const RunScalars& run) {
    std::size_t longest =
        stoc::SpectrumPlan::length_for_arrival(windows.tmax, run.dt, 1, run.ndata);
    for (const float window_s : windows.window_s) {
        longest = std::max(longest,
                           stoc::SpectrumPlan::length_for_arrival(window_s, run.dt, 1, run.ndata));
    }
    return longest;
}

// The run's part in the walk over a segment's pairs: every subfault and every ray on a stream of
// its own, the clipping and census of every pair, and the noise of every placed pair drawn into
// the pass's storage, synthesised a batch at a time.
struct SynthesisPolicy {
    stoc::PlanCache& plans;
    PassStorage& storage;
    ComponentRows& record;
    const RunContext& ctx;
    std::uint64_t seed_of_segment = 0;
    std::uint64_t subfault_seed = 0;
    Clipping clipping{};
    Census census{};

    void enter_subfault(rng::DrawSource& rng, std::uint64_t grid_index) {
        subfault_seed = subfault_seed_in(seed_of_segment, grid_index);
        rng.respawn(subfault_seed);
    }

    void enter_ray(rng::DrawSource& rng, std::size_t ray_index) {
        rng.respawn(ray_stream_seed(subfault_seed, ray_index));
    }

    // A pair whose start leaves the 32-bit range lies far outside any record: its peak counts as
    // lost when the start is late, and nothing is placed.
    Clipping clip_for(std::optional<std::int32_t> start, float window_s) const {
        const std::int32_t at = start.value_or(std::numeric_limits<std::int32_t>::max());
        const RunScalars& run = ctx.run;
        return Clipping::for_arrival(at, window_s, run.window_peak_fraction, run.dt, run.ndata);
    }

    void skip_subfault(const SubfaultSource& source, std::optional<std::int32_t> earliest) {
        census.pairs_attempted += ctx.rayset.size();
        census.pairs_outside_record += ctx.rayset.size();
        for (std::size_t k = 0; k < ctx.rayset.size(); ++k)
            clipping += clip_for(earliest, source.window_s);
    }

    void count_traced(const PairTrace& pair) {
        clipping += clip_for(pair.arrival.start_sample, pair.source.window_s);
        census.pairs_attempted += 1;
    }

    const stoc::SpectrumPlan& plan_for(std::size_t np2) {
        const stoc::SpectrumPlan& plan = plans.for_length(np2);
        if (plan.np2 > storage.np2max) {
            throw std::runtime_error(
                "a pair's transform is longer than its segment's longest window allows");
        }
        return plan;
    }

    void miss(const PairTrace& pair) {
        count_traced(pair);
        census.pairs_outside_record += 1;
    }

    void place(rng::DrawSource& rng, const PairTrace& pair, const stoc::SpectrumPlan& plan,
               const Placement& placement) {
        count_traced(pair);
        census.samples_computed += plan.np2;
        census.samples_accumulated += placement.count;
        draw_pending_noise(rng, plan, storage, pair.source, pair.ray, pair.arrival, placement);
        if (storage.pending.size() == kPairsDrawnTogether) synthesise_pending(storage, record, ctx);
    }
};

}  // namespace

std::pair<Clipping, Census> subfault_pass(rng::DrawSource& rng, stoc::PlanCache& plans,
                                          ComponentRows& record, const SegmentPass& segment,
                                          const RunContext& ctx) {
    // The longest window's plan sizes the storage; it enters the cache even when no pair uses it.
    PassStorage storage(plans.for_length(longest_pair_length(segment.windows, ctx.run)), segment,
                        ctx);
    SynthesisPolicy policy{
        .plans = plans,
        .storage = storage,
        .record = record,
        .ctx = ctx,
        .seed_of_segment = segment_seed(ctx.station_seed, segment.index),
    };
    walk_segment_pairs(rng, storage.ray_state, segment, ctx, policy);
    synthesise_pending(storage, record, ctx);
    return {policy.clipping, policy.census};
}

}  // namespace korvex::sim
