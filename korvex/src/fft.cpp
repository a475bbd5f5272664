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

}  // namespace korvex::fft
