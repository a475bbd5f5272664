// Notation: a = along_strike_count, d = down_dip_count (as 32-bit floats where lengths and areas
// are formed); 0.017453292 is the 32-bit value of pi/180. Every float below is 32-bit and every
// sum runs in the stated order, starting from 0.
#include "input.hpp"

#include <cmath>
#include <stdexcept>

#include "numbers.hpp"

namespace korvex::input {

namespace {

// Multiplies the two counts with the compiler's overflow check and throws instead of wrapping; a
// zero count gives 0.
std::uint64_t grid_size(std::uint64_t along_strike_count, std::uint64_t down_dip_count) {
    std::uint64_t n = 0;
    if (__builtin_mul_overflow(along_strike_count, down_dip_count, &n)) {
        throw std::overflow_error("a subfault grid of " + std::to_string(along_strike_count) + "x" +
                                  std::to_string(down_dip_count) +
                                  " entries does not fit in 64 bits");
    }
    return n;
}

// Throws unless the flat subfault vector holds exactly a × d entries, so any row-major index below
// a × d is in range.
void require_grid_length(std::uint64_t length, std::uint64_t along_strike_count,
                         std::uint64_t down_dip_count) {
    if (length != grid_size(along_strike_count, down_dip_count)) {
        throw std::runtime_error("subfault grid holds " + std::to_string(length) +
                                 " entries, expected " + std::to_string(along_strike_count) + "x" +
                                 std::to_string(down_dip_count));
    }
}

// Depth of the segment's hypocentre below the top of the model.
float hypocentre_depth_km(const Segment& segment) {
    // For a dip of 30°, 10 km down dip and a top at 2 km: 0.5·10 + 2 = 7 km.
    return std::sin(segment.dip_deg * numbers::rad_per_deg) * segment.hypocentre_down_dip_km +
           segment.top_depth_km;
}

template <typename Builder>
Segment build_segment(Builder&& builder) {
    // Designated initialisers run in order and subfaults comes last, so an rvalue builder gives up
    // its vector only after every other field has been read.
    const std::uint64_t columns = builder.along_strike_count.value;
    const std::uint64_t rows = builder.down_dip_count.value;
    require_grid_length(builder.subfaults.value.size(), columns, rows);
    // The offset is half the segment's along-strike length, a × length / 2, which centres the
    // subfault columns on the fault origin.
    return Segment{
        .fault_lon_deg = builder.fault_lon_deg.value,
        .fault_lat_deg = builder.fault_lat_deg.value,
        .along_strike_count = columns,
        .down_dip_count = rows,
        .subfault_length_km = builder.subfault_length_km.value,
        .subfault_width_km = builder.subfault_width_km.value,
        .strike_deg = builder.strike_deg.value,
        .dip_deg = builder.dip_deg.value,
        .rake_deg = builder.rake_deg.value,
        .top_depth_km = builder.top_depth_km.value,
        .hypocentre_along_strike_km = builder.hypocentre_along_strike_km.value,
        .hypocentre_down_dip_km = builder.hypocentre_down_dip_km.value,
        .along_strike_offset_km =
            static_cast<float>(columns) * 0.5f * builder.subfault_length_km.value,
        .subfaults = std::forward<Builder>(builder).subfaults.value,
    };
}

}  // namespace

std::uint64_t grid_index(std::uint64_t along_strike, std::uint64_t down_dip,
                         std::uint64_t along_strike_count, std::uint64_t down_dip_count) {
    // Positions are one-based and are checked against both counts before any arithmetic.
    if (along_strike < 1 || along_strike > along_strike_count || down_dip < 1 ||
        down_dip > down_dip_count) {
        throw std::runtime_error("subfault (" + std::to_string(along_strike) + "," +
                                 std::to_string(down_dip) + ") is outside the " +
                                 std::to_string(along_strike_count) + "x" +
                                 std::to_string(down_dip_count) + " grid");
    }
    // Inside the grid the index is below a x d, so it fits whenever the grid size does.
    grid_size(along_strike_count, down_dip_count);
    // Row-major with down-dip rows: in a 4 × 3 grid, subfault (2, 3) is at (3 − 1)·4 + (2 − 1) =
    // 9.
    return (down_dip - 1) * along_strike_count + (along_strike - 1);
}

std::uint64_t Segment::grid_index(std::uint64_t along_strike, std::uint64_t down_dip) const {
    return input::grid_index(along_strike, down_dip, along_strike_count, down_dip_count);
}

const Subfault& Segment::at(std::uint64_t along_strike, std::uint64_t down_dip) const {
    const std::uint64_t index = grid_index(along_strike, down_dip);
    // The length check runs on every access, so a vector that does not hold a × d entries throws
    // here instead of being indexed past its end.
    require_grid_length(subfaults.size(), along_strike_count, down_dip_count);
    return subfaults[index];
}

std::span<const Subfault> Segment::checked_subfaults() const {
    // A zero along-strike count is refused first, with its own message, even though an empty
    // vector would pass the length check.
    if (along_strike_count == 0) {
        throw std::runtime_error("a segment without subfaults along strike has no depth rows");
    }
    require_grid_length(subfaults.size(), along_strike_count, down_dip_count);
    return subfaults;
}

Segment SegmentBuilder::build() const& { return build_segment(*this); }

// The rvalue overload forwards the builder, so its subfault vector is moved rather than copied.
Segment SegmentBuilder::build() && { return build_segment(std::move(*this)); }

StochModel StochModel::make(std::vector<Segment> segments) {
    std::uint64_t subfault_count = 0;
    // Starting at 0 keeps the maximum from going negative: if every hypocentre lies above the
    // model top, the result is 0.
    float max_hypocentre_depth_km = 0.0f;
    for (const Segment& segment : segments) {
        const std::uint64_t n = grid_size(segment.along_strike_count, segment.down_dip_count);
        // Each segment's count and the running total are both checked for overflow.
        if (__builtin_add_overflow(subfault_count, n, &subfault_count)) {
            throw std::overflow_error("the slip model holds more subfaults than fit in 64 bits");
        }
        // A strict comparison keeps a NaN depth out of the running maximum.
        const float depth = hypocentre_depth_km(segment);
        if (depth > max_hypocentre_depth_km) max_hypocentre_depth_km = depth;
    }
    return StochModel{
        .segments = std::move(segments),
        .subfault_count = subfault_count,
        .max_hypocentre_depth_km = max_hypocentre_depth_km,
    };
}

}  // namespace korvex::input
