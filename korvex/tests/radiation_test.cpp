#include "radiation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "rng/draw_source.hpp"

namespace {

using korvex::radiation::horizontal_radiation_spectrum;
using korvex::radiation::radiation_pattern;
using korvex::radiation::RadiationAngles;
using korvex::radiation::sv_radiation;
using korvex::radiation::vertical_radiation_spectrum;
using korvex::rng::DrawSource;
using Vec = std::array<double, 3>;

constexpr double pi = std::numbers::pi;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Pattern {
    double sh, sv;
};

// The far-field shear radiation of a double couple from its moment tensor, independent of the
// trigonometric expansion under test. Axes north, east, down; n the fault normal and d the slip
// direction of unit moment, g the ray direction leaving the source (takeoff from the downward
// vertical). The S displacement is the part of M g transverse to g; SV and SH are its components
// along the takeoff and azimuth unit vectors.
Pattern tensor_pattern(double strike, double dip, double rake, double azimuth, double takeoff) {
    const double ss = std::sin(strike), cs = std::cos(strike);
    const double sd = std::sin(dip), cd = std::cos(dip);
    const double sr = std::sin(rake), cr = std::cos(rake);
    const double si = std::sin(takeoff), ci = std::cos(takeoff);
    const double sa = std::sin(azimuth), ca = std::cos(azimuth);
    const Vec n{-sd * ss, sd * cs, -cd};
    const Vec d{cr * cs + cd * sr * ss, cr * ss - cd * sr * cs, -sr * sd};
    const Vec g{si * ca, si * sa, ci};
    const Vec e_takeoff{ci * ca, ci * sa, -si};
    const Vec e_azimuth{-sa, ca, 0};
    const double ng = dot(n, g);
    const double dg = dot(d, g);
    Vec mg{};
    for (int i = 0; i < 3; ++i) mg[i] = n[i] * dg + d[i] * ng;
    const double along = dot(mg, g);
    Vec s{};
    for (int i = 0; i < 3; ++i) s[i] = mg[i] - along * g[i];
    return {dot(s, e_azimuth), dot(s, e_takeoff)};
}

Pattern tensor_pattern(const RadiationAngles& a) {
    return tensor_pattern(a.strike_rad, a.dip_rad, a.rake_rad, a.azimuth_rad, a.takeoff_rad);
}

// The pattern seen by a horizontal component at direction angle c.
double projection(const Pattern& p, double c, double azimuth) {
    return p.sh * std::sin(c - azimuth) + p.sv * std::cos(c - azimuth);
}

// An oblique fault seen on an upgoing ray; its east and north projections are both well away
// from zero.
constexpr RadiationAngles oblique{.strike_rad = 0.6f,
                                  .dip_rad = 1.0f,
                                  .rake_rad = 0.4f,
                                  .azimuth_rad = 2.1f,
                                  .takeoff_rad = 2.3f};

TEST(RadiationPattern, MatchesTheMomentTensorFarField) {
    const RadiationAngles cases[] = {
        oblique,
        {.strike_rad = 0.0f,
         .dip_rad = 0.5f,
         .rake_rad = 1.5707964f,
         .azimuth_rad = 4.0f,
         .takeoff_rad = 1.2f},
        {.strike_rad = 5.5f,
         .dip_rad = 1.3f,
         .rake_rad = -2.0f,
         .azimuth_rad = 0.3f,
         .takeoff_rad = 2.9f},
        {.strike_rad = 2.0f,
         .dip_rad = 0.2f,
         .rake_rad = 3.0f,
         .azimuth_rad = 2.0f,
         .takeoff_rad = 0.1f},
    };
    for (const auto& a : cases) {
        const auto pattern = radiation_pattern(a);
        const Pattern expected = tensor_pattern(a);
        EXPECT_NEAR(pattern.sh, expected.sh, 2e-6) << a.strike_rad;
        EXPECT_NEAR(pattern.sv, expected.sv, 2e-6) << a.strike_rad;
        EXPECT_EQ(sv_radiation(a), pattern.sv);
    }
}

TEST(RadiationPattern, VerticalStrikeSlipOnAHorizontalRayIsPureShWithCosTwoPhi) {
    for (const float phi : {0.0f, 0.4f, 0.7853982f, 2.0f, 4.5f}) {
        const RadiationAngles a{.strike_rad = 0.3f,
                                .dip_rad = 1.5707964f,
                                .rake_rad = 0.0f,
                                .azimuth_rad = 0.3f + phi,
                                .takeoff_rad = 1.5707964f};
        const auto pattern = radiation_pattern(a);
        const double relative = double{a.azimuth_rad} - double{a.strike_rad};
        EXPECT_NEAR(pattern.sh, std::cos(2 * relative), 2e-6) << phi;
        EXPECT_NEAR(pattern.sv, 0.0, 1e-6) << phi;
    }
}

const std::vector<float> blend_frequencies{0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 10.0f};

TEST(HorizontalRadiation, BlendsTheSignedProjectionIntoTheSignedConicalGain) {
    for (const double component : {0.0, -pi / 2}) {
        const double polarity = projection(tensor_pattern(oblique), component, oblique.azimuth_rad);
        std::vector<float> radiation(blend_frequencies.size());
        DrawSource rng = DrawSource::for_station(11);
        horizontal_radiation_spectrum(rng, oblique, blend_frequencies,
                                      static_cast<float>(component), 1000, radiation);

        for (std::size_t k = 0; k <= 2; ++k) EXPECT_NEAR(radiation[k], polarity, 2e-6) << component;
        const double conical = std::abs(radiation.back());
        EXPECT_EQ(std::signbit(radiation.back()), std::signbit(polarity));
        EXPECT_EQ(radiation[6], radiation.back());
        const double theoretical = std::abs(polarity);
        const double w_2hz = 1.0;
        const double w_1_5hz = std::log(3.0) / std::log(4.0);
        const double sign = polarity < 0 ? -1 : 1;
        EXPECT_NEAR(radiation[3], sign * (theoretical + conical) / 2, 1e-6) << component;
        EXPECT_NEAR(radiation[4], sign * (theoretical + w_1_5hz * (conical - theoretical)), 1e-6);
        EXPECT_NEAR(radiation[5], sign * (theoretical + w_2hz * (conical - theoretical)), 1e-6);

        // The opposite direction sees the same pattern with the opposite sign.
        std::vector<float> opposite(blend_frequencies.size());
        DrawSource same = DrawSource::for_station(11);
        horizontal_radiation_spectrum(same, oblique, blend_frequencies,
                                      static_cast<float>(component + pi), 1000, opposite);
        for (std::size_t k = 0; k < radiation.size(); ++k) {
            EXPECT_NEAR(opposite[k], -radiation[k], 2e-5) << component << " bin " << k;
        }
    }
}

TEST(HorizontalRadiation, ZeroProjectionCountsAsPositive) {
    // A flat fault seen at a takeoff of 45 degrees, where cos^2 i - sin^2 i is exactly 0 in 32
    // bits, has SV exactly 0; the component along the ray's azimuth sees SH sin 0 + SV cos 0 = 0.
    const RadiationAngles a{.strike_rad = 0.0f,
                            .dip_rad = 0.0f,
                            .rake_rad = -2.5f,
                            .azimuth_rad = 1.0f,
                            .takeoff_rad = 0.7853982f};
    ASSERT_EQ(radiation_pattern(a).sv, 0.0f);
    std::vector<float> radiation(blend_frequencies.size());
    DrawSource rng = DrawSource::for_station(5);
    horizontal_radiation_spectrum(rng, a, blend_frequencies, a.azimuth_rad, 200, radiation);
    EXPECT_EQ(radiation[0], 0.0f);
    EXPECT_GT(radiation.back(), 0.0f);
}

TEST(HorizontalRadiation, ConicalGainIsTheRmsOverAnglesPerturbedAroundTheRay) {
    // An independent Monte-Carlo estimate: every angle moved uniformly by up to 45 degrees either
    // way from the ray's own, the projected tensor pattern squared and averaged.
    constexpr std::size_t reference_draws = 400000;
    std::mt19937_64 engine(2024);
    std::uniform_real_distribution<double> offset(-pi / 4, pi / 4);
    for (const double component : {0.0, -pi / 2}) {
        double sum = 0;
        for (std::size_t s = 0; s < reference_draws; ++s) {
            const double takeoff = oblique.takeoff_rad + offset(engine);
            const double azimuth = oblique.azimuth_rad + offset(engine);
            const double strike = oblique.strike_rad + offset(engine);
            const double dip = oblique.dip_rad + offset(engine);
            const double rake = oblique.rake_rad + offset(engine);
            const double v =
                projection(tensor_pattern(strike, dip, rake, azimuth, takeoff), component, azimuth);
            sum += v * v;
        }
        const double expected = std::sqrt(sum / reference_draws);

        std::vector<float> radiation(blend_frequencies.size());
        DrawSource rng = DrawSource::for_station(99);
        horizontal_radiation_spectrum(rng, oblique, blend_frequencies,
                                      static_cast<float>(component), 50000, radiation);
        EXPECT_NEAR(std::abs(radiation.back()) / expected, 1.0, 0.02) << component;
    }
}

TEST(HorizontalRadiation, DrawsFiveUniformsPerSampleInAngleOrder) {
    // With one sample the conical gain is |v| at the angles the five uniforms give, in the order
    // takeoff, azimuth, strike, dip, rake.
    const float component = -1.5707964f;
    DrawSource rng = DrawSource::for_station(42);
    DrawSource copy = rng;
    std::array<float, 5> u{};
    copy.fill_uniform(u);
    const auto moved = [](float angle, float uniform) {
        return double{angle} + (0.5 - double{uniform}) * pi / 2;
    };
    const double azimuth = moved(oblique.azimuth_rad, u[1]);
    const Pattern p =
        tensor_pattern(moved(oblique.strike_rad, u[2]), moved(oblique.dip_rad, u[3]),
                       moved(oblique.rake_rad, u[4]), azimuth, moved(oblique.takeoff_rad, u[0]));
    std::vector<float> radiation(blend_frequencies.size());
    horizontal_radiation_spectrum(rng, oblique, blend_frequencies, component, 1, radiation);
    EXPECT_NEAR(std::abs(radiation.back()), std::abs(projection(p, component, azimuth)), 5e-6);
    EXPECT_EQ(rng.uniform(), copy.uniform());

    // And 5 per sample for a longer run.
    DrawSource many = DrawSource::for_station(42);
    DrawSource skipped = many;
    std::vector<float> draws(5 * 300);
    skipped.fill_uniform(draws);
    horizontal_radiation_spectrum(many, oblique, blend_frequencies, component, 300, radiation);
    EXPECT_EQ(many.uniform(), skipped.uniform());
}

// Uniform pairs for the vertical cone from a generator of their own.
std::vector<float> uniforms(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> values(n);
    for (float& v : values) v = u(engine);
    return values;
}

// Half the mean of |SV sin t| over azimuth and over cos t uniform between the cone's limits,
// by the midpoint rule on a fine grid.
double vertical_cone_average(const RadiationAngles& a) {
    const double t_min = std::max(double{a.takeoff_rad} - 40 * pi / 180, pi / 2);
    const double t_max = std::min(double{a.takeoff_rad} + 40 * pi / 180, pi);
    constexpr int steps = 500;
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        const double fraction = (i + 0.5) / steps;
        const double t = std::acos(fraction * std::cos(t_max) + (1 - fraction) * std::cos(t_min));
        for (int j = 0; j < steps; ++j) {
            const double azimuth = 2 * pi * (j + 0.5) / steps;
            sum += std::abs(tensor_pattern(a.strike_rad, a.dip_rad, a.rake_rad, azimuth, t).sv *
                            std::sin(t));
        }
    }
    return 0.5 * sum / (double(steps) * steps);
}

