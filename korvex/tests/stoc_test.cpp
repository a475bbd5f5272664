/*
 * Tests the stochastic spectral synthesis against its definitions. The envelope must have unit
 * energy and end where its window says, the amplitude must follow a double-precision source and
 * path spectrum, and the reference noise spectrum must be normalised and draw one deviate per
 * sample. The inverse transform must apply the radiation multiplier, the 1/(0.4473 N) scale and
 * the end fade. The helpers station, ray and plan_for fix every input but the one each case
 * varies. Each test makes a plan first, refreshes a shape from it, and only then builds spectra or
 * series, since those read the refreshed envelope, amplitude and dt. The last group checks that
 * the fused station-pass steps reproduce the reference steps to the bit.
 */
#include "stoc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "fft.hpp"
#include "reference_spectrum.hpp"
#include "rng/draw_source.hpp"
#include "site.hpp"
#include "stoc_plan.hpp"

namespace {

using korvex::rng::DrawSource;
using korvex::stoc::RayPath;
using korvex::stoc::SourceModel;
using korvex::stoc::SpectrumPlan;
using korvex::stoc::SpectrumShape;
using korvex::testing::radiate_and_invert;
using korvex::testing::ReferenceShape;
using korvex::testing::stochastic_spectrum;
using cf = std::complex<float>;

constexpr double pi = std::numbers::pi;
// q is shared by plan_for and target_amplitude, so the attenuation exponent 1 - q = 0.4 stays the
// same on both sides of each comparison.
constexpr float q_exponent = 0.6f;

// Every case uses dt = 0.01 s, window_eps 0.2 and window_eta 0.05; the envelope test expects its
// peak at 0.2 of the window and its end at 0.05 of the peak.
SourceModel station(float kappa_s) {
    return SourceModel{.dt = 0.01f, .window_eps = 0.2f, .window_eta = 0.05f, .kappa_s = kappa_s};
}

// A fixed 20 km path; only the window varies, and the amplitude test overrides fmax_hz and
// moment_scale per case.
RayPath ray(float window_s) {
    return RayPath{.distance_km = 20.0f,
                   .window_s = window_s,
                   .shear_velocity_km_s = 3.5f,
                   .density_g_cm3 = 2.7f,
                   .corner_frequency_hz = 1.5f,
                   .subevent_moment = 1e23f,
                   .moment_scale = 10.0f,
                   .fmax_hz = 12.0f,
                   .qbar = 0.02f};
}

SpectrumPlan plan_for(std::size_t np2, const SourceModel& model) {
    // The plan depends on dt and the window parameters but not on kappa, so one plan can serve
    // models that differ only in kappa.
    return SpectrumPlan::make(np2, model.dt, q_exponent, model.window_eps, model.window_eta);
}

// The target amplitude from its physical definition, in double precision: an omega-squared
// acceleration source of moment M0 scaled by 0.8946 / (4 pi rho beta^3), spreading 1/R,
// attenuation exp(-pi f^(1-q) qbar), the kappa or fmax cut, and the moment ratio of the sum.
double target_amplitude(double f, const SourceModel& model, const RayPath& path) {
    // Velocity goes from km/s to cm/s by 1e5, and distance likewise at the return, to match
    // density in g/cm3.
    const double beta = double{path.shear_velocity_km_s} * 1e5;
    const double cc = 0.8946 / (4 * pi * path.density_g_cm3 * beta * beta * beta);
    const double omega = 2 * pi * f;
    const double fc = path.corner_frequency_hz;
    const double source = cc * path.subevent_moment * omega * omega / (1 + (f / fc) * (f / fc));
    const double attenuation = std::exp(-pi * std::pow(f, 1.0 - q_exponent) * path.qbar);
    // Only a positive kappa picks the exponential cut; zero and negative kappa fall back to the
    // fmax cut, as the amplitude cases expect.
    const double cut =
        model.kappa_s > 0 ? std::exp(-pi * model.kappa_s * f) : 1 / (1 + f / path.fmax_hz);
    const double s = path.moment_scale;
    // The ratio runs from s at f = 0 down toward 1 at high f; with s = 10, fc = 1.5 and f = 1.5 it
    // is (2.25 + 2.25) * 10 / (22.5 + 2.25) ≈ 1.818, and with s = 1 it is 1 at every f.
    const double ratio = (f * f + fc * fc) * s / (f * f * s + fc * fc);
    return ratio * source * attenuation * cut / (double{path.distance_km} * 1e5);
}

TEST(SpectrumShape, EnvelopeHasUnitEnergyAndPeaksAndEndsWhereTheWindowSays) {
    const SourceModel model = station(0.04f);
    const double dt = model.dt;
    // The plans reach far past each window so that the envelope has died out.
    const struct {
        float window_s;
        std::size_t np2;
    } cases[] = {{2.0f, 2048}, {10.0f, 8192}, {30.0f, 16384}};
    for (const auto& c : cases) {
        const SpectrumPlan plan = plan_for(c.np2, model);
        ReferenceShape shape = ReferenceShape::with_capacity(c.np2);
        shape.refresh(plan, model, ray(c.window_s));

        // The envelope starts at exactly zero, which the Nyquist-only test below relies on.
        EXPECT_EQ(shape.envelope[0], 0.0f) << c.window_s;
        double energy = 0;
        // The energy is the sum of e^2 dt; it must be 1 within 1 %.
        for (const float e : shape.envelope) energy += double{e} * e * dt;
        EXPECT_NEAR(energy, 1.0, 0.01) << c.window_s;

        const auto peak = std::max_element(shape.envelope.begin(), shape.envelope.end());
        const double peak_s = double(peak - shape.envelope.begin()) * dt;
        EXPECT_NEAR(peak_s, 0.2 * c.window_s, 1.5 * dt) << c.window_s;
        // The sample at the window's end, for example 2 s / 0.01 s = 200, must hold 0.05 of the
        // peak.
        const auto end = static_cast<std::size_t>(std::lround(c.window_s / dt));
        EXPECT_NEAR(shape.envelope[end] / *peak, 0.05, 0.0005) << c.window_s;
        EXPECT_EQ(shape.dt, model.dt);
    }
}

// Envelopes made together, of several lengths and windows (two alike, as the rays of one subfault
// are), are each what the shape makes of that window alone, to the bit.
TEST(SpectrumShape, EnvelopesMadeTogetherEqualEachMadeAlone) {
    const SourceModel model = station(0.04f);
    const struct {
        std::size_t np2;
        float window_s;
    } windows[] = {{64, 0.3f}, {1024, 7.5f}, {256, 2.0f}, {1024, 7.5f}, {2, 0.01f}, {512, 40.0f}};
    std::vector<SpectrumPlan> plans;
    for (const auto& w : windows) plans.push_back(plan_for(w.np2, model));
    std::vector<std::vector<float>> together;
    std::vector<korvex::stoc::EnvelopeRequest> requests;
    // Outputs are filled with -1 first, so any sample that fill_envelopes leaves unwritten makes
    // the memcmp fail.
    for (const auto& w : windows) together.emplace_back(w.np2, -1.0f);
    for (std::size_t i = 0; i < plans.size(); ++i)
        requests.push_back({.plan = plans[i], .window_s = windows[i].window_s, .out = together[i]});
    korvex::stoc::fill_envelopes(model, requests);
    // One shape sized for the longest plan, 1024, serves every case; only its first np2 entries
    // are compared.
    ReferenceShape alone = ReferenceShape::with_capacity(1024);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        alone.refresh_envelope(plans[i], model, windows[i].window_s);
        EXPECT_EQ(0, std::memcmp(together[i].data(), alone.envelope.data(),
                                 windows[i].np2 * sizeof(float)))
            << windows[i].np2 << " samples, " << windows[i].window_s << " s";
    }

