// Peaks of a horizontal pair's response at every angle without rotating every sample to every
// angle. Let P_θ be the peak found so far at θ. It starts at the projections of the three samples
// where |u1|, |u2| and the length |u| = √(u1² + u2²) peak. A later sample can raise P_θ only if
// |u| ≥ P_θ, since |u_θ| ≤ |u|; the samples are taken in runs, longest run first, and those that
// pass against the smallest P_θ are then tested by sector: the angles are cut into sectors of 15
// about centres φ (7°, 22°, …), and for θ within h = 7° of φ, with p and q a sample's projections
// on φ and φ + 90°, |u_θ| ≤ |p| + |q|·sin h. Only the sectors whose smallest P_θ that bound reaches
// are rotated angle by angle, unless the sample is a turning point of no projection there. Every
// value kept is a sample's own projection, so the peaks are those of rotating every sample (Boore,
// 2010, Bull. Seismol. Soc. Am. 100, 1830-1835, defines the measure by that rotation).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "oscillator_peaks.hpp"

namespace korvex::measures {
namespace {

constexpr std::size_t sector_angles = 15;
constexpr std::size_t sectors = rotation_angles / sector_angles;
constexpr double half_sector_deg = 7.0;
// A sample within this fraction of a peak is rotated: the bounds are computed in floating point,
// a few ulp from their exact values, and must never drop the sample that is the peak.
constexpr double keep_margin = 1.0 - 1e-9;

struct Sectors {
    std::array<double, sectors> cos;
    std::array<double, sectors> sin;
    double sin_half;
};

Sectors sector_centres() {
    Sectors s{};
    const double radian = std::numbers::pi / 180.0;
    for (std::size_t k = 0; k < sectors; ++k) {
        const double centre_deg = static_cast<double>(k * sector_angles) + half_sector_deg;
        s.cos[k] = std::cos(centre_deg * radian);
        s.sin[k] = std::sin(centre_deg * radian);
    }
    s.sin_half = std::sin(half_sector_deg * radian);
    return s;
}

const Sectors& sector_table() {
    static const Sectors table = sector_centres();
    return table;
}

// Raises the peaks of sector k to the projections of (x, y); returns the sector's smallest peak.
double raise_sector(std::span<double> peaks, const Rotation& r, std::size_t k, double x, double y) {
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t a = k * sector_angles; a < (k + 1) * sector_angles; ++a) {
        const double value = std::abs(x * r.cos[a] + y * r.sin[a]);
        peaks[a] = std::max(peaks[a], value);
        lowest = std::min(lowest, peaks[a]);
    }
    return lowest;
}

// Whether the sample (x, y), with the differences db and da from its neighbours before and after,
// is a turning point of no projection u_θ in sector k: the peak of |u_θ| is a sample whose
// projection lies at least as far from zero as its neighbours', so db·e and da·e share the sign
// of u_θ (or vanish). Each of them, a sinusoid in θ, keeps its sign over a sector (narrower than
// 180°) whose edge angles give it the same sign; when these signs are opposite at both edges, the
// sample can raise no peak of the sector. The tolerance stands for the rounding of the
// projections the peaks are made of, a few ulp of the samples.
bool never_turns_in_sector(const Rotation& r, std::size_t k, double x, double y, double dbx,
                           double dby, double dax, double day) {
    const double tolerance = 1e-12 * (std::abs(x) + std::abs(y) + std::abs(dbx) + std::abs(dby) +
                                      std::abs(dax) + std::abs(day));
    const std::size_t lo = k * sector_angles, hi = lo + sector_angles - 1;
    const double b_lo = dbx * r.cos[lo] + dby * r.sin[lo], b_hi = dbx * r.cos[hi] + dby * r.sin[hi];
    const double a_lo = dax * r.cos[lo] + day * r.sin[lo], a_hi = dax * r.cos[hi] + day * r.sin[hi];
    const bool before_rises = b_lo > tolerance && b_hi > tolerance;
    const bool before_falls = b_lo < -tolerance && b_hi < -tolerance;
    const bool after_rises = a_lo > tolerance && a_hi > tolerance;
    const bool after_falls = a_lo < -tolerance && a_hi < -tolerance;
    return (before_rises && after_falls) || (before_falls && after_rises);
}

// Runs of samples, taken in the order of their longest sample so that the peaks rise early and
// the later samples fail the tests cheaply.
constexpr std::size_t window_samples = 64;

struct Window {
    double longest2;  // the largest u1² + u2² of the run
    std::size_t start;
};

// What one pass over a pair gives: its runs, longest first; the samples where |u1|, |u2| and the
// length peak; whether it holds NaN.
struct Survey {
    std::vector<Window> windows;
    std::array<std::size_t, 3> seeds;
    bool nan;
};

std::size_t argmax_in(std::span<const double> u1, std::span<const double> u2, std::size_t start,
                      double w1, double w2) {
    std::size_t best = start;
    double best_value = -1.0;
    for (std::size_t i = start; i < std::min(start + window_samples, u1.size()); ++i) {
        const double value = w1 * u1[i] * u1[i] + w2 * u2[i] * u2[i];
        if (value > best_value) {
            best_value = value;
            best = i;
        }
    }
    return best;
}

Survey survey(std::span<const double> u1, std::span<const double> u2) {
    Survey out{{}, {}, false};
    std::array<double, 3> most{-1.0, -1.0, -1.0};
    std::array<std::size_t, 3> where{};
    for (std::size_t start = 0; start < u1.size(); start += window_samples) {
        double x2 = 0.0, y2 = 0.0, length2 = 0.0;
        bool nan = false;
        for (std::size_t i = start; i < std::min(start + window_samples, u1.size()); ++i) {
            const double a = u1[i] * u1[i], b = u2[i] * u2[i];
            nan |= std::isnan(a + b);
            x2 = std::max(x2, a);
            y2 = std::max(y2, b);
            length2 = std::max(length2, a + b);
        }
        out.nan |= nan;
        const std::array<double, 3> window_most{x2, y2, length2};
        for (std::size_t k = 0; k < 3; ++k)
            if (window_most[k] > most[k]) {
                most[k] = window_most[k];
                where[k] = start;
            }
        out.windows.push_back({length2, start});
    }
    // NaN has no order to sort by, and the caller gives up on such a pair.
    if (out.nan) return out;
    out.seeds = {argmax_in(u1, u2, where[0], 1.0, 0.0), argmax_in(u1, u2, where[1], 0.0, 1.0),
                 argmax_in(u1, u2, where[2], 1.0, 1.0)};
    std::sort(out.windows.begin(), out.windows.end(),
              [](const Window& a, const Window& b) { return a.longest2 > b.longest2; });
    return out;
}

}  // namespace

