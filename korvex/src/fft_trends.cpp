// Quadratic trends of acceleration series: the trapezoid recurrences of velocity (ve) and
// displacement (de) over a series a_0 ... a_(n-1) sampled at dt,
//   de <- (de + dt ve) + (2 a_i + a_(i+1)) d,   ve <- ve + (a_i + a_(i+1)) h,
// with h = dt / 2 and d = dt h / 3, and the trend c1 + c2 t that cancels both at t = (n-1) dt.
// Each recurrence waits on its own additions, so several series advance side by side in the
// lanes of one vector register; every lane does the arithmetic a scalar would, in the same order
// and rounding.
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fft.hpp"
#include "wide_vectors.hpp"

namespace korvex::fft {

namespace {

QuadraticTrend trend_from(float dt, std::size_t n, float de, float ve) {
    const float t = static_cast<float>(n - 1) * dt;
    return QuadraticTrend{
        .dt = dt,
        .c1 = ((-3.0f / t) * de + ve) * (2.0f / t),
        .c2 = (((2.0f / t) * de - ve) * (6.0f / t)) / t,
    };
}

// The trend of one series of n >= 2 samples.
QuadraticTrend trend_of(float dt, std::span<const float> a) {
    const float h = dt * 0.5f;
    const float d = (dt * h) / 3.0f;
    float ve = 0.0f;
    float de = 0.0f;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        de = (de + dt * ve) + (2.0f * a[i] + a[i + 1]) * d;
        ve = ve + (a[i] + a[i + 1]) * h;
    }
    return trend_from(dt, a.size(), de, ve);
}

// Rows read one sample at a time would cost a gather per step, more than the step itself. They
// are read in blocks of W samples instead, W rows at once, one vector per row, and each block is
// turned into one vector per sample: a W x W transpose in butterfly stages. W is 16 where the
// wide registers hold 16 floats, 4 elsewhere.
template <std::size_t W>
struct LaneVector;
template <>
struct LaneVector<4> {
    using type = float __attribute__((vector_size(16)));
};
template <>
struct LaneVector<16> {
    using type = float __attribute__((vector_size(64)));
};
template <std::size_t W>
using Lanes = typename LaneVector<W>::type;
template <std::size_t W>
using Block = std::array<Lanes<W>, W>;

constexpr std::size_t kMostRows = 16;

// Lane l of the lower (Upper = false) or upper result of a butterfly of distance D over W lanes:
// the lower takes the lanes of a whose bit D is clear and below them those of b, the upper the
// rest.
constexpr int butterfly_lane(std::size_t l, std::size_t width, std::size_t distance, bool upper) {
    if (!upper) return static_cast<int>((l & distance) == 0 ? l : width + l - distance);
    return static_cast<int>((l & distance) == 0 ? l + distance : width + l);
}

template <std::size_t W, std::size_t Distance, bool Upper, std::size_t... L>
[[gnu::always_inline]] inline void butterfly_half(const Lanes<W>& a, const Lanes<W>& b,
                                                  Lanes<W>& out, std::index_sequence<L...>) {
    out = __builtin_shufflevector(a, b, butterfly_lane(L, W, Distance, Upper)...);
}

// block[r] lane k becomes block[k] lane r.
template <std::size_t W, std::size_t Distance = W / 2>
[[gnu::always_inline]] inline void transpose(Block<W>& block) {
    for (std::size_t i = 0; i < W; ++i) {
        if ((i & Distance) != 0) continue;
        const Lanes<W> a = block[i];
        const Lanes<W> b = block[i + Distance];
        butterfly_half<W, Distance, false>(a, b, block[i], std::make_index_sequence<W>{});
        butterfly_half<W, Distance, true>(a, b, block[i + Distance], std::make_index_sequence<W>{});
    }
    if constexpr (Distance > 1) transpose<W, Distance / 2>(block);
}

// A row of two or more samples, by its length: its recurrence ends with sample length - 1.
struct RowEnd {
    std::size_t length;
    std::size_t row;
};

// de and ve of every row at its last sample, the rows in 16 / W groups of W lanes advancing
// together (rows past the given ones repeat the last row); `ends` holds the rows of two or more
// samples, by length. Reads each row up to the longest length rounded up to a block of W samples.
template <std::size_t W>
void recurrences_of_rows(float dt, const float* rows, std::size_t stride, std::size_t row_count,
                         std::span<const RowEnd> ends, std::array<float, kMostRows>& de_at_end,
                         std::array<float, kMostRows>& ve_at_end) {
    constexpr std::size_t groups = kMostRows / W;
    const float h = dt * 0.5f;
    const float d = (dt * h) / 3.0f;
    const std::size_t longest = ends.back().length;
    auto end = ends.begin();
    std::array<Lanes<W>, groups> ve{};
    std::array<Lanes<W>, groups> de{};
    std::array<Lanes<W>, groups> a{};
    for (std::size_t start = 0; start < longest; start += W) {
        std::array<Block<W>, groups> blocks;
        for (std::size_t g = 0; g < groups; ++g) {
            for (std::size_t r = 0; r < W; ++r) {
                const float* row = rows + std::min(g * W + r, row_count - 1) * stride;
                std::memcpy(&blocks[g][r], row + start, sizeof(Lanes<W>));
            }
            transpose<W>(blocks[g]);
        }
        std::size_t k = 0;
        if (start == 0) {
            for (std::size_t g = 0; g < groups; ++g) a[g] = blocks[g][0];
            k = 1;
        }
        for (; k < W && start + k < longest; ++k) {
            for (std::size_t g = 0; g < groups; ++g) {
                const Lanes<W> next = blocks[g][k];
                de[g] = (de[g] + dt * ve[g]) + (2.0f * a[g] + next) * d;
                ve[g] = ve[g] + (a[g] + next) * h;
                a[g] = next;
            }
            for (; end != ends.end() && end->length == start + k + 1; ++end) {
                de_at_end[end->row] = de[end->row / W][end->row % W];
                ve_at_end[end->row] = ve[end->row / W][end->row % W];
            }
        }
    }
}

}  // namespace

