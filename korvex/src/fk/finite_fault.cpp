#include "finite_fault.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>

#include "damped_transform.hpp"
#include "moment_tensor.hpp"
#include "packed_complex.hpp"
#include "slip_rate.hpp"
#include "task_pool.hpp"
#include "tensor_basis.hpp"

namespace korvex::fk {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double degree = std::numbers::pi / 180.0;
// Pieces per S wavelength at fmax: finer than this, the sum over pieces of a smooth slip
// distribution does not ring in the band (the grid's own wavenumber lies beyond the band's).
constexpr double pieces_per_wavelength = 6.0;
// Distance nodes per S wavelength of β_ref: four-point Lagrange interpolation of e^{ikr} at
// k·Δr = 2π/6 errs by at most 3 % (at fmax, where the band's taper reaches zero) and by 0.6 %
// at three quarters of fmax.
constexpr double nodes_per_wavelength = 6.0;
// Layers thinner than this share of their own S wavelength at fmax do not set β_ref.
constexpr double thin_layer_wavelengths = 0.25;
// Bytes of the pieces and their source factors above which a request is refused.
constexpr double max_piece_bytes = 4.0 * (1ULL << 30);
constexpr double max_output_bytes = 16.0 * (1ULL << 30);
// As green_table refuses larger tables; checked here before anything is allocated.
constexpr std::size_t max_table_bytes = std::size_t{4} << 30;

template <typename... Parts>
std::string words(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

double shear_velocity_at(const std::vector<Layer>& crust, double depth_km) {
    double top = 0.0;
    for (std::size_t i = 0; i + 1 < crust.size(); ++i) {
        top += crust[i].thickness_km;
        if (depth_km < top) return crust[i].vs_km_s;
    }
    return crust.back().vs_km_s;
}

void check_segment(const FaultSegment& s, std::size_t index) {
    const auto where = words("segment ", index + 1, ": ");
    const double geometry[] = {s.top_east_km,        s.top_north_km,     s.top_depth_km,
                               s.strike_deg,         s.dip_deg,          s.rake_deg,
                               s.subfault_length_km, s.subfault_width_km};
    for (double v : geometry)
        if (!std::isfinite(v)) throw RequestError(where + "its geometry must be finite numbers");
    if (!(s.top_depth_km >= 0.0))
        throw RequestError(words(where, "top_depth_km must not be negative; got ", s.top_depth_km));
    if (!(s.dip_deg > 0.0 && s.dip_deg <= 90.0))
        throw RequestError(words(where, "dip_deg must lie in (0, 90]; got ", s.dip_deg));
    if (!(s.subfault_length_km > 0.0) || !(s.subfault_width_km > 0.0))
        throw RequestError(where + "subfault_length_km and subfault_width_km must be positive");
    const std::size_t n = s.rows * s.columns;
    if (n == 0 || s.moment_dyn_cm.size() != n || s.rise_time_s.size() != n ||
        s.rupture_time_s.size() != n)
        throw RequestError(where + "its grids must each hold rows × columns values");
    for (std::size_t i = 0; i < n; ++i) {
        if (!(s.moment_dyn_cm[i] >= 0.0) || !std::isfinite(s.moment_dyn_cm[i]))
            throw RequestError(where + "moments must be finite and not negative");
        if (!(s.rise_time_s[i] >= 0.0) || !std::isfinite(s.rise_time_s[i]))
            throw RequestError(where + "rise_time_s must be finite and not negative");
        if (!std::isfinite(s.rupture_time_s[i]))
            throw RequestError(where + "rupture_time_s must be finite");
    }
}

void check_record(const FiniteFaultRequest& r) {
    if (r.stations.empty()) throw RequestError("no stations: give at least one");
    for (const SurfacePoint& p : r.stations)
        if (!std::isfinite(p.east_km) || !std::isfinite(p.north_km))
            throw RequestError("station positions must be finite");
    if (r.n_sample == 0) throw RequestError("the record must hold at least one sample");
    if (!std::isfinite(r.start_time_s))
        throw RequestError("the record's start time must be finite");
    if (!(r.table_reach_km >= 0.0) || !std::isfinite(r.table_reach_km))
        throw RequestError("the table's reach must be a distance in km");
    const double bytes =
        9.0 * 8.0 * static_cast<double>(r.stations.size()) * static_cast<double>(r.n_sample);
    if (bytes > max_output_bytes)
        throw RequestError(words("the records would take ", bytes / (1ULL << 30),
                                 " GiB (at most 16): fewer stations or a shorter record"));
}

// Bilinear interpolation of a grid given at subfault centres, at (row, column) in units of
// subfaults from the top edge and from the start (centres at i + 0.5); extrapolated linearly
// over the outer half subfault.
double interpolate(const std::vector<double>& grid, std::size_t rows, std::size_t columns,
                   double row, double column) {
    const auto axis = [](double x, std::size_t n, std::size_t& i0, double& f) {
        if (n == 1) {
            i0 = 0;
            f = 0.0;
            return;
        }
        const double centre = x - 0.5;
        i0 = static_cast<std::size_t>(std::clamp(std::floor(centre), 0.0, double(n - 2)));
        f = centre - static_cast<double>(i0);
    };
    std::size_t r0, c0;
    double fr, fc;
    axis(row, rows, r0, fr);
    axis(column, columns, c0, fc);
    const std::size_t r1 = std::min(r0 + 1, rows - 1), c1 = std::min(c0 + 1, columns - 1);
    const auto at = [&](std::size_t r, std::size_t c) { return grid[r * columns + c]; };
    return (1.0 - fr) * ((1.0 - fc) * at(r0, c0) + fc * at(r0, c1)) +
           fr * ((1.0 - fc) * at(r1, c0) + fc * at(r1, c1));
}

struct Division {
    std::size_t down_dip, along_strike;
};

// Pieces of each row of a segment: sized by β at the top of the row.
std::vector<Division> divisions(const FaultSegment& s, const std::vector<Layer>& crust,
                                double fmax_hz) {
    std::vector<Division> rows;
    const double sin_dip = std::sin(s.dip_deg * degree);
    for (std::size_t row = 0; row < s.rows; ++row) {
        const double top =
            s.top_depth_km + static_cast<double>(row) * s.subfault_width_km * sin_dip;
        const double largest = shear_velocity_at(crust, top) / fmax_hz / pieces_per_wavelength;
        rows.push_back({static_cast<std::size_t>(std::ceil(s.subfault_width_km / largest)),
                        static_cast<std::size_t>(std::ceil(s.subfault_length_km / largest))});
    }
    return rows;
}

double piece_count(const FiniteFaultRequest& r) {
    double count = 0.0;
    for (const FaultSegment& s : r.segments)
        for (const Division& d : divisions(s, r.crust, r.fmax_hz))
            count += double(d.down_dip) * double(d.along_strike) * double(s.columns);
    return count;
}

// Each piece holds its source factor at every frequency of the band: the pieces are sized
// before any is made, from the frequencies the table will have.
void check_piece_bytes(const FiniteFaultRequest& r) {
    const double count = piece_count(r);
    const double frequencies = std::floor(r.fmax_hz * 2.0 * double(r.n_sample) * r.dt_s) + 2.0;
    const double piece_bytes = count * (sizeof(PointPiece) + sizeof(cplx) * frequencies);
    if (piece_bytes > max_piece_bytes)
        throw RequestError(words("the subfaults must be divided into ", count,
                                 " pieces of at most a sixth of the S wavelength at fmax_hz ",
                                 r.fmax_hz, " Hz, which would take ", piece_bytes / (1ULL << 30),
                                 " GiB (at most 4): lower fmax_hz, shorten the record or give a "
                                 "smaller fault"));
}

// The pieces of one segment; depth_index holds the depth itself until the table's depths are
// known.
void add_pieces(const FaultSegment& s, const std::vector<Layer>& crust, double fmax_hz,
                std::size_t first_subfault, std::vector<PointPiece>& pieces,
                std::vector<double>& depths_km) {
    const double strike = s.strike_deg * degree, dip = s.dip_deg * degree;
    const double half_length = 0.5 * static_cast<double>(s.columns) * s.subfault_length_km;
    const auto rows = divisions(s, crust, fmax_hz);
    for (std::size_t row = 0; row < s.rows; ++row) {
        const auto [n_down, n_along] = rows[row];
        for (std::size_t column = 0; column < s.columns; ++column) {
            const std::size_t subfault = row * s.columns + column;
            const double moment = s.moment_dyn_cm[subfault] / static_cast<double>(n_down * n_along);
            if (moment == 0.0) continue;
            for (std::size_t i = 0; i < n_down; ++i)
                for (std::size_t j = 0; j < n_along; ++j) {
                    const double u_row = static_cast<double>(row) + (i + 0.5) / double(n_down);
                    const double u_col = static_cast<double>(column) + (j + 0.5) / double(n_along);
                    const double along = u_col * s.subfault_length_km - half_length;
                    const double down = u_row * s.subfault_width_km;
                    const double across = down * std::cos(dip);
                    const double depth = s.top_depth_km + down * std::sin(dip);
                    pieces.push_back(PointPiece{
                        s.top_east_km + along * std::sin(strike) + across * std::cos(strike),
                        s.top_north_km + along * std::cos(strike) - across * std::sin(strike),
                        0,
                        {s.strike_deg, s.dip_deg, s.rake_deg, moment},
                        interpolate(s.rupture_time_s, s.rows, s.columns, u_row, u_col),
                        first_subfault + subfault});
                    depths_km.push_back(depth);
                }
        }
    }
}

double reference_shear_velocity(const std::vector<Layer>& crust, double deepest_km,
                                double fmax_hz) {
    double slowest = INFINITY, top = 0.0;
    for (std::size_t i = 0; i < crust.size() && top <= deepest_km; ++i) {
        const bool half_space = i + 1 == crust.size();
        const double wavelength = crust[i].vs_km_s / fmax_hz;
        if (half_space || crust[i].thickness_km >= thin_layer_wavelengths * wavelength)
            slowest = std::min(slowest, crust[i].vs_km_s);
        if (!half_space) top += crust[i].thickness_km;
    }
    return slowest;
}

double farthest_distance_km(const FiniteFaultRequest& r, const std::vector<PointPiece>& pieces) {
    double farthest = 0.0;
    for (const SurfacePoint& station : r.stations)
        for (const PointPiece& p : pieces)
            farthest = std::max(
                farthest, std::hypot(station.east_km - p.east_km, station.north_km - p.north_km));
    return farthest;
}

// Nodes 0, Δr, 2Δr, … past the reach, with room for the four-point rule at its end.
std::vector<double> distance_nodes(double reach_km, double step_km) {
    const auto n_node = 4 + static_cast<std::size_t>(std::ceil(reach_km / step_km));
    std::vector<double> distances;
    for (std::size_t i = 0; i < n_node; ++i) distances.push_back(static_cast<double>(i) * step_km);
    return distances;
}

struct Interpolation {
    std::size_t first;
    std::array<double, 4> weights;
};

// Four-point Lagrange weights at `distance_km` on nodes 0, Δr, 2Δr, …
Interpolation lagrange(double distance_km, double step_km, std::size_t n_node) {
    const double x = distance_km / step_km;
    const double first = std::clamp(std::floor(x) - 1.0, 0.0, static_cast<double>(n_node - 4));
    const double u = x - first;
    return {static_cast<std::size_t>(first),
            {-(u - 1.0) * (u - 2.0) * (u - 3.0) / 6.0, u * (u - 2.0) * (u - 3.0) / 2.0,
             -u * (u - 1.0) * (u - 3.0) / 2.0, u * (u - 1.0) * (u - 2.0) / 6.0}};
}

}  // namespace

FaultPlan plan_finite_fault(const FiniteFaultRequest& r) {
    check_crust(r.crust);
    check_record(r);
    if (!(r.fmax_hz > 0.0) || !std::isfinite(r.fmax_hz))
        throw RequestError(words("fmax_hz must be positive; got ", r.fmax_hz));
    if (r.segments.empty()) throw RequestError("the fault has no segments");
    for (std::size_t i = 0; i < r.segments.size(); ++i) check_segment(r.segments[i], i);
    check_piece_bytes(r);
    FaultPlan plan;
    std::vector<double> piece_depths;
    std::size_t subfaults = 0;
    for (const FaultSegment& s : r.segments) {
        add_pieces(s, r.crust, r.fmax_hz, subfaults, plan.pieces, piece_depths);
        subfaults += s.rows * s.columns;
        plan.rise_time_s.insert(plan.rise_time_s.end(), s.rise_time_s.begin(), s.rise_time_s.end());
    }
    if (plan.pieces.empty()) throw RequestError("the fault has no moment: every subfault is zero");
    std::vector<double> depths = piece_depths;
    std::sort(depths.begin(), depths.end());
    depths.erase(std::unique(depths.begin(), depths.end()), depths.end());
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        plan.pieces[i].depth_index = static_cast<std::size_t>(
            std::lower_bound(depths.begin(), depths.end(), piece_depths[i]) - depths.begin());
        if (plan.pieces[i].rupture_time_s < r.start_time_s)
            throw RequestError(words("a subfault ruptures at ", plan.pieces[i].rupture_time_s,
                                     " s, before the record's first sample at ", r.start_time_s,
                                     " s: start the record earlier"));
    }
    if (!(depths.front() > 0.0))
        throw RequestError("a subfault lies at the surface: give top_depth_km above 0");
    plan.distance_step_km = std::min(reference_shear_velocity(r.crust, depths.back(), r.fmax_hz) /
                                         r.fmax_hz / nodes_per_wavelength,
                                     depths.front());
    const double farthest = farthest_distance_km(r, plan.pieces);
    const double reach = r.table_reach_km > 0.0 ? r.table_reach_km : farthest;
    if (farthest > reach)
        throw RequestError(words("a station lies ", farthest,
                                 " km from the fault, beyond the table's reach of ", reach, " km"));
    const std::vector<double> distances = distance_nodes(reach, plan.distance_step_km);
    const std::size_t n_node = distances.size();
    const RecordRequest record{r.dt_s, static_cast<double>(r.n_sample) * r.dt_s, r.fmax_hz};
    plan.table = table_request(r.crust, 0.0, depths, distances, record);
    const std::size_t table_bytes = green_table_bytes(plan.table);
    if (table_bytes > max_table_bytes)
        throw RequestError(words(
            "the Green's function table for ", depths.size(), " depths and ", n_node,
            " distances would take ", table_bytes >> 20, " MiB (at most ", max_table_bytes >> 20,
            "): lower fmax_hz, shorten the record or use fewer, nearer stations"));
    return plan;
}