    // A batch of nine copies of a valid request is refused.
    std::vector<korvex::stoc::EnvelopeRequest> nine(9, requests[0]);
    EXPECT_THROW(korvex::stoc::fill_envelopes(model, nine), std::invalid_argument);
    // An output of 63 floats for a 64-sample plan is refused.
    std::vector<float> short_out(63);
    const korvex::stoc::EnvelopeRequest too_short{
        .plan = plans[0], .window_s = 0.3f, .out = short_out};
    EXPECT_THROW(korvex::stoc::fill_envelopes(model, std::span(&too_short, 1)),
                 std::invalid_argument);
}

TEST(SpectrumShape, AmplitudeFollowsTheSourceAndPathSpectrum) {
    const struct {
        const char* name;
        float kappa_s, fmax_hz, moment_scale;
    } cases[] = {
        {"kappa cut", 0.04f, 12.0f, 10.0f},
        {"fmax cut at zero kappa", 0.0f, 12.0f, 10.0f},
        {"fmax cut at negative kappa", -0.01f, 5.0f, 30.0f},
        {"unit moment scale", 0.02f, 12.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const SourceModel model = station(c.kappa_s);
        RayPath path = ray(5.0f);
        path.fmax_hz = c.fmax_hz;
        path.moment_scale = c.moment_scale;
        const SpectrumPlan plan = plan_for(1024, model);
        SpectrumShape shape = SpectrumShape::with_capacity(1024);
        shape.refresh_amplitude(plan, model, path);

        // Bin 0, at zero frequency, must be exactly 0; the other bins must match the
        // double-precision target within a relative 1e-5.
        EXPECT_EQ(shape.amplitude[0], 0.0) << c.name;
        for (std::size_t k = 1; k < plan.fold_count; ++k) {
            const double expected = target_amplitude(plan.frequency_hz[k], model, path);
            EXPECT_NEAR(shape.amplitude[k] / expected, 1.0, 1e-5)
                << c.name << ", " << plan.frequency_hz[k] << " Hz";
        }
    }
}

TEST(SpectrumShape, PositiveKappaIgnoresFmaxAndNanKappaIsNotReplacedByIt) {
    // With kappa 0.03, fmax values of 3 Hz and 30 Hz must give identical amplitudes, so fmax is
    // ignored.
    const SpectrumPlan plan = plan_for(256, station(0));
    SpectrumShape low = SpectrumShape::with_capacity(256);
    SpectrumShape high = SpectrumShape::with_capacity(256);
    RayPath path = ray(5.0f);
    path.fmax_hz = 3.0f;
    low.refresh_amplitude(plan, station(0.03f), path);
    path.fmax_hz = 30.0f;
    high.refresh_amplitude(plan, station(0.03f), path);
    EXPECT_EQ(low.amplitude, high.amplitude);

    // A NaN kappa makes every bin from 1 on NaN, while bin 0 stays 0.
    high.refresh_amplitude(plan, station(NAN), path);
    for (std::size_t k = 1; k < plan.fold_count; ++k) EXPECT_TRUE(std::isnan(high.amplitude[k]));
    EXPECT_EQ(high.amplitude[0], 0.0);
}

TEST(StochasticSpectrum, IsNormalisedAndDrawsOneDeviatePerSample) {
    const SourceModel model = station(0.04f);
    // 224 is a transform length that is not a power of two.
    for (const std::size_t np2 : {224u, 4096u}) {
        const SpectrumPlan plan = plan_for(np2, model);
        ReferenceShape shape = ReferenceShape::with_capacity(4096);
        shape.refresh(plan, model, ray(5.0f));
        DrawSource rng = DrawSource::for_station(77);
        std::vector<cf> spectrum(plan.fold_count);
        stochastic_spectrum(rng, plan, shape, spectrum);

        // A fresh source with the same seed skips np2 deviates; its next draw matches only if
        // stochastic_spectrum consumed exactly as many.
        DrawSource fresh = DrawSource::for_station(77);
        std::vector<float> skipped(np2);
        fresh.fill_normal(skipped);
        EXPECT_EQ(rng.normal(), fresh.normal()) << np2;

        EXPECT_EQ(spectrum[0], cf(0.0f, 0.0f)) << np2;

        // The bins carry the target amplitude times a noise of unit mean square (1/dt in the
        // units of the transform); bin 0, set to 0, held a share of about 2/np2 of it.
        double mean_square = 0;
        for (std::size_t k = 1; k < plan.fold_count; ++k) {
            const double unit = std::abs(spectrum[k]) / shape.target.amplitude[k];
            mean_square += unit * unit;
        }
        // Each unit value should have a mean square of 1/dt^2 over all fold_count bins, so scaling
        // by dt^2 / fold_count gives 1 less the share of bin 0; the lower bound is looser for 224
        // samples, where that share is larger.
        mean_square *= double{model.dt} * model.dt / double(plan.fold_count);
        EXPECT_LE(mean_square, 1.0 + 1e-4) << np2;
        EXPECT_GE(mean_square, np2 > 1000 ? 0.99 : 0.9) << np2;
    }
}

TEST(StochasticSpectrum, ShortestTransformHasOnlyTheNyquistBin) {
    const SourceModel model = station(0.04f);
    // For np2 = 2 the plan has two bins: bin 0 and the Nyquist bin.
    const SpectrumPlan plan = plan_for(2, model);
    ReferenceShape shape = ReferenceShape::with_capacity(2);
    shape.refresh(plan, model, ray(5.0f));
    DrawSource rng = DrawSource::for_station(3);
    std::vector<cf> spectrum(2);
    stochastic_spectrum(rng, plan, shape, spectrum);
    ASSERT_EQ(plan.fold_count, 2u);

    // With the first sample enveloped to 0 the two bins of the noise have equal magnitude, so
    // the normalised Nyquist bin is real with magnitude amplitude / dt.
    EXPECT_EQ(spectrum[0], cf(0.0f, 0.0f));
    EXPECT_EQ(spectrum[1].imag(), 0.0f);
    // The windowed series is [0, x], whose bins are x and -x; the power 2x^2 over 2 bins gives an
    // rms of |x|, so the Nyquist bin is amplitude * (-x) / (dt |x|), with magnitude amplitude /
    // dt.
    EXPECT_NEAR(std::abs(spectrum[1]) * model.dt / shape.target.amplitude[1], 1.0, 1e-6);
}

TEST(StochasticSpectrum, RefusesPlansBeyondTheShapeAndSpectraOfAnotherLength) {
    const SourceModel model = station(0.04f);
    const SpectrumPlan plan = plan_for(64, model);
    ReferenceShape small = ReferenceShape::with_capacity(32);
    // A shape sized for 32 samples refuses a 64-sample plan.
    EXPECT_THROW(small.refresh(plan, model, ray(5.0f)), std::runtime_error);
    // The amplitude alone, as the station pass holds it, is sized in bins: the plan's 33 need
    // room for a transform of 64 samples.
    SpectrumShape amplitude = SpectrumShape::with_capacity(62);
    // 62 is refused and 64 accepted for the same 64-sample plan.
    EXPECT_THROW(amplitude.refresh_amplitude(plan, model, ray(5.0f)), std::runtime_error);
    amplitude = SpectrumShape::with_capacity(64);
    EXPECT_NO_THROW(amplitude.refresh_amplitude(plan, model, ray(5.0f)));

    ReferenceShape shape = ReferenceShape::with_capacity(64);
    shape.refresh(plan, model, ray(5.0f));
    DrawSource rng = DrawSource::for_station(1);
    std::vector<cf> wrong(64);
    // A 64-bin spectrum for a plan of fold_count 33 is refused, and so is a shape too small for
    // the plan even before the spectrum is checked.
    EXPECT_THROW(stochastic_spectrum(rng, plan, shape, wrong), std::runtime_error);
    EXPECT_THROW(stochastic_spectrum(rng, plan, small, wrong), std::runtime_error);
}

std::vector<float> test_series(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double t = double(j);
        // The 0.2 offset gives bin 0 a nonzero value, so the test of the radiation multiplier can
        // see its effect on the mean.
        x[j] = static_cast<float>(std::sin(0.37 * t) + 0.5 * std::cos(1.3 * t) + 0.2);
    }
    return x;
}