TEST(VerticalRadiation, ConicalGainAveragesSvOverTheTakeoffCone) {
    // Takeoffs inside the cone's limits, straight up (the cone is pi - 40 deg ... pi) and
    // downgoing below pi/2 - 40 deg (the limits cross: pi/2 and takeoff + 40 deg).
    constexpr std::size_t count = 100000;
    const std::vector<float> ua = uniforms(count, 7);
    const std::vector<float> ub = uniforms(count, 8);
    const std::vector<float> above{5.0f};
    for (const float takeoff : {2.3f, 3.1415927f, 0.5f}) {
        RadiationAngles a = oblique;
        a.takeoff_rad = takeoff;
        std::vector<float> radiation(1);
        vertical_radiation_spectrum(a, above, ua, ub, count, radiation);
        EXPECT_NEAR(radiation[0] / vertical_cone_average(a), 1.0, 0.02) << takeoff;
    }
}

TEST(VerticalRadiation, BlendsTheSignedTheoreticalValueIntoTheConicalGain) {
    // SV sin(takeoff) of this ray is negative; the conical gain never is.
    RadiationAngles a = oblique;
    a.rake_rad = -1.2f;
    const double theoretical = tensor_pattern(a).sv * std::sin(double{a.takeoff_rad});
    ASSERT_LT(theoretical, -0.05);

    const std::vector<float> frequency{0.0f, 0.001f, 0.0055f, 0.01f, 0.02f, 5.0f};
    const std::vector<float> ua = uniforms(1000, 1);
    const std::vector<float> ub = uniforms(1000, 2);
    std::vector<float> radiation(frequency.size());
    vertical_radiation_spectrum(a, frequency, ua, ub, 1000, radiation);

    EXPECT_NEAR(radiation[0], theoretical, 1e-6);
    EXPECT_EQ(radiation[1], radiation[0]);
    const float conical = radiation.back();
    EXPECT_GT(conical, 0.0f);
    EXPECT_EQ(radiation[4], conical);
    EXPECT_NEAR(radiation[2], (theoretical + conical) / 2, 1e-5);
    EXPECT_NEAR(radiation[3], conical, 1e-5);
}

