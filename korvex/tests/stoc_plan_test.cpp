/*
 * Tests how SpectrumPlan picks transform lengths, what make puts in a plan, and how PlanCache
 * reuses plans. length_for turns a window and sample interval into a length; length_for_arrival
 * also bounds it by what remains of the record. make fills the frequency axis, the path exponents
 * and the envelope powers for one length. The cache builds one plan per length from its fixed
 * constants and hands out references to it.
 */
#include "stoc_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using korvex::stoc::PlanCache;
using korvex::stoc::SpectrumPlan;

// A 10 s window at 0.01 s is 1000 samples and gives 2048. 6 samples give exactly 12. Zero,
// negative, NaN and sub-sample windows all fall to the minimum length of 2.
TEST(LengthFor, DoublesTheWindowInSamplesAndTreatsBadQuotientsAsZero) {
    const struct {
        float window_s, dt;
        std::size_t length;
    } cases[] = {
        {10.0f, 0.01f, 2048}, {0.0f, 0.01f, 2},   {-3.0f, 0.01f, 2},
        {NAN, 0.01f, 2},      {0.004f, 0.01f, 2},  // 0.8 samples truncate to 0
        {3.0f, 0.5f, 12},                          // exactly 12
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpectrumPlan::length_for(c.window_s, c.dt), c.length)
            << c.window_s << " " << c.dt;
    }
}

// A zero interval turns the quotient infinite, so it fails like an infinite window.
TEST(LengthFor, RefusesWindowsBeyondAnyTransformLength) {
    EXPECT_THROW(SpectrumPlan::length_for(1e30f, 1e-6f), std::overflow_error);
    EXPECT_THROW(SpectrumPlan::length_for(INFINITY, 0.01f), std::overflow_error);
    EXPECT_THROW(SpectrumPlan::length_for(1.0f, 0.0f), std::overflow_error);
}

// With a 10 s window at 0.01 s, 2048 is reached only when the record leaves room. A start before
// the record counts the whole record: -50 of 150 gives 320. INT_MIN of 100 gives 224, as 100
// samples left at 3900 of 4000 do. Starts at or past the end give the minimum of 2.
TEST(LengthForArrival, IsLimitedByWhatRemainsOfTheRecord) {
    const struct {
        std::int32_t start_sample;
        std::size_t ndata, length;
    } cases[] = {
        {1, 4000, 2048},      {3900, 4000, 224},
        {0, 4000, 2048},      {-50, 150, 320},
        {4000, 4000, 2},      {4001, 4000, 2},
        {1'000'000, 4000, 2}, {std::numeric_limits<std::int32_t>::min(), 100, 224},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpectrumPlan::length_for_arrival(10.0f, 0.01f, c.start_sample, c.ndata), c.length)
            << c.start_sample << " " << c.ndata;
    }
}

// Bounding by the record must not overflow when the record length is near the size_t maximum.
// There the window bound of 2048 wins. An infinite window is then left unbounded and still throws.
TEST(LengthForArrival, StaysDefinedForHugeRecords) {
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(SpectrumPlan::length_for_arrival(10.0f, 0.01f, 1, huge / 4), 2048u);
    EXPECT_EQ(SpectrumPlan::length_for_arrival(10.0f, 0.01f, 1, huge), 2048u);
    EXPECT_THROW(SpectrumPlan::length_for_arrival(INFINITY, 0.01f, 1, huge), std::overflow_error);
}

// A corner frequency near zero gives windows of astronomical length; a pair of a short record
// still needs no more than twice what remains of the record.
TEST(LengthForArrival, WindowsBeyondAnyTransformLengthAreBoundedByTheRecord) {
    // These windows throw in length_for, but the record's remainder bounds them here. 39 samples
    // left of 40 give 80, one left gives 4, an empty record gives 2.
    const struct {
        float window_s, dt;
        std::int32_t start_sample;
        std::size_t ndata, length;
    } cases[] = {
        {1e30f, 1e-6f, 1, 40, 80}, {INFINITY, 0.01f, 1, 1000, 2048}, {1.0f, 0.0f, 1, 40, 80},
        {1e30f, 0.05f, 39, 40, 4}, {INFINITY, 0.05f, 1, 0, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpectrumPlan::length_for_arrival(c.window_s, c.dt, c.start_sample, c.ndata),
                  c.length)
            << c.window_s << " " << c.dt << " " << c.start_sample << " " << c.ndata;
    }
}