// Bins 0 ... n/2 of the transform of x.
std::vector<cf> spectrum_of(const std::vector<float>& x) {
    std::vector<cf> spectrum(x.begin(), x.end());
    // An unscaled complex forward transform, cut to bins 0 ... n/2, which is the half that
    // radiate_and_invert takes.
    korvex::fft::forward(spectrum);
    spectrum.resize(x.size() / 2 + 1);
    return spectrum;
}

// The half-cosine fade of the last N/10 samples, from its definition.
double fade(std::size_t n, std::size_t j) {
    // m = n / 10, so series shorter than 10 samples are not faded; the last sample has cos(pi) and
    // so is faded to 0.
    const std::size_t m = n / 10;
    if (j < n - m) return 1.0;
    return (std::cos(double(j - (n - m) + 1) * pi / double(m)) + 1) / 2;
}

TEST(RadiateAndInvert, ReturnsTheSeriesOverTheScaleWithItsEndFaded) {
    // Lengths 2 and 8 have no fade, which is why the last-sample check applies only from 10
    // samples on.
    for (const std::size_t n : {2u, 8u, 20u, 40u, 224u}) {
        const std::vector<float> x = test_series(n);
        std::vector<cf> spectrum = spectrum_of(x);
        const std::vector<float> unit(n / 2 + 1, 1.0f);
        std::vector<float> series(n);
        radiate_and_invert(spectrum, unit, series);
        for (std::size_t j = 0; j < n; ++j) {
            // Unit radiation leaves only the scale: the unscaled round trip followed by 1/(0.4473
            // N) gives x / 0.4473, times the fade.
            EXPECT_NEAR(series[j], x[j] / 0.4473 * fade(n, j), 1e-5) << n << " sample " << j;
        }
        if (n >= 10) {
            EXPECT_EQ(series[n - 1], 0.0f) << n;
        }
    }
    // N = 20 fades its last two samples by one half and by zero.
    EXPECT_DOUBLE_EQ(fade(20, 18), 0.5);
    EXPECT_DOUBLE_EQ(fade(20, 19), 0.0);
}

