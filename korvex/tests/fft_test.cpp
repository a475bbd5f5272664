/*
 * Tests the transform service in two ways: against defining sums computed in double precision, and
 * against itself. It covers the choice of transform lengths, unscaled complex and real transforms
 * in both directions, results that must match bit for bit whatever the buffer offset or thread,
 * the refusal of lengths and bin counts that do not fit, and the removal of a quadratic trend,
 * both from one series and from rows of one buffer. Runs of the same computation are compared
 * exactly, and comparisons with the defining sums use a tolerance that grows with the length.
 */
#include "fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using korvex::fft::good_length;
using Series = std::vector<std::complex<float>>;

// The expected lengths all have the form 2^k, 3 x 2^k, 5 x 2^k or 7 x 2^k: 17 goes to 20 = 5 x 4,
// 41 to 48 = 3 x 16 and 1025 to 1280 = 5 x 256. Requests of 0 and 1 still get 2.
TEST(GoodLength, PicksTheSmallestOneOfFourFamiliesAtLeastTheRequest) {
    const struct {
        std::size_t at_least, length;
    } cases[] = {
        {0, 2},       {1, 2},       {2, 2},         {3, 4},       {5, 6},       {9, 10},
        {13, 14},     {17, 20},     {18, 20},       {21, 24},     {25, 28},     {29, 32},
        {30, 32},     {33, 40},     {41, 48},       {1000, 1024}, {1025, 1280}, {1500, 1536},
        {4001, 4096}, {6000, 6144}, {10000, 10240},
    };
    for (const auto& c : cases) EXPECT_EQ(good_length(c.at_least), c.length) << c.at_least;
}

TEST(GoodLength, ReachesTwoToThe63AndRefusesAnythingLarger) {
    const std::size_t top = std::size_t{1} << 63;
    EXPECT_EQ(good_length(top), top);
    // 7 x 2^60 is the last candidate below 2^63 that is not a power of two.
    EXPECT_EQ(good_length(7 * (std::size_t{1} << 60) - 1), 7 * (std::size_t{1} << 60));
    // The candidates 3 x 2^61 and 5 x 2^61 fall below 7 x 2^60 and above 2^63 respectively, so one
    // past 7 x 2^60 must jump straight to 2^63.
    EXPECT_EQ(good_length(7 * (std::size_t{1} << 60) + 1), top);
    for (const std::size_t absurd : {top + 1, std::numeric_limits<std::size_t>::max()}) {
        try {
            good_length(absurd);
            ADD_FAILURE() << "accepted " << absurd;
        } catch (const std::overflow_error& e) {
            EXPECT_NE(std::string(e.what()).find("not a real request"), std::string::npos);
        }
    }
}

// The defining sums, in double precision.
Series naive_dft(const Series& x, bool forward) {
    const std::size_t n = x.size();
    const double sign = forward ? -1.0 : 1.0;
    Series out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing j k modulo n before scaling keeps the angle below 2 pi, so large products
            // lose no precision in the sine and cosine.
            const double angle = sign * 2 * std::numbers::pi * double((j * k) % n) / double(n);
            sum += std::complex<double>(x[j]) * std::polar(1.0, angle);
        }
        out[k] = std::complex<float>(sum);
    }
    return out;
}

Series test_series(std::size_t n, float phase = 0) {
    Series x(n);
    for (std::size_t j = 0; j < n; ++j) {
        // The phase shifts both parts, so each value of phase gives a distinct series. The j % 7
        // sawtooth keeps the spectrum from being a few clean lines.
        x[j] = {std::sin(0.37f * float(j) + phase) + 0.1f * float(j % 7),
                std::cos(1.3f * float(j)) - phase};
    }
    return x;
}

void expect_close(const Series& got, const Series& want, float tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].real(), want[i].real(), tolerance) << i;
        EXPECT_NEAR(got[i].imag(), want[i].imag(), tolerance) << i;
    }
}

