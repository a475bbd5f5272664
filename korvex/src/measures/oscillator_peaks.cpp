// The oscillators run over a block of records, station by station: each record is copied to
// double precision once, then filtered at every period, each response's peak taken and, for the
// horizontal pair, its rotated peaks.
#include "oscillator_peaks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvex::measures {
namespace {

template <class Sample>
void copy_record(const RecordBlock<Sample>& block, std::size_t component, std::size_t station,
                 std::span<double> out) {
    const Sample* row = block.data +
                        static_cast<std::ptrdiff_t>(component) * block.component_stride +
                        static_cast<std::ptrdiff_t>(station) * block.station_stride;
    std::transform(row, row + block.samples, out.begin(),
                   [](Sample v) { return static_cast<double>(v); });
}

// The filter of every record of `acc` at once, each with its own state: a record's samples form
// one chain of dependent operations, and several chains side by side keep the processor busy.
// Every record sees exactly the operations it would alone. Returns each response's peak |u|, NaN
// when the response holds NaN (as NumPy's max of it would give).
template <std::size_t Lanes>
std::array<double, Lanes> filter_lanes(const double* const* acc, double* const* u,
                                       std::size_t samples, const OscillatorFilter& f) {
    std::array<double, Lanes> peak{};
    if (samples == 0) return peak;
    std::array<double, Lanes> z0, z1;
    std::array<bool, Lanes> nan{};
    for (std::size_t l = 0; l < Lanes; ++l) {
        z0[l] = -acc[l][0] * f.start0;
        z1[l] = -acc[l][0] * f.start1;
    }
    for (std::size_t n = 0; n < samples; ++n) {
        for (std::size_t l = 0; l < Lanes; ++l) {
            const double a = acc[l][n];
            const double y = f.b0 * a + z0[l];
            z0[l] = z1[l] + a * f.b1 - y * f.a1;
            z1[l] = a * f.b2 - y * f.a2;
            u[l][n] = y;
            peak[l] = std::max(peak[l], std::abs(y));
            nan[l] |= std::isnan(y);
        }
    }
    for (std::size_t l = 0; l < Lanes; ++l)
        if (nan[l]) peak[l] = std::numeric_limits<double>::quiet_NaN();
    return peak;
}

// The records of one station, three at a time, then the two or one left; their peaks into `peak`.
void filter_records(const std::vector<std::vector<double>>& acc,
                    std::vector<std::vector<double>>& u, const OscillatorFilter& f,
                    std::vector<double>& peak) {
    const std::size_t samples = acc.empty() ? 0 : acc[0].size();
    std::size_t c = 0;
    for (; c + 3 <= acc.size(); c += 3) {
        const double* rows[] = {acc[c].data(), acc[c + 1].data(), acc[c + 2].data()};
        double* out[] = {u[c].data(), u[c + 1].data(), u[c + 2].data()};
        const auto peaks = filter_lanes<3>(rows, out, samples, f);
        std::copy(peaks.begin(), peaks.end(), peak.begin() + static_cast<std::ptrdiff_t>(c));
    }
    if (acc.size() - c == 2) {
        const double* rows[] = {acc[c].data(), acc[c + 1].data()};
        double* out[] = {u[c].data(), u[c + 1].data()};
        const auto peaks = filter_lanes<2>(rows, out, samples, f);
        std::copy(peaks.begin(), peaks.end(), peak.begin() + static_cast<std::ptrdiff_t>(c));
    } else if (acc.size() - c == 1) {
        const double* rows[] = {acc[c].data()};
        double* out[] = {u[c].data()};
        peak[c] = filter_lanes<1>(rows, out, samples, f)[0];
    }
}

}  // namespace

void filter_displacement(std::span<const double> acc, const OscillatorFilter& f,
                         std::span<double> u) {
    const double* rows[] = {acc.data()};
    double* out[] = {u.data()};
    filter_lanes<1>(rows, out, acc.size(), f);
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
    std::vector<double> peak(block.components);
    for (std::size_t s = 0; s < block.stations; ++s) {
        for (std::size_t c = 0; c < block.components; ++c) copy_record(block, c, s, acc[c]);
        for (std::size_t p = 0; p < periods; ++p) {
            filter_records(acc, u, filters[p], peak);
            for (std::size_t c = 0; c < block.components; ++c)
                out.peak[(c * block.stations + s) * periods + p] = peak[c];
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