TEST(RadiateAndInvert, GivesMirroredBinsTheirPartnersMultiplier) {
    // A cosine at bin k0 over a constant: the multiplier scales the cosine by 3 and the constant
    // by one half only if bin n - k0 is scaled as bin k0.
    const struct {
        std::size_t n, k0;
    } cases[] = {{64, 5}, {224, 17}, {8, 3}};
    for (const auto& c : cases) {
        std::vector<float> x(c.n);
        for (std::size_t j = 0; j < c.n; ++j) {
            x[j] = static_cast<float>(1 + std::cos(2 * pi * double(c.k0 * j) / double(c.n)));
        }
        std::vector<cf> spectrum = spectrum_of(x);
        std::vector<float> radiation(c.n / 2 + 1, 1.0f);
        // Bin 0 holds the constant, so 0.5 halves it; the cosine is tripled only if its conjugate
        // bin n - k0 also takes 3.
        radiation[0] = 0.5f;
        radiation[c.k0] = 3.0f;
        std::vector<float> series(c.n);
        radiate_and_invert(spectrum, radiation, series);
        for (std::size_t j = 0; j < c.n; ++j) {
            const double expected =
                (0.5 + 3 * std::cos(2 * pi * double(c.k0 * j) / double(c.n))) / 0.4473;
            EXPECT_NEAR(series[j], expected * fade(c.n, j), 2e-5) << c.n << " sample " << j;
        }
    }
}

