#include "site.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korvex::site::apply_site_amplification;
using korvex::site::site_amplification_factors;
using korvex::site::site_gain_curve;
using korvex::state::Layer;
using korvex::state::VelocityModel;
using cf = std::complex<float>;

Layer layer(double thickness_km, double vsh_km_s, double density_g_cm3) {
    return Layer{.thickness_km = thickness_km,
                 .vp_km_s = 1.7 * vsh_km_s,
                 .vsh_km_s = vsh_km_s,
                 .density_g_cm3 = density_g_cm3,
                 .attenuation_p = 200,
                 .attenuation_s = 100};
}

// Air, four layers stiffening with depth, half-space. Shear travel times from the receiver to the
// layer bottoms: 0.5, 1.25, 2.583 and 5.44 s.
VelocityModel stiffening() {
    return {layer(0.0001f, 0.0005, 0.001), layer(0.5, 1.0, 2.0),
            layer(1.5, 2.0, 2.3),          layer(4, 3.0, 2.6),
            layer(10, 3.5, 2.8),           layer(0, 4.0, 3.0)};
}

std::vector<float> log_frequencies(const std::vector<double>& hz) {
    std::vector<float> logs;
    for (const double f : hz) logs.push_back(std::log(static_cast<float>(f)));
    return logs;
}

// The quarter-wavelength factor from its definition: the depth a shear wave reaches in tq and the
// density averaged over that travel time, the source layer continued downward past its top.
double quarter_wavelength_factor(const VelocityModel& vmod, std::uint64_t src, double f) {
    const double tq = 0.25 / f;
    double t = 0;
    double depth = 0;
    double density_time = 0;
    for (std::uint64_t k = 1; k <= src; ++k) {
        const Layer& l = vmod[k];
        const double crossing =
            k == src ? std::numeric_limits<double>::infinity() : l.thickness_km / l.vsh_km_s;
        const double spent = std::min(crossing, tq - t);
        depth += spent * l.vsh_km_s;
        density_time += spent * l.density_g_cm3;
        t += spent;
        if (t >= tq) break;
    }
    const double vbar = depth / tq;
    const double rhobar = density_time / tq;
    return 0.5 * std::log(vmod[src].vsh_km_s * vmod[src].density_g_cm3 / (vbar * rhobar));
}

TEST(SiteFactors, FollowTheQuarterWavelengthAverage) {
    const auto vmod = stiffening();
    // 70 Hz stays in layer 1; 0.3 Hz (tq 0.83 s) reaches layer 2; 0.01 Hz (tq 25 s) reaches
    // below the top of the source layer 4 for a source there, and of layer 3 for a source there.
    const std::vector<double> hz{0.01, 0.05, 0.1, 0.3, 1, 3, 10, 70};
    const auto table = log_frequencies(hz);
    for (const std::uint64_t src : {2u, 3u, 4u}) {
        std::vector<float> factors(table.size());
        site_amplification_factors(vmod, src, table, factors);
        for (std::size_t i = 0; i < hz.size(); ++i) {
            const double f = std::exp(double{table[i]});  // hz[i] as the table holds it
            EXPECT_NEAR(factors[i], quarter_wavelength_factor(vmod, src, f), 2e-6)
                << "source layer " << src << ", " << hz[i] << " Hz";
        }
        // Soft ground over a stiffer source amplifies, more at high frequency.
        EXPECT_GT(factors.back(), factors.front());
        EXPECT_GT(factors.front(), 0.0f);
    }
}

TEST(SiteFactors, SourceInLayerOneOrAboveGivesUnitGain) {
    const auto vmod = stiffening();
    const auto table = log_frequencies({0.01, 0.1, 1, 10, 70});
    // Bin frequencies of a 64-point transform at 0.01 s, bin 0 (zero frequency) unused.
    std::vector<float> bins(33);
    for (std::size_t k = 1; k < bins.size(); ++k) bins[k] = std::log(k / (64 * 0.01f));
    for (const std::uint64_t src : {0u, 1u}) {
        std::vector<float> factors(table.size());
        site_amplification_factors(vmod, src, table, factors);
        std::vector<float> gain(bins.size());
        site_gain_curve(bins, table, factors, gain);
        for (std::size_t k = 0; k < gain.size(); ++k) {
            EXPECT_NEAR(gain[k], 1.0f, 1e-6f) << "source layer " << src << " bin " << k;
        }
    }
}

