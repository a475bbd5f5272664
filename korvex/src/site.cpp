/*
 * Quarter-wavelength site amplification in three steps that a caller chains:
 * site_amplification_factors walks the velocity model down from the receiver at each table
 * frequency and stores the log amplification; site_gain_curve interpolates those logs onto a
 * spectrum's bins and exponentiates them; apply_site_amplification multiplies the half spectrum by
 * the gains. The factors and the table must match in length, and the gain curve must have one
 * value per spectrum bin. The functions share no state.
 */
#include "site.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace korvex::site {

namespace {

// The upper end of the last interpolation bracket: 1e15 as a 32-bit float, far above any log
// frequency, so the curve stays flat at the last factor.
constexpr float beyond_table = 999999986991104.0f;

// One 32-bit running quantity advanced by a 64-bit increment.
float advanced(float value, double increment) {
    // The sum is formed in 64 bits and rounded to 32 bits once, so each step of the walk rounds
    // exactly once.
    return static_cast<float>(static_cast<double>(value) + increment);
}

}  // namespace

void site_amplification_factors(const state::VelocityModel& vmod, std::uint64_t source_layer,
                                std::span<const float> table_log_frequency,
                                std::span<float> factors) {
    // A source above the receiver lies on the top of layer 1, as for its Green's function.
    const std::uint64_t src = source_layer == 0 ? 1 : source_layer;
    // This check also bounds the walk below: it reads vmod[k + 1] only while k < src, so it never
    // reads past the model, and vmod[1] exists.
    if (src >= vmod.size()) {
        throw std::invalid_argument("source layer " + std::to_string(source_layer) +
                                    " is outside a model of " + std::to_string(vmod.size()) +
                                    " layers");
    }
    if (factors.size() != table_log_frequency.size()) {
        throw std::invalid_argument("site factors need one entry per table frequency");
    }

    const state::Layer& source = vmod[src];
    const auto vdsrc = static_cast<float>(source.vsh_km_s * source.density_g_cm3);
    for (std::size_t i = 0; i < factors.size(); ++i) {
        const float f = std::exp(table_log_frequency[i]);
        // For example, f = 1 Hz gives tq = 0.25 s.
        const float tq = 0.25f / f;

        // Walk down until the quarter period is used up; the source layer bounds the walk, and
        // its properties are continued below its top when the quarter period reaches further.
        std::uint64_t k = 1;
        float t = static_cast<float>(vmod[1].thickness_km / vmod[1].vsh_km_s);
        float time_weighted_density = 0;
        float depth = 0;
        float previous_time = 0;
        // previous_time, depth and time_weighted_density always describe the layers above k. If
        // layer 1 is 0.5 km thick at 2 km/s and f = 1 Hz, then t = tq = 0.25 and the loop does not
        // run; this gives k = 1, dt = 0.25, zq = 0.5 km and vbar = 2 km/s.
        while (!(t >= tq || k == src)) {
            const state::Layer& layer = vmod[k];
            const state::Layer& next = vmod[k + 1];
            previous_time = t;
            time_weighted_density = advanced(
                time_weighted_density, (layer.density_g_cm3 * layer.thickness_km) / layer.vsh_km_s);
            depth = advanced(depth, layer.thickness_km);
            t = advanced(previous_time, next.thickness_km / next.vsh_km_s);
            ++k;
        }

        const state::Layer& stop = vmod[k];
        // This is the time left inside layer k. When the walk stops at the source layer, it can
        // exceed that layer's own travel time, so the source layer's properties continue below it.
        const float dt = tq - previous_time;
        const double zq = static_cast<double>(depth) + static_cast<double>(dt) * stop.vsh_km_s;
        const auto vbar = static_cast<float>(zq / static_cast<double>(tq));
        const auto rhobar = static_cast<float>((static_cast<double>(time_weighted_density) +
                                                static_cast<double>(dt) * stop.density_g_cm3) /
                                               static_cast<double>(tq));
        // Half the log is the log of the square root in the header's amplification.
        factors[i] = 0.5f * std::log(vdsrc / (vbar * rhobar));
    }
}

void site_gain_curve(std::span<const float> log_frequency_hz,
                     std::span<const float> table_log_frequency, std::span<const float> factors,
                     std::span<float> gain) {
    const std::size_t m = gain.size();
    const std::size_t nf = factors.size();
    if (m == 0 || nf == 0 || table_log_frequency.size() != nf) {
        throw std::invalid_argument(
            "a site gain curve needs bins and one factor per table frequency");
    }
    // Only bins 1 ... m - 2 read a frequency, so a curve of one or two bins needs none.
    if (m >= 3 && log_frequency_hz.size() < m - 1) {
        throw std::invalid_argument("the bin frequencies do not cover the gain curve");
    }

    gain[0] = std::exp(factors[0]);
    gain[m - 1] = std::exp(factors[nf - 1]);
    if (m < 3) return;

    // The first bracket has equal ends at factors[0], so every bin at or below the first table
    // frequency takes the first factor flat.
    float x_lo = 0;
    float y_lo = factors[0];
    float x_hi = table_log_frequency[0];
    float y_hi = factors[0];
    std::size_t i = 0;
    for (std::size_t j = 1; j + 1 < m; ++j) {
        const float x = log_frequency_hz[j];
        // The bracket only moves forward, which relies on increasing bin frequencies. After the
        // last table entry, i == nf stops further moves.
        if (x > x_hi && i < nf) {
            while (true) {
                x_lo = x_hi;
                y_lo = y_hi;
                if (i == nf - 1) {
                    x_hi = beyond_table;
                    y_hi = factors[nf - 1];
                    i = nf;
                    break;
                }
                ++i;
                x_hi = table_log_frequency[i];
                y_hi = factors[i];
                if (x <= x_hi) break;
            }
        }
        gain[j] = std::exp(((x - x_lo) * (y_hi - y_lo)) / (x_hi - x_lo) + y_lo);
    }
}

void apply_site_amplification(std::span<std::complex<float>> spectrum,
                              std::span<const float> gain) {
    if (spectrum.size() < 2) {
        throw std::invalid_argument(
            "a spectrum to amplify needs the two bins of a transform of at least 2 points");
    }
    if (gain.size() != spectrum.size()) {
        throw std::runtime_error("a gain curve covers the positive half plus Nyquist, " +
                                 std::to_string(spectrum.size()) + " bins for a " +
                                 std::to_string(2 * (spectrum.size() - 1)) + "-point transform");
    }
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        // One real gain scales both parts of a bin, so its phase is kept.
        spectrum[k] = {spectrum[k].real() * gain[k], spectrum[k].imag() * gain[k]};
    }
}

}  // namespace korvex::site