TEST(RadiateAndInvert, RefusesLengthsThatDoNotFit) {
    const struct {
        std::size_t spectrum, radiation, series;
    } cases[] = {{2, 1, 2}, {0, 0, 0}, {4, 4, 8}, {8, 5, 8}, {5, 5, 6}, {4, 5, 8}};
    for (const auto& c : cases) {
        std::vector<cf> spectrum(c.spectrum);
        std::vector<float> radiation(c.radiation, 1.0f);
        std::vector<float> series(c.series);
        EXPECT_THROW(radiate_and_invert(spectrum, radiation, series), std::runtime_error)
            << c.spectrum << " " << c.radiation << " " << c.series;
    }
}

// The station pass's three steps give, to the bit, what the separate steps they replace give:
// the reference's trend removal, noise_spectrum, the site gain, radiate_and_invert and the weighted
// sum into the record, for placements that start and end before, inside and at the end of the faded
// tail.
TEST(ComponentSynthesis, StepsEqualTheSeparateStepsTheyReplace) {
    const SourceModel model = station(0.04f);
    const struct {
        std::size_t np2, skip, count;
    } cases[] = {{224, 0, 224}, {224, 30, 150}, {224, 210, 14}, {4096, 4000, 50}, {20, 3, 17}};
    for (const auto& c : cases) {
        const SpectrumPlan plan = plan_for(c.np2, model);
        ReferenceShape shape = ReferenceShape::with_capacity(c.np2);
        shape.refresh(plan, model, ray(1.5f));
        // The three rows in one buffer, as the station pass holds them for their trends.
        const std::size_t stride = korvex::fft::aligned_real_stride(c.np2);
        std::vector<float> buffer(3 * stride);
        std::vector<std::span<float>> rows;
        DrawSource rng = DrawSource::for_station(5);
        for (std::size_t r = 0; r < 3; ++r) {
            rows.push_back(std::span(buffer).subspan(r * stride, c.np2));
            // One source seeded 5 fills the three rows in turn, so each row gets different
            // deviates.
            rng.fill_normal(rows.back());
        }
        std::vector<float> gain(plan.fold_count);
        std::vector<float> radiation(plan.fold_count);
        for (std::size_t k = 0; k < plan.fold_count; ++k) {
            // Gain and radiation vary from bin to bin by the moduli 17 and 11, so a bin that was
            // mixed up with another would show in the result.
            gain[k] = 1.0f + 0.01f * static_cast<float>(k % 17);
            radiation[k] = 0.5f + 0.03f * static_cast<float>(k % 11);
        }
        const float weight = 0.37f;

        std::vector<std::vector<float>> separate;
        for (const auto row : rows) {
            // The reference detrends copies, leaving the buffer raw for the fused path, which
            // takes the trends computed separately instead.
            separate.emplace_back(row.begin(), row.end());
            korvex::fft::remove_quadratic_trend(model.dt, separate.back());
        }
        // Both targets start at 0.25, so the fused step is checked to add to the record rather
        // than overwrite it.
        std::vector<std::vector<float>> expected(3, std::vector<float>(c.count, 0.25f));
        for (std::size_t r = 0; r < 3; ++r) {
            std::vector<cf> spectrum(plan.fold_count);
            korvex::testing::noise_spectrum(plan, shape, separate[r], spectrum);
            korvex::site::apply_site_amplification(spectrum, gain);
            std::vector<float> series(c.np2);
            radiate_and_invert(spectrum, radiation, plan.end_fade, series);
            for (std::size_t n = 0; n < c.count; ++n)
                expected[r][n] = expected[r][n] + weight * series[c.skip + n];
        }

        const std::vector<std::size_t> lengths(3, c.np2);
        std::vector<korvex::fft::QuadraticTrend> trends(3);
        // The trends are computed from the raw rows through the stride, and are passed to
        // window_and_transform instead of being subtracted beforehand.
        korvex::fft::quadratic_trends_of_rows(model.dt, buffer.data(), stride, lengths, trends);
        std::vector<std::vector<cf>> spectra(3, std::vector<cf>(plan.fold_count));
        const std::span<const float> envelope = std::span(shape.envelope).first(c.np2);
        for (std::size_t r = 0; r < 3; ++r)
            korvex::stoc::window_and_transform(plan, envelope, trends[r], rows[r], spectra[r]);
        // unit_factors takes the three spectra together and returns one factor per row, which
        // shape_and_invert applies in place of the reference's own normalisation.
        const auto factors =
            korvex::stoc::unit_factors(model.dt, spectra[0], spectra[1], spectra[2]);
        for (std::size_t r = 0; r < 3; ++r) {
            std::vector<float> into(c.count, 0.25f);
            const auto series = korvex::stoc::shape_and_invert(spectra[r], shape.target, factors[r],
                                                               gain, radiation);
            korvex::stoc::add_faded_series(series, plan.end_fade, weight, c.skip, into);
            EXPECT_EQ(0, std::memcmp(into.data(), expected[r].data(), c.count * sizeof(float)))
                << c.np2 << " from " << c.skip << " row " << r;
        }
    }
}

