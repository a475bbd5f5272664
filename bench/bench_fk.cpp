// Cost of the frequency-wavenumber kernel on the demo's crust and geometry: its parts (the layer
// recursion, the Bessel functions, the wavenumber sums), then the demo's table of Green's
// functions (its eight subfault depths, distances to 130 km every km, up to 1 Hz, 100 s) on one
// and two threads, and again from disk. The table's counters give its cost per depth and per
// distance, so that a run can be sized.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bessel.hpp"
#include "fk_demo_crust.hpp"
#include "green_table.hpp"
#include "layered_response.hpp"
#include "point_source.hpp"

namespace {

using korvex::fk::testing::demo_crust;

// The demo's subfault rows: 4 km at the top, 1.5 km wide, dipping 40°.
std::vector<double> demo_depths_km() {
    std::vector<double> depths;
    for (int row = 0; row < 8; ++row)
        depths.push_back(4.0 + (row + 0.5) * 1.5 * std::sin(40.0 * std::numbers::pi / 180.0));
    return depths;
}

std::vector<double> demo_distances_km() {
    std::vector<double> distances;
    for (int d = 1; d <= 130; ++d) distances.push_back(d);
    return distances;
}

const korvex::fk::RecordRequest demo_record{0.05, 100.0, 1.0};

void layer_recursion(benchmark::State& bench) {
    const auto stack =
        korvex::fk::split_stack(demo_crust, {7.0}, 0.0, 2.0 * std::numbers::pi, false);
    const std::complex<double> omega(2.0 * std::numbers::pi * 0.5, -0.025);
    for (auto _ : bench)
        benchmark::DoNotOptimize(korvex::fk::layered_response(stack, 0.7, omega, {true}));
}
BENCHMARK(layer_recursion);

void bessel_by_recurrence(benchmark::State& bench) {
    double x = 0.1;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(korvex::fk::bessel_j0_to_j3(x));
        x = x < 300.0 ? x + 0.37 : 0.1;
    }
}
BENCHMARK(bessel_by_recurrence);

void bessel_by_library(benchmark::State& bench) {
    double x = 0.1;
    for (auto _ : bench) {
        for (int n = 0; n < 4; ++n) benchmark::DoNotOptimize(std::cyl_bessel_j(double(n), x));
        x = x < 300.0 ? x + 0.37 : 0.1;
    }
}
BENCHMARK(bessel_by_library);

// One frequency (0.5 Hz) of the demo table for all eight depths, at one distance and at all 130:
// the difference is the cost of the Bessel sums, the rest that of the layer recursions.
void one_frequency(benchmark::State& bench) {
    auto distances = demo_distances_km();
    distances.resize(static_cast<std::size_t>(bench.range(0)));
    const auto r =
        korvex::fk::table_request(demo_crust, 0.0, demo_depths_km(), distances, demo_record);
    std::vector<double> k_max;
    for (const auto& a : r.accuracy) k_max.push_back(a.wavenumber_max_per_km);
    const auto grid = korvex::fk::discrete_grid(r.accuracy.front().wavenumber_step_per_km,
                                                *std::max_element(k_max.begin(), k_max.end()));
    const auto bessel = korvex::fk::bessel_table(grid, distances);
    const double omega = std::numbers::pi;
    const auto stack = korvex::fk::split_stack(demo_crust, r.depths_km, 0.0, omega, false);
    for (auto _ : bench)
        benchmark::DoNotOptimize(korvex::fk::green_sums(
            stack, grid, bessel, {omega, -r.accuracy.front().sigma_per_s}, k_max));
    bench.counters["wavenumbers"] = static_cast<double>(grid.k_per_km.size());
}
BENCHMARK(one_frequency)->Arg(1)->Arg(130)->Unit(benchmark::kMillisecond);

double process_cpu_s() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void report(benchmark::State& bench, const korvex::fk::GreenTableRequest& r, double cpu_s) {
    const double depths = static_cast<double>(r.depths_km.size());
    const double distances = static_cast<double>(r.distances_km.size());
    bench.counters["cpu_s"] = cpu_s;
    bench.counters["cpu_s_per_depth"] = cpu_s / depths;
    bench.counters["cpu_ms_per_depth_distance"] = 1e3 * cpu_s / (depths * distances);
    bench.counters["table_MiB"] = static_cast<double>(korvex::fk::green_table_bytes(r)) / 1048576.0;
}

void demo_table(benchmark::State& bench) {
    const auto r = korvex::fk::table_request(demo_crust, 0.0, demo_depths_km(), demo_distances_km(),
                                             demo_record);
    const auto threads = static_cast<unsigned>(bench.range(0));
    for (auto _ : bench) {
        const double start = process_cpu_s();
        benchmark::DoNotOptimize(korvex::fk::green_table(r, threads));
        report(bench, r, process_cpu_s() - start);
    }
}
BENCHMARK(demo_table)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The first call computes and writes the table, the second reads it.
void demo_table_from_disk(benchmark::State& bench) {
    const auto r = korvex::fk::table_request(demo_crust, 0.0, demo_depths_km(), demo_distances_km(),
                                             demo_record);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velmora-bench-fk-" + std::to_string(std::random_device{}()));
    korvex::fk::cached_green_table(r, 2, dir);
    for (auto _ : bench) benchmark::DoNotOptimize(korvex::fk::cached_green_table(r, 2, dir));
    std::filesystem::remove_all(dir);
}
BENCHMARK(demo_table_from_disk)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