void quadratic_trends_of_rows(float dt, const float* first_row, std::size_t stride,
                              std::span<const std::size_t> lengths,
                              std::span<QuadraticTrend> trends, TrendLanes lanes) {
    if (lengths.size() > kMostRows || trends.size() != lengths.size() || stride % kMostRows != 0) {
        throw std::invalid_argument(
            "trends of rows need at most 16 rows, a trend for each and a stride of whole blocks "
            "of 16 samples; given " +
            std::to_string(lengths.size()) + " rows, " + std::to_string(trends.size()) +
            " trends and a stride of " + std::to_string(stride));
    }
    std::vector<RowEnd> ends;
    for (std::size_t r = 0; r < lengths.size(); ++r) {
        if (lengths[r] > stride) {
            throw std::invalid_argument("a row of " + std::to_string(lengths[r]) +
                                        " samples is longer than the stride of " +
                                        std::to_string(stride));
        }
        trends[r] = QuadraticTrend{.dt = dt};
        if (lengths[r] >= 2) ends.push_back({lengths[r], r});
    }
    if (ends.empty()) return;
    std::ranges::sort(ends, {}, &RowEnd::length);
    std::array<float, kMostRows> de_at_end{};
    std::array<float, kMostRows> ve_at_end{};
    if (lanes == TrendLanes::Widest && wide_vectors_available()) {
        detail::run_wide([&] {
            recurrences_of_rows<16>(dt, first_row, stride, lengths.size(), ends, de_at_end,
                                    ve_at_end);
        });
    } else {
        recurrences_of_rows<4>(dt, first_row, stride, lengths.size(), ends, de_at_end, ve_at_end);
    }
    for (const RowEnd& end : ends)
        trends[end.row] = trend_from(dt, end.length, de_at_end[end.row], ve_at_end[end.row]);
}

void remove_quadratic_trend(float dt, std::span<float> acceleration) {
    if (acceleration.size() < 2) return;
    const QuadraticTrend trend = trend_of(dt, acceleration);
    for_each_detrended(trend, acceleration,
                       [&](std::size_t j, float value) { acceleration[j] = value; });
}

}  // namespace korvex::fft
