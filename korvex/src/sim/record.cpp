/*
 * Bookkeeping of a station record: radiation modes and frequency caps per component, zeroed
 * three-row storage, saturating and checked sample-count arithmetic, and clipping and census
 * tallies that add up across segments. Placement::clip maps a transform of np2 samples starting at
 * a 1-based sample onto the record of ndata samples. It works in 64-bit signed arithmetic, so
 * negative starts and long transforms neither wrap nor overflow.
 */
#include "sim_record.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace korvex::sim {

namespace {

// Widened to 64 bits so that add_sample_counts can compare an exact sum against the 32-bit range.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Record lengths beyond 2^62 samples cannot be allocated; clamping keeps the signed arithmetic
// of placements exact for every record that can exist.
constexpr std::int64_t kLargestLength = std::int64_t{1} << 62;

// With both terms at most 2^62, start + length - 1 in clip stays inside int64 for any 32-bit
// start.
std::int64_t clamped(std::uint64_t length) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(length, kLargestLength));
}

}  // namespace

// A component outside the two horizontal cases falls through to Vertical.
RadiationMode radiation_mode(Component component) {
    switch (component) {
        case Component::E090:
            return Horizontal{-90.0f};
        case Component::N000:
            return Horizontal{0.0f};
        case Component::Vertical:
            break;
    }
    return Vertical{};
}

// Only the vertical is capped: an fmax of 25 Hz gives 15 Hz for Vertical and 25 Hz for E090 and
// N000.
float capped_fmax(Component component, float fmax_hz) {
    return component == Component::Vertical ? std::min(fmax_hz, 15.0f) : fmax_hz;
}

ComponentRows ComponentRows::zeros(std::size_t width) {
    // Three rows that cannot even be counted in bytes are memory that cannot be had.
    if (width > std::numeric_limits<std::size_t>::max() / 3 / sizeof(float)) throw std::bad_alloc();
    // All three rows sit in one zeroed vector of 3 x width floats.
    return ComponentRows{width, std::vector<float>(3 * width, 0.0f)};
}

// NaN gives 0 and values at or past ±2^31 saturate; the cast truncates toward zero, so 12.9 gives
// 12 and -0.5 gives 0.
std::int32_t to_sample_count(float samples) {
    if (std::isnan(samples)) return 0;
    if (samples >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (samples <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(samples);
}

std::optional<std::int32_t> add_sample_counts(std::int32_t a, std::int32_t b) {
    // A 64-bit sum of two 32-bit values cannot overflow; INT32_MAX + 1 gives nullopt.
    const std::int64_t sum = std::int64_t{a} + std::int64_t{b};
    if (sum < kInt32Min || sum > kInt32Max) return std::nullopt;
    return static_cast<std::int32_t>(sum);
}

Clipping Clipping::for_arrival(std::int32_t start_sample, float window_s,
                               float window_peak_fraction, float dt, std::uint64_t ndata) {
    // Samples by which the window's peak lies past the record's end: start 900, fraction 0.2,
    // window 10 s, dt 0.01, ndata 1000 gives 100 samples, so Clipping{1, 1.0 s}; a NaN is not
    // positive and counts as no loss.
    const float over = static_cast<float>(start_sample) + (window_peak_fraction * window_s) / dt -
                       static_cast<float>(ndata);
    if (over > 0.0f) return Clipping{1, over * dt};
    return Clipping{};
}

Clipping& Clipping::operator+=(const Clipping& other) {
    peaks_lost += other.peaks_lost;
    // Peaks lost add up, but the overrun keeps only the worst; a NaN overrun never replaces it.
    if (other.worst_overrun_s > worst_overrun_s) worst_overrun_s = other.worst_overrun_s;
    return *this;
}

Census& Census::operator+=(const Census& other) {
    pairs_attempted += other.pairs_attempted;
    pairs_outside_record += other.pairs_outside_record;
    samples_computed += other.samples_computed;
    samples_accumulated += other.samples_accumulated;
    return *this;
}

std::optional<Placement> Placement::clip(std::int32_t start_sample, std::size_t np2,
                                         std::uint64_t ndata) {
    const std::int64_t start = start_sample;
    // start -4, np2 16, ndata 10 gives first 1 and last 10: skip 5, offset 0, count 10. Start 8
    // gives skip 0, offset 7, count 3. Start 11 gives last < first and nothing.
    const std::int64_t first = std::max<std::int64_t>(start, 1);
    const std::int64_t last = std::min(start + clamped(np2) - 1, clamped(ndata));
    if (last < first) return std::nullopt;
    return Placement{
        .skip = static_cast<std::uint64_t>(first - start),
        .offset = static_cast<std::uint64_t>(first - 1),
        .count = static_cast<std::uint64_t>(last - first + 1),
    };
}

}  // namespace korvex::sim
