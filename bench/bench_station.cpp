// The reference scenario: one segment of 20 x 10 subfaults of 2 km, ray set [1, 2], 100 s at
// 0.01 s, stations at 5 to 60 km. Reports the time of one station and the throughput of one
// Simulator shared by one and by two threads.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "input_velocity.hpp"
#include "sim.hpp"
#include "sim_run.hpp"

namespace {

using namespace korvex;

sim::Simulator reference_simulator() {
    std::vector<input::Subfault> subfaults;
    for (int k = 0; k < 200; ++k) {
        subfaults.push_back({.slip = 100.0f + static_cast<float>(k % 7) * 20.0f, .rise_time_s = 1,
                             .rupture_time_s = 0.1f * static_cast<float>(k % 20), .stress_drop_bars = 50});
    }
    const auto segment = input::SegmentBuilder{
        .fault_lon_deg = -118.0f, .fault_lat_deg = 34.0f,
        .along_strike_count = std::uint64_t{20}, .down_dip_count = std::uint64_t{10},
        .subfault_length_km = 2.0f, .subfault_width_km = 2.0f,
        .strike_deg = 90.0f, .dip_deg = 45.0f, .rake_deg = 90.0f, .top_depth_km = 2.0f,
        .hypocentre_along_strike_km = 20.0f, .hypocentre_down_dip_km = 10.0f,
        .subfaults = std::move(subfaults),
    }.build();
    const std::vector<state::InputLayer> layers{
        {0, 1.0f, 3.5, 2.0, 2.3, 200, 100}, {0, 4.0f, 5.5, 3.2, 2.6, 400, 200},
        {0, 20.0f, 6.3, 3.6, 2.8, 600, 300}, {0, 0.0f, 7.9, 4.5, 3.3, 900, 450},
    };
    const config::HfConfig config{
        .source = {.rupture_velocity = {.frac = 0.8f, .shallow = 0.7f, .deep = 1.0f, .rv_sig1 = 0.0f},
                   .czero = 1.0f, .calpha = 0.5f},
        .path = {.rayset = {{1}, {2}}, .path_duration = config::PathDurationModel::Bt2014Wus},
        .site = {.f_max_hz = 25.0f},
        .record = {.duration_s = 100.0f, .dt_s = 0.01f},
    };
    return sim::Simulator::make(config, input::StochModel::make({segment}),
                                *input::build_velocity_model(layers, 4.4))
        .value();
}

input::Station station(int k) {
    const float km = 5.0f + 55.0f * static_cast<float>(k % 8) / 7.0f;
    return {.name = "s", .longitude = -118.0f, .latitude = 34.0f + km / 111.0f, .kappa_s = 0.03f, .q_exponent = 0.6f};
}

void BM_OneStation(benchmark::State& state) {
    const auto simulator = reference_simulator();
    int k = 0;
    for (auto _ : state) {
        auto result = simulator.run_station(station(k), static_cast<std::uint64_t>(k));
        benchmark::DoNotOptimize(result.acc.values.data());
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneStation)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Eight stations split over `threads` threads sharing one Simulator; wall time per batch.
void BM_EightStations(benchmark::State& state) {
    const auto simulator = reference_simulator();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int k = t; k < 8; k += threads) benchmark::DoNotOptimize(simulator.run_station(station(k), 1).acc.values.data());
            });
        }
        for (auto& thread : pool) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_EightStations)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
