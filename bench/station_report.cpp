// The station figures of the reference scenario in one run:
//   - station time: the mean over its eight stations, today's engine against the baseline
//     engine, in interleaved rounds so that a change of load falls on both;
//   - kernel floor: what the station's essential kernels cost when each is timed alone (its
//     transforms at the lengths its pairs use, its normal deviates, its radiation samples and its
//     Green's functions), counted per station by the census of its pairs, and timed in every
//     round beside the engines, so that the ratio of the two compares times under one load;
//   - peak resident memory of this process.
// Times are the CPU time of this thread, so that other work on the machine stretches them less.
// Usage: station_report [rounds] [pair-lengths file for bench/threads_and_numpy.py]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "engines/scenario.hpp"
#include "fft.hpp"
#include "radiation.hpp"
#include "rng/draw_source.hpp"
#include "stoc_plan.hpp"

namespace {

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Time of one call of f: the median over seven batches, each the mean over as many calls as fill
// min_seconds, after one unmeasured call. The median, like the station time's, lets a burst of
// other work on the machine stretch one batch without moving the figure.
template <typename F>
double seconds_per_call(F&& f, double min_seconds = 0.02) {
    f();
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        std::size_t calls = 0;
        const double start = cpu_seconds();
        do {
            f();
            ++calls;
        } while (cpu_seconds() - start < min_seconds);
        batches.push_back((cpu_seconds() - start) / static_cast<double>(calls));
    }
    return median(batches);
}

// Mean time per station of one pass over all stations of a run.
double station_mean_s(const bench::StationRun& run, std::size_t stations) {
    const double start = cpu_seconds();
    for (std::size_t k = 0; k < stations; ++k) {
        const std::vector<float> record = run(k);
        if (record.empty()) std::abort();
    }
    return (cpu_seconds() - start) / static_cast<double>(stations);
}

struct Floor {
    double transforms_s = 0;
    double normals_s = 0;
    double radiation_s = 0;
    double greens_s = 0;

    double total() const { return transforms_s + normals_s + radiation_s + greens_s; }
};

