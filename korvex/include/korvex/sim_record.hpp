// The three-component record of a station and the bookkeeping of what lands in it: where an
// arrival's series is placed, what is lost past the end, and how much work was done.
//
// Sample numbers are 1-based: an arrival with start sample s puts sample k (from 0) of its
// series at record index s + k - 1. Start samples may be zero or negative; those samples fall
// before the record and are dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace korvex::sim {

// Row order of every three-row array, the output record included.
enum class Component : std::uint8_t { E090, N000, Vertical };

inline constexpr std::array<Component, 3> kComponents{Component::E090, Component::N000,
                                                      Component::Vertical};

// Horizontal components project the radiation onto their direction: -90 degrees for 090 (east),
// 0 for 000 (north). The vertical component has a radiation of its own.
struct Horizontal {
    float azimuth_offset_deg = 0;
};
struct Vertical {};
using RadiationMode = std::variant<Horizontal, Vertical>;

RadiationMode radiation_mode(Component component);

// The vertical component's spectrum stops at 15 Hz.
float capped_fmax(Component component, float fmax_hz);

// Three rows of `width` 32-bit floats in one row-major block.
struct ComponentRows {
    std::size_t width = 0;
    std::vector<float> values;

    // Throws std::bad_alloc when the rows cannot be had, their size not fitting in memory included.
    static ComponentRows zeros(std::size_t width);

    std::span<float> row(Component c) {
        return std::span<float>(values).subspan(static_cast<std::size_t>(c) * width, width);
    }
    std::span<const float> row(Component c) const {
        return std::span<const float>(values).subspan(static_cast<std::size_t>(c) * width, width);
    }
};

// Truncation toward zero to a signed 32-bit sample count, saturating at the range and mapping
// NaN to 0.
std::int32_t to_sample_count(float samples);

// The sum of two sample counts; nothing when it leaves the signed 32-bit range, in which case
// the pair is taken to lie outside the record.
std::optional<std::int32_t> add_sample_counts(std::int32_t a, std::int32_t b);

// Losses at the end of the record.
struct Clipping {
    std::uint64_t peaks_lost = 0;  // pairs whose window peak falls after the last sample
    float worst_overrun_s = 0;     // the largest such overrun

    // Whether the window peak, window_peak_fraction of the window after the arrival's start,
    // falls after the last sample.
    static Clipping for_arrival(std::int32_t start_sample, float window_s,
                                float window_peak_fraction, float dt, std::uint64_t ndata);

    // Adds the counts and keeps the larger overrun; a NaN overrun is ignored.
    Clipping& operator+=(const Clipping& other);
};

// Work counters of a pass or a whole station run.
struct Census {
    std::uint64_t pairs_attempted =
        0;  // subfault-ray pairs of subfaults above the weight threshold
    std::uint64_t pairs_outside_record = 0;  // of those, pairs that added nothing
    std::uint64_t samples_computed = 0;      // transform lengths of the synthesised pairs
    std::uint64_t samples_accumulated = 0;   // samples those pairs added into the record
    std::uint64_t transform_lengths = 0;     // distinct transform lengths of a station run

    // Adds the first four counters; transform_lengths belongs to the whole run.
    Census& operator+=(const Census& other);
};

// Where an arrival's series lands in the record.
struct Placement {
    std::uint64_t skip = 0;    // series samples dropped at the front
    std::uint64_t offset = 0;  // record index of the first kept sample
    std::uint64_t count = 0;   // samples kept

    // Nothing when the np2 samples from start_sample do not overlap the record's ndata samples.
    static std::optional<Placement> clip(std::int32_t start_sample, std::size_t np2,
                                         std::uint64_t ndata);
};

}  // namespace korvex::sim
