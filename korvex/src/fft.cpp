#include "fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace korvex::fft {

static_assert(sizeof(std::size_t) == 8, "transform lengths are 64-bit sizes");

std::size_t good_length(std::size_t at_least) {
    constexpr std::size_t largest = std::size_t{1} << 63;
    if (at_least > largest) {
        throw std::overflow_error("a transform length of at least " + std::to_string(at_least) +
                                  " overflows the unsigned size type and is not a real request");
    }
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const std::size_t m : {1u, 3u, 5u, 7u}) {
        std::size_t candidate = 2 * m;
        // A candidate that would pass half the size range cannot beat the power of two, which
        // always fits below 2^63.
        while (candidate < at_least && candidate <= largest / 2) candidate *= 2;
        if (candidate >= at_least && candidate < best) best = candidate;
    }
    return best;
}

namespace {

// FFTW's planner keeps global state: plans are made and destroyed one at a time, process-wide.
// Executing a finished plan on new arrays is safe from any thread.
std::mutex planner_mutex;

enum class Kind : std::uint8_t { ComplexForward, ComplexInverse, RealForward, RealInverse };

// A prepared plan; destroyed under the planner lock when its thread ends. Complex plans work in
// place, real ones from one array into another.
class Plan {
  public:
    Plan(Kind kind, std::size_t length, void* in, void* out) : kind_(kind) {
        std::lock_guard lock(planner_mutex);
        // FFTW_ESTIMATE plans without touching the arrays, so the caller's data serves as the
        // planning array; its alignment is the one the plan will assume.
        const fftw_iodim64 dim{.n = static_cast<std::ptrdiff_t>(length), .is = 1, .os = 1};
        auto* complex_in = static_cast<fftwf_complex*>(in);
        switch (kind) {
            case Kind::ComplexForward:
            case Kind::ComplexInverse:
                plan_ = fftwf_plan_guru64_dft(
                    1, &dim, 0, nullptr, complex_in, complex_in,
                    kind == Kind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
                break;
            case Kind::RealForward:
                plan_ = fftwf_plan_guru64_dft_r2c(1, &dim, 0, nullptr, static_cast<float*>(in),
                                                  static_cast<fftwf_complex*>(out), FFTW_ESTIMATE);
                break;
            case Kind::RealInverse:
                plan_ = fftwf_plan_guru64_dft_c2r(1, &dim, 0, nullptr, complex_in,
                                                  static_cast<float*>(out), FFTW_ESTIMATE);
                break;
        }
        if (plan_ == nullptr) {
            throw std::runtime_error("the transform engine could not prepare a plan of length " +
                                     std::to_string(length));
        }
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan() {
        std::lock_guard lock(planner_mutex);
        fftwf_destroy_plan(plan_);
    }

    void execute(void* in, void* out) const {
        switch (kind_) {
            case Kind::ComplexForward:
            case Kind::ComplexInverse:
                fftwf_execute_dft(plan_, static_cast<fftwf_complex*>(in),
                                  static_cast<fftwf_complex*>(in));
                return;
            case Kind::RealForward:
                fftwf_execute_dft_r2c(plan_, static_cast<float*>(in),
                                      static_cast<fftwf_complex*>(out));
                return;
            case Kind::RealInverse:
                fftwf_execute_dft_c2r(plan_, static_cast<fftwf_complex*>(in),
                                      static_cast<float*>(out));
                return;
        }
    }

  private:
    Kind kind_;
    fftwf_plan plan_ = nullptr;
};

struct PlanKey {
    std::size_t length;
    Kind kind;

    bool operator==(const PlanKey&) const = default;
};

struct PlanKeyHash {
    std::size_t operator()(const PlanKey& key) const {
        return std::hash<std::size_t>{}(key.length) ^ (static_cast<std::size_t>(key.kind) << 62);
    }
};

// Plans are made for, and only ever run on, kAlignment-aligned arrays.
const Plan& plan_for(Kind kind, std::size_t length, void* aligned_in, void* aligned_out) {
    thread_local std::unordered_map<PlanKey, Plan, PlanKeyHash> plans;
    const PlanKey key{length, kind};
    auto it = plans.find(key);
    if (it == plans.end()) it = plans.try_emplace(key, kind, length, aligned_in, aligned_out).first;
    return it->second;
}

bool is_aligned(const void* data) {
    return reinterpret_cast<std::uintptr_t>(data) % kAlignment == 0;
}

void require_even(std::size_t length) {
    if (length % 2 != 0) {
        throw std::runtime_error("the transform requires an even length, got " +
                                 std::to_string(length));
    }
}

// Scratch arrays of this thread for data that does not lie on kAlignment boundaries.
template <typename T>
std::span<T> scratch(std::size_t n) {
    thread_local std::vector<T, AlignedAllocator<T>> buffer;
    if (buffer.size() < n) buffer.resize(n);
    return std::span(buffer).first(n);
}

}  // namespace

void transform(std::span<std::complex<float>> data, bool forward) {
    require_even(data.size());
    if (data.empty()) return;
    const Kind kind = forward ? Kind::ComplexForward : Kind::ComplexInverse;
    if (is_aligned(data.data())) {
        plan_for(kind, data.size(), data.data(), data.data()).execute(data.data(), data.data());
        return;
    }
    const std::span<std::complex<float>> copy = scratch<std::complex<float>>(data.size());
    std::ranges::copy(data, copy.begin());
    plan_for(kind, data.size(), copy.data(), copy.data()).execute(copy.data(), copy.data());
    std::ranges::copy(copy, data.begin());
}

void forward_real(std::span<const float> series, std::span<std::complex<float>> bins) {
    const std::size_t n = series.size();
    require_even(n);
    if (n == 0 || bins.size() != n / 2 + 1) {
        throw std::runtime_error("a real transform of " + std::to_string(n) + " samples has " +
                                 std::to_string(n / 2 + 1) + " bins, given " +
                                 std::to_string(bins.size()));
    }
    // The transform only reads the series: the engine preserves the input of real forward plans.
    auto* in = const_cast<float*>(series.data());
    std::complex<float>* out = bins.data();
    const bool copy_out = !is_aligned(out);
    if (!is_aligned(in)) {
        const std::span<float> copy = scratch<float>(n);
        std::ranges::copy(series, copy.begin());
        in = copy.data();
    }
    if (copy_out) out = scratch<std::complex<float>>(bins.size()).data();
    plan_for(Kind::RealForward, n, in, out).execute(in, out);
    if (copy_out) std::copy_n(out, bins.size(), bins.begin());
}

std::span<const float> inverse_real(std::span<std::complex<float>> bins) {
    if (bins.size() < 2) {
        throw std::runtime_error(
            "a real transform needs the 2 or more bins of an even length, given " +
            std::to_string(bins.size()));
    }
    const std::size_t n = 2 * (bins.size() - 1);
    std::complex<float>* in = bins.data();
    if (!is_aligned(in)) {
        const std::span<std::complex<float>> copy = scratch<std::complex<float>>(bins.size());
        std::ranges::copy(bins, copy.begin());
        in = copy.data();
    }
    // Its own scratch, not the one that may hold the copied bins.
    thread_local RealBuffer series;
    if (series.size() < n) series.resize(n);
    plan_for(Kind::RealInverse, n, in, series.data()).execute(in, series.data());
    return std::span<const float>(series).first(n);
}

namespace {

// Four floats of one vector register. Each lane does the arithmetic a scalar would, in the same
// order and rounding: lanes only run several recurrences in the time of one.
using FourLanes = float __attribute__((vector_size(16)));

// The trends of R <= 4 series of n >= 2 samples each, series r in lane r: the recurrences wait
// on their own arithmetic, not on each other's.
template <std::size_t R>
std::array<QuadraticTrend, R> trends_of(float dt, const std::array<const float*, R>& rows,
                                        std::size_t n) {
    static_assert(R <= 4);
    const float h = dt * 0.5f;
    const float d = (dt * h) / 3.0f;
    const auto samples_at = [&rows](std::size_t i) {
        FourLanes lanes{};
        for (std::size_t r = 0; r < R; ++r) lanes[r] = rows[r][i];
        return lanes;
    };
    FourLanes ve{};
    FourLanes de{};
    FourLanes a = samples_at(0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const FourLanes next = samples_at(i + 1);
        de = (de + dt * ve) + (2.0f * a + next) * d;
        ve = ve + (a + next) * h;
        a = next;
    }

    const float t = static_cast<float>(n - 1) * dt;
    std::array<QuadraticTrend, R> trends{};
    for (std::size_t r = 0; r < R; ++r) {
        trends[r].dt = dt;
        trends[r].c1 = ((-3.0f / t) * de[r] + ve[r]) * (2.0f / t);
        trends[r].c2 = (((2.0f / t) * de[r] - ve[r]) * (6.0f / t)) / t;
    }
    return trends;
}

}  // namespace

std::array<QuadraticTrend, 3> quadratic_trends(float dt, std::span<const float> first,
                                               std::span<const float> second,
                                               std::span<const float> third) {
    if (second.size() != first.size() || third.size() != first.size()) {
        throw std::invalid_argument("series whose trends are removed together need one length");
    }
    if (first.size() < 2) return {QuadraticTrend{.dt = dt}, {.dt = dt}, {.dt = dt}};
    return trends_of<3>(dt, {first.data(), second.data(), third.data()}, first.size());
}

void remove_quadratic_trend(float dt, std::span<float> acceleration) {
    if (acceleration.size() < 2) return;
    const QuadraticTrend trend = trends_of<1>(dt, {acceleration.data()}, acceleration.size())[0];
    for_each_detrended(trend, acceleration,
                       [&](std::size_t j, float value) { acceleration[j] = value; });
}

void remove_quadratic_trends(float dt, std::span<float> first, std::span<float> second,
                             std::span<float> third) {
    const std::array<QuadraticTrend, 3> trends = quadratic_trends(dt, first, second, third);
    if (first.size() < 2) return;
    const std::array<std::span<float>, 3> rows{first, second, third};
    for (std::size_t r = 0; r < 3; ++r) {
        for_each_detrended(trends[r], rows[r],
                           [&](std::size_t j, float value) { rows[r][j] = value; });
    }
}

}  // namespace korvex::fft