TEST(ComponentSynthesis, RefusesGainsRadiationAndPlacementsThatDoNotFit) {
    const SourceModel model = station(0.04f);
    const SpectrumPlan plan = plan_for(20, model);
    SpectrumShape shape = SpectrumShape::with_capacity(20);
    shape.refresh_amplitude(plan, model, ray(1.0f));
    std::vector<cf> spectrum(plan.fold_count);
    const std::vector<float> fits(plan.fold_count, 1.0f);
    const std::vector<float> short_by_one(plan.fold_count - 1, 1.0f);
    // shape_and_invert refuses a gain or a radiation one value short of fold_count.
    EXPECT_THROW(korvex::stoc::shape_and_invert(spectrum, shape, 1.0f, short_by_one, fits),
                 std::runtime_error);
    EXPECT_THROW(korvex::stoc::shape_and_invert(spectrum, shape, 1.0f, fits, short_by_one),
                 std::runtime_error);

    const std::vector<float> series(20, 1.0f);
    const struct {
        std::size_t fade, skip, count;
    } cases[] = {{1, 0, 5}, {2, 16, 5}, {2, 21, 0}, {2, 0, 21}};
    for (const auto& c : cases) {
        std::vector<float> target(c.count);
        EXPECT_THROW(korvex::stoc::add_faded_series(series, std::vector<float>(c.fade), 1.0f,
                                                    c.skip, target),
                     std::runtime_error)
            << c.fade << " " << c.skip << " " << c.count;
    }
}

}  // namespace
