// The per-ray work of the spectral synthesis: one component's spectrum as the reference synthesis
// makes it (refresh of the shape, windowed-noise spectrum, radiation and inverse transform) at a
// typical transform length, and the radiation multipliers with the run's 1000 conical samples.
// The "allocs" counter is the number of heap allocations per iteration, which must stay 0: every
// buffer is sized beforehand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdlib>
#include <new>
#include <vector>

#include "radiation.hpp"
#include "reference_spectrum.hpp"
#include "rng/draw_source.hpp"
#include "stoc.hpp"
#include "stoc_plan.hpp"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// Kept out of line so that the compiler does not pair the inlined malloc of one with the free of
// another and report a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using korvex::radiation::RadiationAngles;
using korvex::rng::DrawSource;
using korvex::testing::radiate_and_invert;
using korvex::testing::ReferenceShape;
using korvex::testing::stochastic_spectrum;
using namespace korvex::stoc;

constexpr RadiationAngles angles{.strike_rad = 0.6f,
                                 .dip_rad = 1.0f,
                                 .rake_rad = 0.4f,
                                 .azimuth_rad = 2.1f,
                                 .takeoff_rad = 2.3f};

void count_allocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}

// One component's buffers and inputs at one transform length, with the transform plans of this
// thread already prepared.
struct Component {
    SourceModel model{.dt = 0.01f, .window_eps = 0.2f, .window_eta = 0.05f, .kappa_s = 0.04f};
    RayPath path{.distance_km = 20.0f,
                 .window_s = 10.0f,
                 .shear_velocity_km_s = 3.5f,
                 .density_g_cm3 = 2.7f,
                 .corner_frequency_hz = 1.5f,
                 .subevent_moment = 1e23f,
                 .moment_scale = 10.0f,
                 .fmax_hz = 12.0f,
                 .qbar = 0.02f};
    SpectrumPlan plan;
    ReferenceShape shape;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> series;
    std::vector<float> radiation;
    DrawSource rng = DrawSource::for_station(7);

    explicit Component(std::size_t np2)
        : plan(SpectrumPlan::make(np2, 0.01f, 0.6f, 0.2f, 0.05f)),
          shape(ReferenceShape::with_capacity(np2)),
          spectrum(plan.fold_count),
          series(np2),
          radiation(plan.fold_count, 0.7f) {
        shape.refresh(plan, model, path);
        stochastic_spectrum(rng, plan, shape, spectrum);
        radiate_and_invert(spectrum, radiation, series);
    }
};

void BM_ComponentSpectrum(benchmark::State& state) {
    Component c(static_cast<std::size_t>(state.range(0)));
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        c.rng.respawn(7);
        c.shape.refresh(c.plan, c.model, c.path);
        stochastic_spectrum(c.rng, c.plan, c.shape, c.spectrum);
        radiate_and_invert(c.spectrum, c.radiation, c.series);
        benchmark::DoNotOptimize(c.series.data());
        benchmark::ClobberMemory();
    }
    count_allocations(state, before);
}

// The three steps of BM_ComponentSpectrum on their own.
void BM_Refresh(benchmark::State& state) {
    Component c(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        c.shape.refresh(c.plan, c.model, c.path);
        benchmark::DoNotOptimize(c.shape.target.amplitude.data());
        benchmark::ClobberMemory();
    }
}

void BM_NoiseSpectrum(benchmark::State& state) {
    Component c(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        c.rng.respawn(7);
        stochastic_spectrum(c.rng, c.plan, c.shape, c.spectrum);
        benchmark::DoNotOptimize(c.spectrum.data());
        benchmark::ClobberMemory();
    }
}

void BM_RadiateAndInvert(benchmark::State& state) {
    Component c(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::complex<float>> noise = c.spectrum;
    for (auto _ : state) {
        std::copy(noise.begin(), noise.end(), c.spectrum.begin());
        radiate_and_invert(c.spectrum, c.radiation, c.series);
        benchmark::DoNotOptimize(c.series.data());
        benchmark::ClobberMemory();
    }
}

void BM_HorizontalRadiation(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const SpectrumPlan plan = SpectrumPlan::make(4096, 0.01f, 0.6f, 0.2f, 0.05f);
    std::vector<float> radiation(plan.fold_count);
    DrawSource rng = DrawSource::for_station(7);
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        rng.respawn(7);
        korvex::radiation::horizontal_radiation_spectrum(rng, angles, plan.frequency_hz, 0.0f,
                                                         samples, radiation);
        benchmark::DoNotOptimize(radiation.data());
        benchmark::ClobberMemory();
    }
    count_allocations(state, before);
}

void BM_VerticalRadiation(benchmark::State& state) {
    const auto samples = static_cast<std::size_t>(state.range(0));
    const SpectrumPlan plan = SpectrumPlan::make(4096, 0.01f, 0.6f, 0.2f, 0.05f);
    std::vector<float> radiation(plan.fold_count);
    DrawSource rng = DrawSource::for_station(7);
    std::vector<float> uniform_a(samples);
    std::vector<float> uniform_b(samples);
    rng.fill_uniform(uniform_a);
    rng.fill_uniform(uniform_b);
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        korvex::radiation::vertical_radiation_spectrum(angles, plan.frequency_hz, uniform_a,
                                                       uniform_b, samples, radiation);
        benchmark::DoNotOptimize(radiation.data());
        benchmark::ClobberMemory();
    }
    count_allocations(state, before);
}

BENCHMARK(BM_ComponentSpectrum)->Arg(4096)->Arg(224)->Arg(16384);
BENCHMARK(BM_Refresh)->Arg(4096);
BENCHMARK(BM_NoiseSpectrum)->Arg(4096);
BENCHMARK(BM_RadiateAndInvert)->Arg(4096);
BENCHMARK(BM_HorizontalRadiation)->Arg(1000);
BENCHMARK(BM_VerticalRadiation)->Arg(1000);

}  // namespace