// Two points hold only bin 0 and the Nyquist bin, 1 / (2 * 0.01) = 50 Hz. The log of 0 Hz is minus
// infinity. The exponent is f^(1 - q), so 50^0.4 for q = 0.6, and the envelope power of sample 1
// is dt^b.
TEST(SpectrumPlan, ShortestPlanHoldsZeroAndNyquist) {
    const float dt = 0.01f;
    const float b = 1.2531499f;
    const SpectrumPlan plan = SpectrumPlan::make(2, dt, 0.6f, 0.2f, 0.05f);
    EXPECT_EQ(plan.np2, 2u);
    EXPECT_EQ(plan.fold_count, 2u);
    ASSERT_EQ(plan.frequency_hz.size(), 2u);
    EXPECT_EQ(plan.frequency_hz[0], 0.0f);
    EXPECT_FLOAT_EQ(plan.frequency_hz[1], 50.0f);
    EXPECT_EQ(plan.log_frequency_hz[0], -INFINITY);
    EXPECT_FLOAT_EQ(plan.log_frequency_hz[1], std::log(50.0f));
    EXPECT_EQ(plan.path_exponent[0], 0.0f);
    EXPECT_FLOAT_EQ(plan.path_exponent[1], std::pow(50.0f, 0.4f));
    ASSERT_EQ(plan.envelope_power.size(), 2u);
    EXPECT_EQ(plan.envelope_power[0], 0.0f);
    EXPECT_NEAR(plan.envelope_power[1], std::pow(dt, b), 1e-6f * std::pow(dt, b));
}

// The envelope t^b exp(-b t / eps) (time in units of the window) peaks at t = eps and is eta
// times its peak at t = 1: check the exponent through that property.
TEST(SpectrumPlan, EnvelopeExponentPutsThePeakAndTheEndWhereAsked) {
    const float eps = 0.2f;
    const float eta = 0.05f;
    const SpectrumPlan plan = SpectrumPlan::make(4, 1.0f, 1.0f, eps, eta);
    // With dt = 1, entry 2 is 2^b, so b is its log base 2.
    const double b = std::log(double(plan.envelope_power[2])) / std::log(2.0);
    EXPECT_NEAR(b, 1.2531499, 1e-6);
    const auto w = [&](double t) { return std::pow(t, b) * std::exp(-b * t / eps); };
    EXPECT_NEAR(w(1.0) / w(eps), eta, 1e-6);
}

// Bins are 1 / (1280 * 0.005) = 0.15625 Hz apart. 1280 points give 641 bins, bin 128 falls at 20
// Hz and bin 640 at the 100 Hz Nyquist.
TEST(SpectrumPlan, FrequencyAxisSpansZeroToNyquist) {
    const SpectrumPlan plan = SpectrumPlan::make(1280, 0.005f, 1.0f, 0.2f, 0.05f);
    ASSERT_EQ(plan.frequency_hz.size(), 641u);
    EXPECT_EQ(plan.fold_count, 641u);
    EXPECT_EQ(plan.envelope_power.size(), 1280u);
    EXPECT_FLOAT_EQ(plan.frequency_hz[640], 100.0f);
    EXPECT_FLOAT_EQ(plan.frequency_hz[128], 20.0f);
    // q = 1: no frequency dependence, 0 Hz included.
    for (float p : plan.path_exponent) EXPECT_EQ(p, 1.0f);
}

TEST(SpectrumPlan, RefusesOddOrTooShortLengths) {
    for (const std::size_t np2 : {0u, 1u, 7u}) {
        try {
            SpectrumPlan::make(np2, 0.01f, 0.6f, 0.2f, 0.05f);
            ADD_FAILURE() << "accepted " << np2;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(
                std::string(e.what()),
                "a spectrum plan needs an even length of at least 2, got " + std::to_string(np2));
        }
    }
}

// Repeated lengths return the same object, and a length the plan refuses leaves the cache size
// unchanged.
TEST(PlanCache, BuildsEachLengthOnceWithItsConstants) {
    PlanCache cache = PlanCache::make(0.01f, 0.6f, 0.2f, 0.05f);
    EXPECT_EQ(cache.size(), 0u);
    const SpectrumPlan& first = cache.for_length(2048);
    const SpectrumPlan& again = cache.for_length(2048);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(cache.size(), 1u);

    const SpectrumPlan& other = cache.for_length(224);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(other.np2, 224u);
    const SpectrumPlan direct = SpectrumPlan::make(224, 0.01f, 0.6f, 0.2f, 0.05f);
    EXPECT_EQ(other.path_exponent, direct.path_exponent);
    EXPECT_EQ(other.envelope_power, direct.envelope_power);
    // The first reference stays valid after another length is added.
    EXPECT_EQ(&cache.for_length(2048), &first);

    EXPECT_THROW(cache.for_length(7), std::runtime_error);
    EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