TEST(Transform, MatchesTheDefiningSumsInBothDirectionsUnscaled) {
    for (const std::size_t n : {2u, 6u, 14u, 40u, 112u}) {
        SCOPED_TRACE(n);
        for (const bool forward : {true, false}) {
            Series x = test_series(n);
            const Series want = naive_dft(x, forward);
            korvex::fft::transform(x, forward);
            // The tolerance scales with n because float rounding accumulates over the n terms of
            // each bin.
            expect_close(x, want, 1e-4f * float(n));
        }
    }
}

TEST(Transform, ImpulseGivesOnesAndARoundTripMultipliesByTheLength) {
    Series impulse(64);
    impulse[0] = 1;
    korvex::fft::forward(impulse);
    // A zero tolerance demands exact ones: every bin of a unit impulse is a sum with a single
    // nonzero term.
    expect_close(impulse, Series(64, 1.0f), 0.0f);

    // 1280 = 5 x 256 exercises a length that is not a power of two. Neither direction scales, so
    // the round trip returns 1280 times the input.
    const Series x = test_series(1280);
    Series y = x;
    korvex::fft::forward(y);
    korvex::fft::inverse(y);
    Series scaled(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) scaled[i] = x[i] * 1280.0f;
    expect_close(y, scaled, 2e-3f);
}

// The engine rounds differently at different alignments; the service must not: a station's record
// may not depend on where its buffers happen to lie.
TEST(Transform, GivesBitIdenticalResultsWhereverTheDataLies) {
    for (const std::size_t n : {96u, 224u, 4096u}) {
        const Series x = test_series(n);
        korvex::fft::ComplexBuffer backing(n + 8);
        // Offsets 1 to 7 below move the start by one complex value each, so the backing buffer
        // holds n + 8 values to keep every shifted view inside it.
        std::span<std::complex<float>> aligned(backing.data(), n);
        std::copy(x.begin(), x.end(), aligned.begin());
        korvex::fft::forward(aligned);
        const Series reference(aligned.begin(), aligned.end());
        for (std::size_t offset = 1; offset < 8; ++offset) {
            std::span<std::complex<float>> shifted(backing.data() + offset, n);
            std::copy(x.begin(), x.end(), shifted.begin());
            korvex::fft::forward(shifted);
            // std::equal compares exactly, so any difference in rounding between the offsets fails
            // the test.
            EXPECT_TRUE(std::equal(shifted.begin(), shifted.end(), reference.begin()))
                << n << " at +" << offset;
        }
    }
}

TEST(Transform, AlignedStridesKeepEveryRowAligned) {
    for (const std::size_t n : {2u, 6u, 10u, 224u, 4096u}) {
        const std::size_t stride = korvex::fft::aligned_stride(n);
        // Both conditions must hold: a stride at least n fits one row, and a stride that is a
        // whole number of kAlignment bytes means that row r, starting r x stride values into an
        // aligned buffer, is aligned too.
        EXPECT_GE(stride, n);
        EXPECT_EQ(stride * sizeof(std::complex<float>) % korvex::fft::kAlignment, 0u) << n;
    }
}

TEST(Transform, RefusesOddLengthsAndLeavesAnEmptySeriesAlone) {
    for (const std::size_t n : {1u, 7u, 1025u}) {
        Series x(n);
        try {
            korvex::fft::transform(x, true);
            ADD_FAILURE() << "accepted " << n;
        } catch (const std::runtime_error& e) {
            // The exact message is part of the contract.
            EXPECT_EQ(std::string(e.what()),
                      "the transform requires an even length, got " + std::to_string(n));
        }
    }
    Series empty;
    // Zero is an even length, so the empty series must pass without an exception.
    EXPECT_NO_THROW(korvex::fft::inverse(empty));
}