void rotated_peaks(std::span<const double> u1, std::span<const double> u2, const Rotation& rotation,
                   std::span<double> peaks) {
    const Survey pair = survey(u1, u2);
    if (u1.empty() || pair.nan) {
        std::fill(peaks.begin(), peaks.end(), std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const Sectors& s = sector_table();
    std::fill(peaks.begin(), peaks.end(), 0.0);
    std::array<double, sectors> floor{};
    for (const std::size_t i : pair.seeds)
        for (std::size_t k = 0; k < sectors; ++k)
            floor[k] = raise_sector(peaks, rotation, k, u1[i], u2[i]);
    double lowest = *std::min_element(floor.begin(), floor.end());
    for (const Window& w : pair.windows) {
        // The runs come longest first: once one cannot reach the peaks, none after it can.
        if (w.longest2 < lowest * lowest * keep_margin) break;
        for (std::size_t i = w.start; i < std::min(w.start + window_samples, u1.size()); ++i) {
            const double x = u1[i], y = u2[i];
            if (x * x + y * y < lowest * lowest * keep_margin) continue;
            std::array<double, sectors> along;
            for (std::size_t k = 0; k < sectors; ++k)
                along[k] = std::abs(x * s.cos[k] + y * s.sin[k]);
            // The first and last samples have one neighbour only and are always rotated.
            const bool inside = i > 0 && i + 1 < u1.size();
            bool raised = false;
            for (std::size_t k = 0; k < sectors; ++k) {
                const double upper = along[k] + along[(k + sectors / 2) % sectors] * s.sin_half;
                if (upper < floor[k] * keep_margin) continue;
                if (inside && never_turns_in_sector(rotation, k, x, y, x - u1[i - 1], y - u2[i - 1],
                                                    x - u1[i + 1], y - u2[i + 1]))
                    continue;
                floor[k] = raise_sector(peaks, rotation, k, x, y);
                raised = true;
            }
            if (raised) lowest = *std::min_element(floor.begin(), floor.end());
        }
    }
}

}  // namespace korvex::measures