namespace {

// The spectra of one station, rows east, north, up: Σ over pieces of the Green's functions
// times the moment tensor and the piece's source factor.
struct StationSpectra {
    std::vector<cplx> sums;  // [component][frequency]
    std::array<double, 3> statics;
};

// Two complex numbers side by side in one register of four doubles (packed_complex.hpp holds
// one): each lane computes what std::complex<double> does, so a result does not depend on the
// width the target lends the registers.
using Quad = double __attribute__((vector_size(4 * sizeof(double))));

// Σ weight_j × (terms 2j, 2j + 1) over `pairs` pairs of terms, added to `sum`. Vectors of four
// doubles go by reference: as values they would cross function boundaries in a way that depends
// on the target.
[[gnu::always_inline]] inline void add_terms(Quad& sum, const Quad* weights, const cplx* terms,
                                             std::size_t pairs) {
    Quad total{};
    for (std::size_t j = 0; j < pairs; ++j) {
        Quad pair_of_terms;
        std::memcpy(&pair_of_terms, terms + 2 * j, sizeof pair_of_terms);
        total += weights[j] * pair_of_terms;
    }
    sum += total;
}

// (a + ib)(c + id) as ac − bd + i(ad + bc), the product of std::complex<double> for finite values.
Pair times(Pair a, const cplx& c) {
    return Pair{a[0] * c.real() - a[1] * c.imag(), a[0] * c.imag() + a[1] * c.real()};
}

Pair sum_of_halves(const Quad& q) {
    return __builtin_shufflevector(q, q, 0, 1) + __builtin_shufflevector(q, q, 2, 3);
}

// The weights of one distance node's ten terms in pairs of terms, each weight twice (real and
// imaginary part): terms 0-1, 2-3 (radial), 4-5 (transverse), 6-7, 8-9 (down).
using NodeWeights = std::array<Quad, basis_terms / 2>;

// Radial, transverse and down at one frequency: the four distance nodes' ten terms weighted by
// the tensor's components and the interpolation weights. Inlined into the loop over frequencies,
// where the weights stay in registers.
[[gnu::always_inline]] inline std::array<Pair, 3> combine(
    const std::array<const cplx*, 4>& nodes, const std::array<NodeWeights, 4>& weights) {
    Quad radial{}, transverse{}, down{};
    for (std::size_t k = 0; k < 4; ++k) {
        const cplx* b = nodes[k];
        const NodeWeights& w = weights[k];
        add_terms(radial, &w[0], b, 2);
        add_terms(transverse, &w[2], b + 4, 1);
        add_terms(down, &w[3], b + 6, 2);
    }
    return {sum_of_halves(radial), sum_of_halves(transverse), sum_of_halves(down)};
}

// On x86-64 the sum is also compiled for registers of four doubles, chosen when the processor
// has them; elsewhere the compiler splits a Quad into the registers there are. The choice is made
// by a resolver the loader runs before the thread sanitizer's runtime is ready, which crashes a
// thread-sanitized build at start-up: there the default code alone is built.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define WIDE_REGISTERS_WHERE_PRESENT [[gnu::target_clones("avx", "default")]]
#else
#define WIDE_REGISTERS_WHERE_PRESENT
#endif

// The pieces in the order of the table nodes they read: pieces that share nodes then follow one
// another while those nodes are still in the cache, as the sum reads far more of the table than
// any cache holds. Ties keep the plan's order, so the order of the sum depends on the station
// alone.
std::vector<std::size_t> reading_order(const FaultPlan& plan, std::size_t n_distance,
                                       const SurfacePoint& station) {
    std::vector<std::size_t> first_node(plan.pieces.size()), order(plan.pieces.size());
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        const PointPiece& piece = plan.pieces[i];
        const double distance =
            std::hypot(station.east_km - piece.east_km, station.north_km - piece.north_km);
        first_node[i] = piece.depth_index * n_distance +
                        lagrange(distance, plan.distance_step_km, n_distance).first;
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return first_node[a] < first_node[b]; });
    return order;
}

