// Path-duration tables: how the duration of the signal grows with slant distance (km -> s).
// Slopes are formed in 32-bit arithmetic from the breakpoints.
#include <array>
#include <stdexcept>

#include "sim.hpp"

namespace korvex::sim {

namespace {

// Each breakpoint pairs start_km[k] with duration_s[k], and the starts ascend; from_breakpoints
// turns each pair of neighbouring points into one table row with its slope.
constexpr std::array<float, 6> kBt2014WusStartKm{0, 7, 45, 125, 175, 270};
constexpr std::array<float, 6> kBt2014WusDurationS{0, 2.4f, 8.4f, 10.9f, 17.4f, 34.2f};
constexpr std::array<float, 8> kBt2015EnaStartKm{0, 15, 35, 50, 125, 200, 392, 600};
// The two equal durations of 25.1 s at 50 and 125 km give the row starting at 50 km a slope of 0.
constexpr std::array<float, 8> kBt2015EnaDurationS{0,     2.6f,  17.5f, 25.1f,
                                                   25.1f, 28.5f, 46.0f, 69.1f};

}  // namespace

std::vector<DurationSegment> constant_slope(float slope_s_per_km) {
    return {
        DurationSegment{.start_km = 0.0f, .duration_s = 0.0f, .slope_s_per_km = slope_s_per_km}};
}

std::vector<DurationSegment> from_breakpoints(std::span<const float> start_km,
                                              std::span<const float> duration_s) {
    // Slopes come from neighbouring breakpoints, so one point gives no slope, and every start
    // needs its own duration.
    if (start_km.size() < 2 || start_km.size() != duration_s.size()) {
        throw std::runtime_error(
            "a path-duration table needs at least two breakpoints, each with one duration");
    }
    std::vector<DurationSegment> table;
    table.reserve(start_km.size());
    // Row k runs from breakpoint k towards k+1; for Bt2014Wus, row 1 has slope (8.4 - 2.4) / (45 -
    // 7) = 6/38, about 0.158 s/km.
    for (std::size_t k = 0; k + 1 < start_km.size(); ++k) {
        table.push_back(DurationSegment{
            .start_km = start_km[k],
            .duration_s = duration_s[k],
            .slope_s_per_km = (duration_s[k + 1] - duration_s[k]) / (start_km[k + 1] - start_km[k]),
        });
    }
    // The last breakpoint keeps the slope of the row before it, so durations go on growing past
    // the table's end; for Bt2014Wus beyond 270 km that is 16.8/95, about 0.177 s/km.
    table.push_back(DurationSegment{
        .start_km = start_km.back(),
        .duration_s = duration_s.back(),
        .slope_s_per_km = table.back().slope_s_per_km,
    });
    return table;
}

std::vector<DurationSegment> path_duration_table(config::PathDurationModel model) {
    switch (model) {
        case config::PathDurationModel::Gp2010:
            return constant_slope(0.063f);
        case config::PathDurationModel::Wus:
            return constant_slope(0.07f);
        case config::PathDurationModel::Ena:
            return constant_slope(0.1f);
        case config::PathDurationModel::Bt2014Wus:
            return from_breakpoints(kBt2014WusStartKm, kBt2014WusDurationS);
        case config::PathDurationModel::Bt2015Ena:
            return from_breakpoints(kBt2015EnaStartKm, kBt2015EnaDurationS);
    }
    // Reached only for a model value outside the listed enumerators.
    throw std::runtime_error("unknown path-duration model");
}

}  // namespace korvex::sim