TEST(VerticalRadiation, ShortSecondUniformsSumFewerTermsButKeepTheDivisor) {
    const std::vector<float> above{5.0f};
    const std::vector<float> ua = uniforms(1000, 3);
    const std::vector<float> ub = uniforms(1000, 4);
    const std::vector<float> ub_half(ub.begin(), ub.begin() + 500);
    std::vector<float> whole(1);
    std::vector<float> halved(1);
    vertical_radiation_spectrum(oblique, above, ua, ub, 500, whole);
    vertical_radiation_spectrum(oblique, above, ua, ub_half, 1000, halved);
    EXPECT_FLOAT_EQ(halved[0], whole[0] / 2);
}

TEST(RadiationSpectra, RefuseBuffersThatDoNotFit) {
    const std::vector<float> frequency{0.0f, 1.0f, 2.0f};
    std::vector<float> short_radiation(2);
    std::vector<float> radiation(3);
    DrawSource rng = DrawSource::for_station(1);
    EXPECT_THROW(horizontal_radiation_spectrum(rng, oblique, frequency, 0.0f, 10, short_radiation),
                 std::runtime_error);
    const std::vector<float> ten = uniforms(10, 5);
    EXPECT_THROW(vertical_radiation_spectrum(oblique, frequency, ten, ten, 10, short_radiation),
                 std::runtime_error);
    EXPECT_THROW(vertical_radiation_spectrum(oblique, frequency, ten, ten, 11, radiation),
                 std::runtime_error);
    EXPECT_NO_THROW(vertical_radiation_spectrum(oblique, frequency, ten, ten, 10, radiation));
}

}  // namespace
