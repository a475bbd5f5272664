// Spectrum plans: everything about the synthesis of one subfault-ray contribution that depends
// only on its transform length np2 and on constants of the station run, computed once per length.
//
// Notation: dt is the sample interval (s), df = 1 / (np2 dt) the frequency step (Hz), f_i = i df
// the frequency of bin i = 0 ... np2/2, t_i = i dt the time of sample i = 0 ... np2-1, q the Q
// frequency exponent, eps and eta the window's peak and end fractions, b the envelope shape
// exponent (see SpectrumPlan::make). All values are 32-bit floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvex::stoc {

struct SpectrumPlan {
    std::vector<float> frequency_hz;      // f_i, np2/2 + 1 bins; bin 0 is 0 Hz, the last Nyquist
    std::vector<float> log_frequency_hz;  // ln f_i; bin 0 is -inf
    std::vector<float> path_exponent;     // f_i^(1 - q)
    std::vector<float> envelope_power;    // t_i^b, np2 samples
    std::vector<float> end_fade;  // end_fade(np2): the fade of a series' last np2/10 samples
    std::size_t np2 = 0;          // transform length, even, at least 2
    std::size_t fold_count = 0;   // np2/2 + 1, the bins of non-negative frequency

    // good_length of the integer part of 2 window_s / dt (a float quotient truncated toward zero;
    // negative and NaN quotients count as 0, those beyond the size range as the largest size).
    static std::size_t length_for(float window_s, float dt);

    // The smaller of length_for(window_s, dt) and good_length(2 remaining), remaining being the
    // number of record samples from the arrival's first sample (one-based, at least 1) to the end
    // of a record of ndata samples, and at least 1. Throws std::overflow_error only when both
    // are beyond any transform length.
    static std::size_t length_for_arrival(float window_s, float dt, std::int32_t start_sample,
                                          std::size_t ndata);

    // Throws std::runtime_error for an odd np2 or one below 2.
    static SpectrumPlan make(std::size_t np2, float dt, float q_exponent, float window_eps,
                             float window_eta);
};

// The half-cosine fade of the last m = count/10 samples of a count-sample series, reaching 0 at
// the last sample: (cos((j + 1) pi / m) + 1) / 2 for j = 0 ... m-1. Empty below 10 samples.
std::vector<float> end_fade(std::size_t count);

// The plans of one station run, keyed by length and built on first request with the run's
// constants; it only grows.
struct PlanCache {
    std::unordered_map<std::size_t, SpectrumPlan> plans;
    float dt = 0;
    float q_exponent = 0;
    float window_eps = 0;
    float window_eta = 0;

    static PlanCache make(float dt, float q_exponent, float window_eps, float window_eta);

    // The returned plan stays valid as long as the cache does.
    const SpectrumPlan& for_length(std::size_t np2);

    // The number of distinct lengths built so far.
    std::size_t size() const { return plans.size(); }
};

}  // namespace korvex::stoc
