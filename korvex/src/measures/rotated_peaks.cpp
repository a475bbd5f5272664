// Peaks of a horizontal pair's response at every angle without rotating every sample to every
// angle. Let P_θ be the peak found so far at θ. It starts at the projections of the three samples
// where |u1|, |u2| and the length |u| = √(u1² + u2²) peak. A later sample can raise P_θ only if
// |u| ≥ P_θ, since |u_θ| ≤ |u|; those that pass against the smallest P_θ are then tested by
// sector: the angles are cut into sectors of 15 about centres φ (7°, 22°, …), and for θ within
// h = 7° of φ, with p and q a sample's projections on φ and φ + 90°, |u_θ| ≤ |p| + |q|·sin h.
// Only the sectors whose smallest P_θ that bound reaches are rotated angle by angle. Every value
// kept is a sample's own projection, so the peaks are those of rotating every sample (Boore,
// 2010, Bull. Seismol. Soc. Am. 100, 1830-1835, defines the measure by that rotation).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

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

std::size_t argmax_of(std::span<const double> u1, std::span<const double> u2, double w1,
                      double w2) {
    std::size_t best = 0;
    double best_value = -1.0;
    for (std::size_t i = 0; i < u1.size(); ++i) {
        const double value = w1 * u1[i] * u1[i] + w2 * u2[i] * u2[i];
        if (value > best_value) {
            best_value = value;
            best = i;
        }
    }
    return best;
}

bool holds_nan(std::span<const double> u) {
    return std::any_of(u.begin(), u.end(), [](double v) { return std::isnan(v); });
}

}  // namespace

void rotated_peaks(std::span<const double> u1, std::span<const double> u2, const Rotation& rotation,
                   std::span<double> peaks) {
    if (u1.empty() || holds_nan(u1) || holds_nan(u2)) {
        std::fill(peaks.begin(), peaks.end(), std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const Sectors& s = sector_table();
    std::fill(peaks.begin(), peaks.end(), 0.0);
    std::array<double, sectors> floor{};
    for (const std::size_t i :
         {argmax_of(u1, u2, 1.0, 0.0), argmax_of(u1, u2, 0.0, 1.0), argmax_of(u1, u2, 1.0, 1.0)})
        for (std::size_t k = 0; k < sectors; ++k)
            floor[k] = raise_sector(peaks, rotation, k, u1[i], u2[i]);
    double lowest = *std::min_element(floor.begin(), floor.end());
    for (std::size_t i = 0; i < u1.size(); ++i) {
        const double x = u1[i], y = u2[i];
        if (x * x + y * y < lowest * lowest * keep_margin) continue;
        std::array<double, sectors> along;
        for (std::size_t k = 0; k < sectors; ++k) along[k] = std::abs(x * s.cos[k] + y * s.sin[k]);
        bool raised = false;
        for (std::size_t k = 0; k < sectors; ++k) {
            const double upper = along[k] + along[(k + sectors / 2) % sectors] * s.sin_half;
            if (upper < floor[k] * keep_margin) continue;
            floor[k] = raise_sector(peaks, rotation, k, x, y);
            raised = true;
        }
        if (raised) lowest = *std::min_element(floor.begin(), floor.end());
    }
}

}  // namespace korvex::measures