// Two threads build their own plans of one length at the same time and transform many series
// with them; each result must equal the one of a single thread.
TEST(Transform, ThreadsTransformingTheSameLengthGetIdenticalResults) {
    const std::size_t n = 2048;
    constexpr int rounds = 50;
    std::vector<Series> inputs;
    for (int r = 0; r < rounds; ++r) inputs.push_back(test_series(n, float(r)));
    // The reference is computed on one thread before the others start, so it cannot be affected by
    // the concurrent runs.
    std::vector<Series> reference = inputs;
    for (auto& s : reference) korvex::fft::forward(s);

    // Each thread gets its own full copy of all the inputs, so the threads share no series.
    std::vector<std::vector<Series>> outputs(2, inputs);
    std::vector<std::thread> threads;
    for (auto& out : outputs) {
        threads.emplace_back([&out] {
            for (auto& s : out) korvex::fft::forward(s);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& out : outputs) {
        for (int r = 0; r < rounds; ++r) EXPECT_EQ(out[r], reference[r]) << r;
    }
}

std::vector<float> real_parts(const Series& x) {
    std::vector<float> re;
    for (const auto& z : x) re.push_back(z.real());
    return re;
}

// The real transforms against the defining sums of the same real series: the forward gives the
// first n/2 + 1 of its bins, the inverse rebuilds n times the series from them alone.
TEST(RealTransform, MatchesTheDefiningSumsOfTheHalfSpectrum) {
    for (const std::size_t n : {2u, 6u, 14u, 40u, 112u}) {
        SCOPED_TRACE(n);
        Series x = test_series(n);
        // The imaginary parts are zeroed so that the defining sums describe the same real series
        // that forward_real sees.
        for (auto& z : x) z = {z.real(), 0.0f};
        const Series want = naive_dft(x, true);
        Series bins(n / 2 + 1);
        korvex::fft::forward_real(real_parts(x), bins);
        expect_close(bins, Series(want.begin(), want.begin() + long(n / 2 + 1)), 1e-4f * float(n));

        // inverse_real returns a span of n floats, not an owned vector. Its values are n times the
        // series, because the inverse, like the complex one, does not scale.
        const std::span<const float> back = korvex::fft::inverse_real(bins);
        ASSERT_EQ(back.size(), n);
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_NEAR(back[j], float(n) * x[j].real(), 1e-3f * float(n)) << j;
    }
}

// A real series has no imaginary part at 0 Hz or at Nyquist; the inverse ignores what lies there.
TEST(RealTransform, InverseIgnoresImaginaryPartsAtZeroAndNyquist) {
    // Three bins belong to a series of n = 4, so bin 2 is Nyquist. The polluted copy differs only
    // in the imaginary parts of bins 0 and 2.
    Series bins{{1, 0}, {0.5f, -0.25f}, {2, 0}};
    Series polluted{{1, 7}, {0.5f, -0.25f}, {2, -3}};
    const std::span<const float> result = korvex::fft::inverse_real(bins);
    // The first result is copied into a vector before inverse_real runs again, so the comparison
    // holds its own copy of the values.
    const std::vector<float> clean(result.begin(), result.end());
    EXPECT_TRUE(std::ranges::equal(korvex::fft::inverse_real(polluted), clean));
}

TEST(RealTransform, GivesBitIdenticalResultsWhereverTheDataLies) {
    for (const std::size_t n : {96u, 224u, 4096u}) {
        const std::vector<float> x = real_parts(test_series(n));
        // The series buffer has 16 spare floats and the bins buffer 8 spare values, enough for
        // offsets up to 7 in each.
        korvex::fft::RealBuffer series(n + 16);
        korvex::fft::ComplexBuffer bins(n / 2 + 1 + 8);
        std::copy(x.begin(), x.end(), series.begin());
        // The reference transforms run at offset 0 in both buffers, and the loop then shifts the
        // series and the bins together.
        korvex::fft::forward_real(std::span(series).first(n), std::span(bins).first(n / 2 + 1));
        const Series reference(bins.begin(), bins.begin() + long(n / 2 + 1));
        const std::span<const float> aligned_inverse =
            korvex::fft::inverse_real(std::span(bins).first(n / 2 + 1));
        const std::vector<float> inverse(aligned_inverse.begin(), aligned_inverse.end());
        for (std::size_t offset = 1; offset < 8; ++offset) {
            const std::span<float> shifted_series(series.data() + offset, n);
            const std::span<std::complex<float>> shifted_bins(bins.data() + offset, n / 2 + 1);
            std::copy(x.begin(), x.end(), shifted_series.begin());
            korvex::fft::forward_real(shifted_series, shifted_bins);
            EXPECT_TRUE(std::equal(shifted_bins.begin(), shifted_bins.end(), reference.begin()))
                << n << " at +" << offset;
            const std::span<const float> shifted_inverse = korvex::fft::inverse_real(shifted_bins);
            EXPECT_TRUE(std::ranges::equal(shifted_inverse, inverse)) << n << " at +" << offset;
        }
    }
}

TEST(RealTransform, RefusesOddLengthsAndBinCountsThatDoNotFit) {
    const struct {
        std::size_t samples, bins;
    } cases[] = {{7, 4}, {0, 1}, {8, 4}, {8, 8}};
    for (const auto& c : cases) {
        std::vector<float> series(c.samples);
        Series bins(c.bins);
        EXPECT_THROW(korvex::fft::forward_real(series, bins), std::runtime_error)
            << c.samples << " " << c.bins;
    }
    // Zero bins describe nothing, and one bin would mean a series of 0 samples.
    for (const std::size_t bins : {0u, 1u}) {
        Series too_few(bins);
        EXPECT_THROW(korvex::fft::inverse_real(too_few), std::runtime_error) << bins;
    }
}

TEST(RemoveQuadraticTrend, CorrectsFromTheThirdSampleOn) {
    std::vector<float> two{3.0f, -1.0f};
    korvex::fft::remove_quadratic_trend(0.5f, two);
    // Two samples are returned unchanged.
    EXPECT_EQ(two, (std::vector<float>{3.0f, -1.0f}));

    // de = 2, ve = 2, T = 2: c1 = -1, c2 = 0.
    std::vector<float> ones{1.0f, 1.0f, 1.0f};
    // The correction at sample i is c1 + c2 i dt, so sample 2 gets -1 + 0 and drops from 1 to 0,
    // while samples 0 and 1 keep their values.
    korvex::fft::remove_quadratic_trend(1.0f, ones);
    EXPECT_EQ(ones, (std::vector<float>{1.0f, 1.0f, 0.0f}));
}

// The correction is the linear trend whose addition to every sample would leave no final velocity
// or displacement. Recover c1 and c2 from the corrected samples, add the trend to samples 0 and 1
// too, and integrate in double precision: both must vanish up to float rounding.
TEST(RemoveQuadraticTrend, AddsTheTrendThatCancelsFinalVelocityAndDisplacement) {
    const float dt = 0.01f;
    const std::size_t n = 4000;
    std::vector<float> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = 0.3f + 0.02f * float(i) * dt + std::sin(0.05f * float(i));
    std::vector<float> corrected = a;
    korvex::fft::remove_quadratic_trend(dt, corrected);

    // The corrections at samples 2 and n-1 are c1 + 2 c2 dt and c1 + (n-1) c2 dt. Their difference
    // over (n-3) dt gives c2, and the correction at sample 2 then gives c1.
    const double c2 = ((double(corrected[n - 1]) - a[n - 1]) - (double(corrected[2]) - a[2])) /
                      ((n - 3) * double(dt));
    const double c1 = (double(corrected[2]) - a[2]) - 2 * c2 * dt;
    std::vector<double> full(corrected.begin(), corrected.end());
    full[0] += c1;
    full[1] += c1 + c2 * dt;
    double ve = 0, de = 0;
    // Displacement is updated before velocity because its step needs the velocity at the start of
    // each interval.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        de += dt * ve + (2.0 * full[i] + full[i + 1]) * dt * dt / 6;
        ve += (full[i] + full[i + 1]) * dt / 2;
    }
    EXPECT_LT(c1, -0.1);  // the series had a real trend to remove
    EXPECT_NEAR(ve, 0.0, 1e-3);
    EXPECT_NEAR(de, 0.0, 1e-2);
}

// Rows of one buffer, each of its own length, get what each gets alone, to the bit: whatever
// lies past a row's end (here huge values and a NaN), however many rows share the pass, and a
// NaN inside one row stays in that row.
TEST(RemoveQuadraticTrend, RowsOfOneBufferEqualEachAlone) {
    const std::vector<std::vector<std::size_t>> cases{
        {0},
        {1, 2},
        {3, 15, 16, 17, 0, 31},
        {1280, 4093, 2, 4096, 1279, 33, 1, 64, 65, 4000, 17, 16, 300, 2048, 2047, 4095},
    };
    for (const auto& lengths : cases) {
        // The stride fits the longest row of 4096. Every slot past a row's end holds 1e30, so
        // reading beyond a row would change its result.
        const std::size_t stride = korvex::fft::aligned_real_stride(4096);
        std::vector<float> rows(lengths.size() * stride, 1e30f);
        for (std::size_t r = 0; r < lengths.size(); ++r) {
            const std::vector<float> values = real_parts(test_series(lengths[r], float(r)));
            std::ranges::copy(values, rows.begin() + std::ptrdiff_t(r * stride));
        }
        // The last slot of row 0 lies past its end in every case, since row 0 is at most 1280
        // long. This NaN must not reach any result.
        rows[stride - 1] = NAN;
        // Only the third case has a row 2 longer than 5, so its sample 4 gets a NaN that must stay
        // in that row.
        if (lengths.size() > 2 && lengths[2] > 5) rows[2 * stride + 4] = NAN;
        for (const auto lanes : {korvex::fft::TrendLanes::Widest, korvex::fft::TrendLanes::Four}) {
            std::vector<korvex::fft::QuadraticTrend> trends(lengths.size());
            korvex::fft::quadratic_trends_of_rows(0.01f, rows.data(), stride, lengths, trends,
                                                  lanes);
            for (std::size_t r = 0; r < lengths.size(); ++r) {
                const std::span<const float> row(rows.data() + r * stride, lengths[r]);
                std::vector<float> alone(row.begin(), row.end());
                korvex::fft::remove_quadratic_trend(0.01f, alone);
                std::vector<float> together(row.size());
                korvex::fft::for_each_detrended(trends[r], row,
                                                [&](std::size_t j, float v) { together[j] = v; });
                // memcmp compares bit patterns, so a NaN in the same place in both results counts
                // as equal, which == on floats would reject. The empty row has nothing to compare.
                EXPECT_TRUE(row.empty() || std::memcmp(together.data(), alone.data(),
                                                       row.size() * sizeof(float)) == 0)
                    << lengths.size() << " rows, row " << r << " of " << lengths[r] << " in "
                    << (lanes == korvex::fft::TrendLanes::Four ? "four" : "the widest") << " lanes";
            }
        }
    }
}

TEST(RemoveQuadraticTrend, RowsOfOneBufferRefuseWhatTheyCannotRead) {
    std::vector<float> rows(17 * 32);
    std::vector<korvex::fft::QuadraticTrend> trends(17);
    const std::vector<std::size_t> seventeen(17, 32);
    // Seventeen rows are refused even though the buffer holds them, whereas the sixteen rows in
    // the previous test pass.
    EXPECT_THROW(korvex::fft::quadratic_trends_of_rows(0.01f, rows.data(), 32, seventeen, trends),
                 std::invalid_argument);
    const std::vector<std::size_t> two{8, 8};
    // A stride of 24 is refused even though both rows of 8 fit within it.
    EXPECT_THROW(korvex::fft::quadratic_trends_of_rows(0.01f, rows.data(), 24, two,
                                                       std::span(trends).first(2)),
                 std::invalid_argument);
    // A row of 33 cannot lie within a stride of 32.
    const std::vector<std::size_t> too_long{8, 33};
    EXPECT_THROW(korvex::fft::quadratic_trends_of_rows(0.01f, rows.data(), 32, too_long,
                                                       std::span(trends).first(2)),
                 std::invalid_argument);
    // Two rows with three trend slots are refused, so the number of slots must equal the number of
    // rows.
    EXPECT_THROW(korvex::fft::quadratic_trends_of_rows(0.01f, rows.data(), 32, two,
                                                       std::span(trends).first(3)),
                 std::invalid_argument);
}

}  // namespace
