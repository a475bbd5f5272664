// Transform time through the service (thread-local plan lookup included) against a direct execute
// of the plan the service prepares for the same length and direction, on aligned data as the
// synthesis keeps it, and the cost of preparing such a plan. Transforming one array over and over
// grows it to infinities and NaNs, which the vector units handle at full speed; both sides of the
// comparison see the same data.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <complex>

#include "fft.hpp"

namespace {

using Series = korvex::fft::ComplexBuffer;

Series test_series(std::size_t n) {
    Series x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = {float(j % 13) - 6.0f, float(j % 5) - 2.0f};
    return x;
}

// The service's planner settings: an in-place single-precision transform planned by estimate.
fftwf_plan make_plan(Series& data) {
    auto* z = reinterpret_cast<fftwf_complex*>(data.data());
    const fftw_iodim64 dim{.n = static_cast<std::ptrdiff_t>(data.size()), .is = 1, .os = 1};
    return fftwf_plan_guru64_dft(1, &dim, 0, nullptr, z, z, FFTW_FORWARD, FFTW_ESTIMATE);
}

void BM_ServiceForward(benchmark::State& state) {
    Series data = test_series(static_cast<std::size_t>(state.range(0)));
    korvex::fft::forward(data);  // prepares the plan outside the timing
    for (auto _ : state) {
        korvex::fft::forward(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DirectExecute(benchmark::State& state) {
    Series data = test_series(static_cast<std::size_t>(state.range(0)));
    fftwf_plan plan = make_plan(data);
    auto* z = reinterpret_cast<fftwf_complex*>(data.data());
    for (auto _ : state) {
        fftwf_execute_dft(plan, z, z);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations());
}

void BM_PlanBuild(benchmark::State& state) {
    Series data = test_series(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        fftwf_plan plan = make_plan(data);
        benchmark::DoNotOptimize(plan);
        fftwf_destroy_plan(plan);
    }
}

BENCHMARK(BM_ServiceForward)->RangeMultiplier(2)->Range(1024, 16384);
BENCHMARK(BM_DirectExecute)->RangeMultiplier(2)->Range(1024, 16384);
BENCHMARK(BM_PlanBuild)->RangeMultiplier(2)->Range(1024, 16384);

}  // namespace
