// Cost of the source set-up done once per source: building a large segment from its subfault
// list, and building a Simulator over a many-segment slip model.
#include <benchmark/benchmark.h>

#include <vector>

#include "input.hpp"
#include "input_velocity.hpp"
#include "sim.hpp"

namespace {

using korvex::input::Segment;
using korvex::input::SegmentBuilder;
using korvex::input::StochModel;
using korvex::input::Subfault;

std::vector<Subfault> grid(std::uint64_t columns, std::uint64_t rows) {
    std::vector<Subfault> subfaults;
    subfaults.reserve(columns * rows);
    for (std::uint64_t k = 0; k < columns * rows; ++k) {
        subfaults.push_back(Subfault{.slip = static_cast<float>(k % 97) * 3.0f,
                                     .rise_time_s = 1.5f,
                                     .rupture_time_s = static_cast<float>(k % 131) * 0.1f,
                                     .stress_drop_bars = 50.0f});
    }
    return subfaults;
}

Segment segment(std::uint64_t columns, std::uint64_t rows, float top_depth_km) {
    return SegmentBuilder{
        .fault_lon_deg = -118.5f,
        .fault_lat_deg = 34.2f,
        .along_strike_count = columns,
        .down_dip_count = rows,
        .subfault_length_km = 0.5f,
        .subfault_width_km = 0.4f,
        .strike_deg = 120.0f,
        .dip_deg = 40.0f,
        .rake_deg = 100.0f,
        .top_depth_km = top_depth_km,
        .hypocentre_along_strike_km = 20.0f,
        .hypocentre_down_dip_km = 10.0f,
        .subfaults = grid(columns, rows),
    }
        .build();
}

std::vector<korvex::state::InputLayer> crust() {
    std::vector<korvex::state::InputLayer> layers;
    const double vs[] = {0.5, 1.2, 2.0, 2.8, 3.2, 3.5, 3.7, 4.0};
    for (double v : vs) {
        layers.push_back({.thickness_km = 2.5f,
                          .vp_km_s = v * 1.73,
                          .vsh_km_s = v,
                          .density_g_cm3 = 1.8 + 0.2 * v,
                          .attenuation_p = 200,
                          .attenuation_s = 100});
    }
    return *korvex::input::build_velocity_model(layers, 3.9);
}

void BM_BuildSegment400x400(benchmark::State& state) {
    for (auto _ : state) {
        SegmentBuilder builder{
            .fault_lon_deg = 0.0f,
            .fault_lat_deg = 0.0f,
            .along_strike_count = 400,
            .down_dip_count = 400,
            .subfault_length_km = 0.5f,
            .subfault_width_km = 0.5f,
            .strike_deg = 0.0f,
            .dip_deg = 60.0f,
            .rake_deg = 90.0f,
            .top_depth_km = 1.0f,
            .hypocentre_along_strike_km = 100.0f,
            .hypocentre_down_dip_km = 100.0f,
            .subfaults = grid(400, 400),
        };
        benchmark::DoNotOptimize(std::move(builder).build());
    }
}
BENCHMARK(BM_BuildSegment400x400)->Unit(benchmark::kMillisecond);

void BM_BuildSimulator10x100x50(benchmark::State& state) {
    std::vector<Segment> segments;
    for (int s = 0; s < 10; ++s) {
        segments.push_back(segment(100, 50, 0.5f * static_cast<float>(s)));
    }
    const StochModel model = StochModel::make(std::move(segments));
    const std::vector<korvex::state::InputLayer> layers = crust();
    korvex::config::HfConfig config{
        .source =
            {.rupture_velocity = {.frac = 0.8f, .shallow = 0.7f, .deep = 1.2f, .rv_sig1 = 0.1f},
             .czero = 1.8f,
             .calpha = 0.5f},
        .path = {.rayset = {{0}, {1}, {2}, {3}, {4}},
                 .path_duration = korvex::config::PathDurationModel::Bt2014Wus},
        .site = {.f_max_hz = 25.0f},
        .record = {.duration_s = 100.0f, .dt_s = 0.01f},
    };
    for (auto _ : state) {
        auto sim = korvex::sim::Simulator::make(config, model, layers);
        benchmark::DoNotOptimize(sim);
    }
}
BENCHMARK(BM_BuildSimulator10x100x50)->Unit(benchmark::kMillisecond);

}  // namespace