WIDE_REGISTERS_WHERE_PRESENT
StationSpectra station_spectra(const FaultPlan& plan, const TensorBasis& b,
                               const std::vector<cplx>& source_factors,
                               const SurfacePoint& station) {
    const std::size_t nf = b.n_frequency, nr = b.n_distance;
    std::vector<Pair> sums(3 * nf, Pair{});
    StationSpectra out{std::vector<cplx>(3 * nf), {0.0, 0.0, 0.0}};
    for (const std::size_t i : reading_order(plan, nr, station)) {
        const PointPiece& piece = plan.pieces[i];
        const double dx = station.east_km - piece.east_km, dy = station.north_km - piece.north_km;
        const double azimuth = std::atan2(dx, dy) / degree;
        const double ca = std::cos(azimuth * degree), sa = std::sin(azimuth * degree);
        const Interpolation at = lagrange(std::hypot(dx, dy), plan.distance_step_km, nr);
        const auto tensor = basis_weights(station_tensor(piece.source, azimuth));
        std::array<NodeWeights, 4> weights;
        std::array<const cplx*, 4> nodes, static_nodes;
        for (std::size_t k = 0; k < 4; ++k) {
            for (std::size_t j = 0; j < basis_terms; j += 2) {
                const double first = at.weights[k] * tensor[j];
                const double second = at.weights[k] * tensor[j + 1];
                weights[k][j / 2] = Quad{first, first, second, second};
            }
            const std::size_t node = piece.depth_index * nr + at.first + k;
            nodes[k] = &b.values[node * nf * basis_terms];
            static_nodes[k] = &b.statics[node * basis_terms];
        }
        const auto rtz = combine(static_nodes, weights);
        out.statics[0] += rtz[0][0] * sa + rtz[1][0] * ca;
        out.statics[1] += rtz[0][0] * ca - rtz[1][0] * sa;
        out.statics[2] -= rtz[2][0];
        const cplx* factor = &source_factors[i * nf];
        for (std::size_t n = 0; n < nf; ++n) {
            const auto u = combine(nodes, weights);
            for (auto& node : nodes) node += basis_terms;
            sums[n] += times(u[0] * sa + u[1] * ca, factor[n]);
            sums[nf + n] += times(u[0] * ca - u[1] * sa, factor[n]);
            sums[2 * nf + n] -= times(u[2], factor[n]);
        }
    }
    for (std::size_t n = 0; n < 3 * nf; ++n) out.sums[n] = cplx(sums[n][0], sums[n][1]);
    return out;
}

