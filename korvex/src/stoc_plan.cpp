#include "stoc_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "fft.hpp"
#include "numbers.hpp"

namespace korvex::stoc {

namespace {

// The integer part of 2 window_s / dt: negative and NaN quotients count as 0, those beyond the
// size range as the largest size.
std::size_t window_samples(float window_s, float dt) {
    const float quotient = std::trunc((2.0f * window_s) / dt);
    if (!(quotient > 0.0f)) return 0;
    if (quotient >= 0x1p64f) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(quotient);
}

}  // namespace

std::size_t SpectrumPlan::length_for(float window_s, float dt) {
    return fft::good_length(window_samples(window_s, dt));
}

std::size_t SpectrumPlan::length_for_arrival(float window_s, float dt, std::int32_t start_sample,
                                             std::size_t ndata) {
    const auto first = static_cast<std::size_t>(std::max(start_sample, std::int32_t{1}));
    // Counted without signed arithmetic so that no record length can overflow: an arrival past
    // the end leaves one sample, and a doubled count past the size range saturates.
    const std::size_t remaining = first > ndata ? 1 : ndata - first + 1;
    const std::size_t doubled = remaining > std::numeric_limits<std::size_t>::max() / 2
                                    ? std::numeric_limits<std::size_t>::max()
                                    : 2 * remaining;
    // good_length never decreases, so the smaller count gives the smaller of the two lengths;
    // taking it first means a window or a record beyond any transform length is no failure as
    // long as the other bound is a real length.
    return fft::good_length(std::min(window_samples(window_s, dt), doubled));
}

SpectrumPlan SpectrumPlan::make(std::size_t np2, float dt, float q_exponent, float window_eps,
                                float window_eta) {
    if (np2 % 2 != 0 || np2 < 2) {
        throw std::runtime_error("a spectrum plan needs an even length of at least 2, got " +
                                 std::to_string(np2));
    }
    SpectrumPlan plan;
    const std::size_t half = np2 / 2;
    const float df = 1.0f / (static_cast<float>(np2) * dt);

    plan.frequency_hz.resize(half + 1);
    plan.log_frequency_hz.resize(half + 1);
    plan.path_exponent.resize(half + 1);
    const float path_power = 1.0f - q_exponent;
    for (std::size_t i = 0; i <= half; ++i) {
        const float f = static_cast<float>(i) * df;
        plan.frequency_hz[i] = f;
        plan.log_frequency_hz[i] = std::log(f);
        plan.path_exponent[i] = std::pow(f, path_power);
    }

    // b makes the envelope t^b exp(-c t) peak at eps of the window and fall to eta of its peak
    // at the window's end.
    const float b =
        (std::log(window_eta) * -window_eps) / ((std::log(window_eps) - 1.0f) * window_eps + 1.0f);
    plan.envelope_power.resize(np2);
    for (std::size_t i = 0; i < np2; ++i) {
        plan.envelope_power[i] = std::pow(static_cast<float>(i) * dt, b);
    }

    plan.end_fade = stoc::end_fade(np2);
    plan.np2 = np2;
    plan.fold_count = half + 1;
    return plan;
}

std::vector<float> end_fade(std::size_t count) {
    const std::size_t m = count / 10;
    std::vector<float> fade(m);
    if (m == 0) return fade;
    const float step = numbers::pi / static_cast<float>(m);
    for (std::size_t j = 0; j < m; ++j)
        fade[j] = (std::cos(static_cast<float>(j + 1) * step) + 1.0f) * 0.5f;
    return fade;
}

PlanCache PlanCache::make(float dt, float q_exponent, float window_eps, float window_eta) {
    return PlanCache{.plans = {},
                     .dt = dt,
                     .q_exponent = q_exponent,
                     .window_eps = window_eps,
                     .window_eta = window_eta};
}

const SpectrumPlan& PlanCache::for_length(std::size_t np2) {
    auto it = plans.find(np2);
    if (it == plans.end()) {
        it = plans.emplace(np2, SpectrumPlan::make(np2, dt, q_exponent, window_eps, window_eta))
                 .first;
    }
    return it->second;
}

}  // namespace korvex::stoc
