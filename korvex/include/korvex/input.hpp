// Slip model: fault segments diced into grids of subfaults, the whole source built from them,
// and the stations a batch is run for.
//
// Grid positions are 1-based: along_strike runs from 1 to along_strike_count away from the start
// of the top edge, down_dip from 1 to down_dip_count with row 1 along the top edge. Subfault lists
// are stored row by row down dip, so position (along_strike, down_dip) sits at list index
// (down_dip - 1) x along_strike_count + (along_strike - 1), the order of a (down_dip,
// along_strike) grid read row by row.
//
// Units: degrees for coordinates and angles, km for lengths and depths, s for times, cm for slip,
// bar for stress drop, km^2 for areas.
#pragma once

#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvex::input {

// Slip on one subfault, cm.
using Slip = float;

struct Subfault {
    Slip slip = 0;
    float rise_time_s = 0;
    float rupture_time_s = 0;  // from the origin time of the record
    float stress_drop_bars = 0;
};

// A 1-based position on a segment's grid.
struct GridPosition {
    std::uint64_t along_strike = 0;
    std::uint64_t down_dip = 0;

    bool operator==(const GridPosition&) const = default;
};

// Zero-based list index of a 1-based grid position on a grid of the given counts; a position
// outside the grid throws std::runtime_error "subfault (a,d) is outside the AxD grid", and a grid
// whose size does not fit in 64 bits std::overflow_error.
std::uint64_t grid_index(std::uint64_t along_strike, std::uint64_t down_dip,
                         std::uint64_t along_strike_count, std::uint64_t down_dip_count);

// One planar, rectangular fault segment. Invariant: subfaults holds exactly
// along_strike_count x down_dip_count entries in grid order. The lookups below check it, so a
// record assembled by hand with inconsistent counts fails with a message instead of reading
// outside its list.
struct Segment {
    float fault_lon_deg = 0;  // origin: the midpoint of the top edge
    float fault_lat_deg = 0;
    std::uint64_t along_strike_count = 0;  // grid columns
    std::uint64_t down_dip_count = 0;      // grid rows
    float subfault_length_km = 0;          // along strike
    float subfault_width_km = 0;           // down dip
    float strike_deg = 0;
    float dip_deg = 0;
    float rake_deg = 0;
    float top_depth_km = 0;
    float hypocentre_along_strike_km = 0;
    float hypocentre_down_dip_km = 0;  // from the top edge
    float along_strike_offset_km = 0;  // half the segment's along-strike length
    std::vector<Subfault> subfaults;

    // Zero-based list index of a grid position; a position outside the grid throws
    // std::runtime_error "subfault (a,d) is outside the AxD grid".
    std::uint64_t grid_index(std::uint64_t along_strike, std::uint64_t down_dip) const;

    const Subfault& at(std::uint64_t along_strike, std::uint64_t down_dip) const;

    std::uint64_t subfault_total() const { return subfaults.size(); }

    // The subfault list as consecutive rows of along_strike_count subfaults, top row first.
    auto depth_rows() const {
        const std::span<const Subfault> all = checked_subfaults();
        const std::uint64_t row_length = along_strike_count;
        return std::views::iota(std::uint64_t{0}, down_dip_count) |
               std::views::transform([all, row_length](std::uint64_t row) {
                   return all.subspan(row * row_length, row_length);
               });
    }

    // Every grid position, down_dip in the outer loop: (1,1), (2,1), ..., (1,2), ...
    auto depth_major() const {
        const std::uint64_t columns = along_strike_count;
        return std::views::iota(std::uint64_t{0}, down_dip_count) |
               std::views::transform([columns](std::uint64_t row) {
                   return std::views::iota(std::uint64_t{0}, columns) |
                          std::views::transform([row](std::uint64_t column) {
                              return GridPosition{column + 1, row + 1};
                          });
               }) |
               std::views::join;
    }

    // Every grid position, along_strike in the outer loop: (1,1), (1,2), ..., (2,1), ...
    auto strike_major() const {
        const std::uint64_t rows = down_dip_count;
        return std::views::iota(std::uint64_t{0}, along_strike_count) |
               std::views::transform([rows](std::uint64_t column) {
                   return std::views::iota(std::uint64_t{0}, rows) |
                          std::views::transform([column](std::uint64_t row) {
                              return GridPosition{column + 1, row + 1};
                          });
               }) |
               std::views::join;
    }

  private:
    // The subfault list after checking the grid invariant; a zero row length is refused too,
    // since it cannot be split into rows.
    std::span<const Subfault> checked_subfaults() const;
};

// A value every construction must name: it has no default, so leaving it out of a designated
// initialiser does not compile.
template <typename T>
struct Required {
    T value;

    Required(T given) : value(std::move(given)) {}
};

// Named construction of a Segment: SegmentBuilder{.fault_lon_deg = ..., ...}.build(). Every field
// is required; along_strike_offset_km is derived.
struct SegmentBuilder {
    Required<float> fault_lon_deg;
    Required<float> fault_lat_deg;
    Required<std::uint64_t> along_strike_count;
    Required<std::uint64_t> down_dip_count;
    Required<float> subfault_length_km;
    Required<float> subfault_width_km;
    Required<float> strike_deg;
    Required<float> dip_deg;
    Required<float> rake_deg;
    Required<float> top_depth_km;
    Required<float> hypocentre_along_strike_km;
    Required<float> hypocentre_down_dip_km;
    Required<std::vector<Subfault>> subfaults;

    // Throws std::overflow_error when the grid size does not fit in 64 bits and
    // std::runtime_error "subfault grid holds N entries, expected AxD" when the list does not
    // match the counts.
    Segment build() const&;
    Segment build() &&;
};

// The whole source: its segments in the caller's order and the quantities derived from them.
struct StochModel {
    std::vector<Segment> segments;
    std::uint64_t subfault_count = 0;
    float max_hypocentre_depth_km = 0;  // deepest segment hypocentre, never below 0

    // Derives the subfault count and the deepest hypocentre in one pass; a subfault count that does
    // not fit in 64 bits throws std::overflow_error.
    static StochModel make(std::vector<Segment> segments);
};

// One station of a batch.
struct Station {
    std::string name;  // a label only
    float longitude = 0;
    float latitude = 0;
    float kappa_s = 0;
    float q_exponent = 0;  // Q frequency exponent
};

}  // namespace korvex::input