// Per piece and frequency, its slip rate's transform and its delay after the record's first
// sample, e^{−p·(t_r − t_0)}; the slip rates computed once per subfault.
std::vector<cplx> source_factors(const FiniteFaultRequest& r, const FaultPlan& plan,
                                 const GreenTable& t) {
    const std::size_t nf = t.n_frequency;
    const Accuracy& a = t.request.accuracy.front();
    std::vector<cplx> rates(plan.rise_time_s.size() * nf);
    for (std::size_t s = 0; s < plan.rise_time_s.size(); ++s)
        for (std::size_t n = 0; n < nf; ++n) {
            const double omega = two_pi * static_cast<double>(n) / a.window_s;
            rates[s * nf + n] =
                slip_rate_transform(plan.rise_time_s[s], cplx(a.sigma_per_s, omega));
        }
    std::vector<cplx> factors(plan.pieces.size() * nf);
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        const PointPiece& piece = plan.pieces[i];
        const double delay = piece.rupture_time_s - r.start_time_s;
        for (std::size_t n = 0; n < nf; ++n) {
            const double omega = two_pi * static_cast<double>(n) / a.window_s;
            factors[i * nf + n] =
                rates[piece.slip_rate * nf + n] * std::exp(-cplx(a.sigma_per_s, omega) * delay);
        }
    }
    return factors;
}

}  // namespace