// Log gain linear in log frequency between table points, flat outside the table.
TEST(SiteGainCurve, InterpolatesInLogFrequencyAndHoldsTheEnds) {
    const std::vector<double> table_hz{2, 2.5, 3, 8};
    const std::vector<float> factors{0.1f, 0.4f, -0.2f, 0.3f};
    const auto table = log_frequencies(table_hz);
    // Bin 0 is zero frequency and the last bin the Nyquist bin: both take the end factors.
    const std::vector<double> bin_hz{0, 1, 2, 2.2, 6, 8, 12, 16};
    std::vector<float> bins{-std::numeric_limits<float>::infinity()};
    for (std::size_t k = 1; k < bin_hz.size(); ++k) bins.push_back(std::log(float(bin_hz[k])));

    const auto expected_log_gain = [&](double f) {
        if (f <= table_hz.front()) return double{factors.front()};
        if (f >= table_hz.back()) return double{factors.back()};
        std::size_t i = 1;
        while (table_hz[i] < f) ++i;
        const double w = std::log(f / table_hz[i - 1]) / std::log(table_hz[i] / table_hz[i - 1]);
        return factors[i - 1] + w * (factors[i] - factors[i - 1]);
    };

    std::vector<float> gain(bins.size());
    site_gain_curve(bins, table, factors, gain);
    EXPECT_EQ(gain.front(), std::exp(factors.front()));
    EXPECT_EQ(gain.back(), std::exp(factors.back()));
    for (std::size_t k = 1; k + 1 < gain.size(); ++k) {
        EXPECT_NEAR(gain[k], std::exp(expected_log_gain(bin_hz[k])), 1e-6) << bin_hz[k] << " Hz";
    }
}

TEST(SiteGainCurve, ShortCurvesTakeOnlyTheEndFactors) {
    const auto table = log_frequencies({2, 4});
    const std::vector<float> factors{0.2f, -0.3f};
    std::vector<float> two(2);
    site_gain_curve(std::vector<float>{}, table, factors, two);
    EXPECT_EQ(two, (std::vector<float>{std::exp(0.2f), std::exp(-0.3f)}));
    std::vector<float> one(1);
    site_gain_curve(std::vector<float>{}, table, factors, one);
    EXPECT_EQ(one, std::vector<float>{std::exp(-0.3f)});
}

TEST(ApplySiteAmplification, ScalesEveryBinOfTheHalfSpectrum) {
    std::vector<cf> spectrum{{1, 0.5f}, {2, -1}, {3, 4}, {-1, 2}, {5, 0.25f}};
    const std::vector<float> gain{2, 0.5f, 3, 1.5f, 4};
    apply_site_amplification(spectrum, gain);
    const std::vector<cf> expected{{2, 1}, {1, -0.5f}, {9, 12}, {-1.5f, 3}, {20, 1}};
    EXPECT_EQ(spectrum, expected);

    std::vector<cf> two{{1, 1}, {2, -2}};
    apply_site_amplification(two, std::vector<float>{3, 0.5f});
    EXPECT_EQ(two, (std::vector<cf>{{3, 3}, {1, -1}}));
}

TEST(ApplySiteAmplification, RefusesAGainOfTheWrongLength) {
    std::vector<cf> spectrum(5);
    try {
        apply_site_amplification(spectrum, std::vector<float>(4, 1.0f));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "a gain curve covers the positive half plus Nyquist, 5 bins for a 8-point "
                  "transform");
    }
}

// Callers that break the size rules get an error instead of reads and writes past the arrays.
TEST(SitePreconditions, SizesThatWouldLeaveTheArraysAreRefused) {
    const auto vmod = stiffening();
    std::vector<float> table(3, 0.0f);
    std::vector<float> factors(3);
    std::vector<float> short_factors(2);
    EXPECT_THROW(site_amplification_factors(vmod, 6, table, factors), std::invalid_argument);
    EXPECT_THROW(site_amplification_factors(vmod, 2, table, short_factors), std::invalid_argument);
    std::vector<float> gain(10);
    EXPECT_THROW(site_gain_curve(std::vector<float>(5), table, factors, gain),
                 std::invalid_argument);
    std::vector<cf> empty;
    EXPECT_THROW(apply_site_amplification(empty, std::vector<float>{}), std::invalid_argument);
    std::vector<cf> one(1);
    EXPECT_THROW(apply_site_amplification(one, std::vector<float>(1)), std::invalid_argument);
}

}  // namespace