// Kernel costs of all stations of the census, each kernel timed alone.
Floor kernel_floor(const bench::PairCensus& census, std::uint64_t conical_samples) {
    using namespace korvex;
    std::map<std::size_t, std::size_t> pairs_of_length;
    for (const std::size_t np2 : census.lengths) ++pairs_of_length[np2];

    Floor floor;
    std::size_t deviates = 0;
    for (const auto& [np2, pairs] : pairs_of_length) {
        // Forward and inverse as a component uses them; the growing values reach infinities,
        // which the vector units handle at full speed.
        fft::RealBuffer series(np2);
        fft::ComplexBuffer bins(np2 / 2 + 1);
        for (std::size_t j = 0; j < np2; ++j) series[j] = static_cast<float>(j % 13) - 6.0f;
        const double pair_s = seconds_per_call([&] {
            fft::forward_real(series, bins);
            fft::inverse_real(bins);
        });
        floor.transforms_s += 3.0 * static_cast<double>(pairs) * pair_s;
        deviates += 3 * np2 * pairs;
    }

    rng::DrawSource source = rng::DrawSource::for_station(7);
    std::vector<float> noise(3 * 4096);
    const double normal_s =
        seconds_per_call([&] { source.fill_normal(noise); }) / static_cast<double>(noise.size());
    floor.normals_s = normal_s * static_cast<double>(deviates);

    // Two bins leave the conical samples as the whole of the work.
    const radiation::RadiationAngles angles{.strike_rad = 1.5707964f,
                                            .dip_rad = 0.7853982f,
                                            .rake_rad = 1.5707964f,
                                            .azimuth_rad = 0.2f,
                                            .takeoff_rad = 2.3f};
    const std::vector<float> bins{0.0f, 50.0f};
    std::vector<float> radiation(2);
    std::vector<float> uniform_a(conical_samples);
    std::vector<float> uniform_b(conical_samples);
    source.fill_uniform(uniform_a);
    source.fill_uniform(uniform_b);
    const double horizontal_s = seconds_per_call([&] {
        radiation::horizontal_radiation_spectrum(source, angles, bins, 0.0f, conical_samples,
                                                 radiation);
    });
    const double vertical_s = seconds_per_call([&] {
        radiation::vertical_radiation_spectrum(angles, bins, uniform_a, uniform_b, conical_samples,
                                               radiation);
    });
    floor.radiation_s =
        static_cast<double>(census.lengths.size()) * (2.0 * horizontal_s + vertical_s);

    floor.greens_s = seconds_per_call(census.trace_all);
    return floor;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const bench::ScenarioData scenario = bench::reference_scenario();
    const std::size_t stations = scenario.stations.size();
    const bench::StationRun today = bench::current_engine(scenario);
    const bench::StationRun baseline = bench::baseline_engine(scenario);

    std::vector<double> today_s;
    std::vector<double> baseline_s;
    const bench::PairCensus census = bench::pair_census(scenario);
    if (argc > 2) {
        std::ofstream out(argv[2]);
        out << stations << '\n';
        for (const std::size_t np2 : census.lengths) out << np2 << '\n';
    }
    const double per_station = 1.0 / static_cast<double>(stations);

    // Every round times both engines and the kernels, so that each ratio compares times taken
    // under one load; the figures are medians over the rounds.
    std::vector<double> ratios;
    std::vector<Floor> floors;
    std::vector<double> floor_ratios;
    for (int r = 0; r < rounds; ++r) {
        today_s.push_back(station_mean_s(today, stations));
        baseline_s.push_back(station_mean_s(baseline, stations));
        floors.push_back(kernel_floor(census, 1000));
        ratios.push_back(baseline_s.back() / today_s.back());
        floor_ratios.push_back(today_s.back() / (floors.back().total() * per_station));
    }
    const auto median_of = [&floors](double Floor::* part) {
        std::vector<double> values;
        for (const Floor& f : floors) values.push_back(f.*part);
        return median(values);
    };
    const Floor floor{.transforms_s = median_of(&Floor::transforms_s),
                      .normals_s = median_of(&Floor::normals_s),
                      .radiation_s = median_of(&Floor::radiation_s),
                      .greens_s = median_of(&Floor::greens_s)};

    std::printf(
        "reference scenario: %zu stations, %.1f placed pairs and %.1f Green's functions per "
        "station\n",
        stations, static_cast<double>(census.lengths.size()) * per_station,
        static_cast<double>(census.green_count) * per_station);
    std::printf(
        "station CPU time (mean over the stations, median of %d rounds): %.1f ms; baseline engine "
        "%.1f ms\n",
        rounds, 1e3 * median(today_s), 1e3 * median(baseline_s));
    std::printf("ratio against the baseline build: %.2fx faster (rounds:", median(ratios));
    for (const double r : ratios) std::printf(" %.2f", r);
    std::printf(")\n");
    std::printf(
        "kernel floor per station: %.1f ms (transforms %.1f, normal deviates %.1f, radiation "
        "samples %.1f, Green's functions %.1f)\n",
        1e3 * floor.total() * per_station, 1e3 * floor.transforms_s * per_station,
        1e3 * floor.normals_s * per_station, 1e3 * floor.radiation_s * per_station,
        1e3 * floor.greens_s * per_station);
    std::printf("station time / kernel floor: %.2f (rounds:", median(floor_ratios));
    for (const double r : floor_ratios) std::printf(" %.2f", r);
    std::printf(")\n");
    // On a shared machine other work only ever adds time: the least round of each is the one it
    // disturbed least, a steadier figure than the medians when the rounds swing.
    std::vector<double> floor_totals;
    for (const Floor& f : floors) floor_totals.push_back(f.total() * per_station);
    const double least_today = std::ranges::min(today_s);
    const double least_floor = std::ranges::min(floor_totals);
    std::printf(
        "least of the rounds: station %.1f ms, baseline engine %.1f ms (%.2fx faster), kernel "
        "floor %.1f ms (station / floor %.2f)\n",
        1e3 * least_today, 1e3 * std::ranges::min(baseline_s),
        std::ranges::min(baseline_s) / least_today, 1e3 * least_floor, least_today / least_floor);
    std::printf("peak RSS of this process: %.1f MiB\n",
                static_cast<double>(peak_rss_kib()) / 1024.0);
    return 0;
}
