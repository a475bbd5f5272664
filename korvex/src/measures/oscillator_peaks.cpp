// The oscillators run over a block of records, station by station: each record is copied to
// double precision once, then filtered at every period, each response's peak taken and, for the
// horizontal pair, its rotated peaks.
#include "oscillator_peaks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvex::measures {
namespace {

// max |u|, NaN when u holds NaN (as NumPy's max of the record would give).
double peak_of(std::span<const double> u) {
    double peak = 0.0;
    for (const double v : u) {
        if (std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

template <class Sample>
void copy_record(const RecordBlock<Sample>& block, std::size_t component, std::size_t station,
                 std::span<double> out) {
    const Sample* row = block.data +
                        static_cast<std::ptrdiff_t>(component) * block.component_stride +
                        static_cast<std::ptrdiff_t>(station) * block.station_stride;
    std::transform(row, row + block.samples, out.begin(),
                   [](Sample v) { return static_cast<double>(v); });
}

}  // namespace

void filter_displacement(std::span<const double> acc, const OscillatorFilter& f,
                         std::span<double> u) {
    if (acc.empty()) return;
    double z0 = -acc[0] * f.start0;
    double z1 = -acc[0] * f.start1;
    for (std::size_t n = 0; n < acc.size(); ++n) {
        const double a = acc[n];
        const double y = f.b0 * a + z0;
        z0 = z1 + a * f.b1 - y * f.a1;
        z1 = a * f.b2 - y * f.a2;
        u[n] = y;
    }
}

template <class Sample>
BlockPeaks oscillator_peaks(const RecordBlock<Sample>& block,
                            std::span<const OscillatorFilter> filters, const Rotation* rotation) {
    const std::size_t periods = filters.size();
    const bool paired = rotation != nullptr && block.components >= 2;
    BlockPeaks out;
    out.peak.resize(block.components * block.stations * periods);
    if (paired) out.rotated.resize(block.stations * periods * rotation_angles);
    std::vector<std::vector<double>> acc(block.components, std::vector<double>(block.samples));
    std::vector<std::vector<double>> u(block.components, std::vector<double>(block.samples));
    for (std::size_t s = 0; s < block.stations; ++s) {
        for (std::size_t c = 0; c < block.components; ++c) copy_record(block, c, s, acc[c]);
        for (std::size_t p = 0; p < periods; ++p) {
            for (std::size_t c = 0; c < block.components; ++c) {
                filter_displacement(acc[c], filters[p], u[c]);
                out.peak[(c * block.stations + s) * periods + p] = peak_of(u[c]);
            }
            if (paired)
                rotated_peaks(u[0], u[1], *rotation,
                              std::span(out.rotated)
                                  .subspan((s * periods + p) * rotation_angles, rotation_angles));
        }
    }
    return out;
}

template <class Sample>
std::vector<double> record_rotated_peaks(const RecordBlock<Sample>& block,
                                         const Rotation& rotation) {
    std::vector<double> peaks(block.stations * rotation_angles);
    std::vector<double> a1(block.samples), a2(block.samples);
    for (std::size_t s = 0; s < block.stations; ++s) {
        copy_record(block, 0, s, a1);
        copy_record(block, 1, s, a2);
        rotated_peaks(a1, a2, rotation,
                      std::span(peaks).subspan(s * rotation_angles, rotation_angles));
    }
    return peaks;
}

template BlockPeaks oscillator_peaks(const RecordBlock<float>&, std::span<const OscillatorFilter>,
                                     const Rotation*);
template BlockPeaks oscillator_peaks(const RecordBlock<double>&, std::span<const OscillatorFilter>,
                                     const Rotation*);
template std::vector<double> record_rotated_peaks(const RecordBlock<float>&, const Rotation&);
template std::vector<double> record_rotated_peaks(const RecordBlock<double>&, const Rotation&);

}  // namespace korvex::measures