Motion finite_fault_motion(const FiniteFaultRequest& r, const FaultPlan& plan, const GreenTable& t,
                           unsigned threads) {
    const std::size_t nf = t.n_frequency, ns = r.stations.size(), n_sample = r.n_sample;
    const Accuracy& a = t.request.accuracy.front();
    const std::vector<cplx> factors = source_factors(r, plan, t);
    const TensorBasis basis = tensor_basis(t);
    Motion motion{std::vector<double>(3 * ns * n_sample), std::vector<double>(3 * ns * n_sample),
                  std::vector<double>(3 * ns * n_sample)};
    const auto station_task = [&](std::size_t s) {
        const StationSpectra sum = station_spectra(plan, basis, factors, r.stations[s]);
        // Rows: displacement, velocity, acceleration, each east, north, up. With the step in
        // moment 1/(iω̃) the sums give displacement; each derivative multiplies by iω̃.
        std::vector<cplx> spectra(9 * nf);
        for (std::size_t n = 0; n < nf; ++n) {
            const double omega = two_pi * static_cast<double>(n) / a.window_s;
            const cplx i_omega(a.sigma_per_s, omega);
            const double taper = band_taper(omega / two_pi, r.fmax_hz);
            for (std::size_t c = 0; c < 3; ++c) {
                const cplx velocity = sum.sums[c * nf + n] * taper;
                spectra[c * nf + n] = velocity / i_omega;
                spectra[(3 + c) * nf + n] = velocity;
                spectra[(6 + c) * nf + n] = velocity * i_omega;
            }
        }
        std::vector<double> statics(9, 0.0);
        std::copy(sum.statics.begin(), sum.statics.end(), statics.begin());
        const auto records = damped_inverse(spectra, nf, statics, a, r.dt_s, n_sample);
        std::vector<double>* out[] = {&motion.displacement, &motion.velocity, &motion.acceleration};
        for (std::size_t q = 0; q < 3; ++q)
            for (std::size_t c = 0; c < 3; ++c)
                std::copy_n(records.begin() + static_cast<std::ptrdiff_t>((q * 3 + c) * n_sample),
                            n_sample,
                            out[q]->begin() + static_cast<std::ptrdiff_t>((c * ns + s) * n_sample));
    };
    run_tasks(ns, threads, station_task);
    return motion;
}

Motion finite_fault_motion(const FiniteFaultRequest& r, unsigned threads,
                           const std::filesystem::path& cache_directory) {
    const FaultPlan plan = plan_finite_fault(r);
    const GreenTable table = cache_directory.empty()
                                 ? green_table(plan.table, threads)
                                 : cached_green_table(plan.table, threads, cache_directory);
    return finite_fault_motion(r, plan, table, threads);
}

}  // namespace korvex::fk
