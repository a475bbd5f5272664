// Kinematic finite-fault motion: a small subfault against the point source convolved with its
// slip rate in time, a fault against the point source of its moment far away, subdivision
// against the finer grid it stands for, threads, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "finite_fault.hpp"
#include "point_source.hpp"
#include "slip_rate.hpp"

namespace {

using korvex::fk::FaultSegment;
using korvex::fk::FiniteFaultRequest;
using korvex::fk::Layer;
using korvex::fk::RequestError;

const std::vector<Layer> crust{{2.0, 4.0, 2.3, 2.4, 200.0, 100.0},
                               {20.0, 6.0, 3.5, 2.7, 600.0, 300.0},
                               {0.0, 8.0, 4.5, 3.3, 1000.0, 500.0}};
constexpr double degree = std::numbers::pi / 180.0;

// A segment of rows × columns subfaults of `size_km`, uniform moment adding to `moment`, the
// rupture spreading along strike from the start of the top edge at `speed_km_s` (0: all at
// once, at `start_s`).
FaultSegment segment(std::size_t rows, std::size_t columns, double size_km, double moment,
                     double rise_s, double start_s = 0.0, double speed_km_s = 0.0) {
    FaultSegment s{0.0, 0.0, 6.0, 30.0, 60.0, 110.0, size_km, size_km, rows, columns, {}, {}, {}};
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            s.moment_dyn_cm.push_back(moment / static_cast<double>(rows * columns));
            s.rise_time_s.push_back(rise_s);
            const double along = (static_cast<double>(c) + 0.5) * size_km;
            s.rupture_time_s.push_back(start_s + (speed_km_s > 0.0 ? along / speed_km_s : 0.0));
        }
    return s;
}

FiniteFaultRequest request(std::vector<FaultSegment> segments,
                           std::vector<korvex::fk::SurfacePoint> stations) {
    return FiniteFaultRequest{crust, std::move(segments), std::move(stations), 0.1, 300, -1.0, 0.5,
                              0.0};
}

double peak(const std::vector<double>& v) {
    double p = 0.0;
    for (double x : v) p = std::max(p, std::abs(x));
    return p;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// Slip of the Yoffe function of duration τ at time t, ∫ 2/(πτ)·√((τ − u)/u) du from 0 to t.
double yoffe_slip(double tau, double t) {
    if (t <= 0.0) return 0.0;
    if (t >= tau) return 1.0;
    return 2.0 / (std::numbers::pi * tau) *
           (std::sqrt(t * (tau - t)) + tau * std::asin(std::sqrt(t / tau)));
}

// Slip of the regularised Yoffe function in time: the Yoffe slip convolved with a triangle of
// half-duration τ_S, by the midpoint rule on 4000 cells.
double regularised_slip(double rise_s, double t) {
    const double tau_s = korvex::fk::smoothing_share * rise_s, tau_r = rise_s - 2.0 * tau_s;
    const int cells = 4000;
    const double h = 2.0 * tau_s / cells;
    double slip = 0.0;
    for (int i = 0; i < cells; ++i) {
        const double u = (i + 0.5) * h;
        const double triangle = (tau_s - std::abs(u - tau_s)) / (tau_s * tau_s);
        slip += h * triangle * yoffe_slip(tau_r, t - u);
    }
    return slip;
}

TEST(FkFiniteFault, small_subfault_is_the_point_source_convolved_with_its_slip_rate) {
    const double rise_s = 1.6, rupture_s = 0.5, moment = 1e23;
    // One subfault of 0.3 km: no piece finer is needed at 0.5 Hz. The stations lie far enough
    // for the band's zero-phase taper to leave the point source's record quiet at time 0 (its
    // precursor, ±2 s about the P wave, would be cut at the record's start).
    auto r =
        request({segment(1, 1, 0.3, moment, rise_s, rupture_s)}, {{24.0, 13.0}, {-16.0, -25.0}});
    const auto motion = korvex::fk::finite_fault_motion(r, 2, {});
    const auto plan = korvex::fk::plan_finite_fault(r);
    ASSERT_EQ(plan.pieces.size(), 1u);
    const auto& piece = plan.pieces.front();
    korvex::fk::Geometry g{plan.table.depths_km[piece.depth_index], 0.0, {}};
    for (const auto& s : r.stations) {
        const double dx = s.east_km - piece.east_km, dy = s.north_km - piece.north_km;
        g.stations.push_back({std::hypot(dx, dy), std::atan2(dx, dy) / degree});
    }
    const korvex::fk::RecordRequest record{r.dt_s, r.dt_s * double(r.n_sample), r.fmax_hz};
    const auto step = korvex::fk::point_source_displacement(
        crust, g, piece.source, record, korvex::fk::choose_accuracy(crust, g, record));
    // u(t_j) = Σ_m ΔS_m·u_step(t_j − t_r − m·dt), ΔS_m the slip over the cell around m·dt.
    const std::size_t n = r.n_sample, traces = step.size() / n;
    std::vector<double> expected(step.size(), 0.0);
    for (std::size_t m = 0; m * r.dt_s <= rise_s + r.dt_s; ++m) {
        const double slip = regularised_slip(rise_s, (m + 0.5) * r.dt_s) -
                            regularised_slip(rise_s, (m - 0.5) * r.dt_s);
        const double shift_s = rupture_s - r.start_time_s + m * r.dt_s;
        const auto lag = static_cast<std::size_t>(std::llround(shift_s / r.dt_s));
        for (std::size_t trace = 0; trace < traces; ++trace)
            for (std::size_t j = lag; j < n; ++j)
                expected[trace * n + j] += slip * step[trace * n + j - lag];
    }
    EXPECT_LT(largest_difference(motion.displacement, expected), 0.01 * peak(expected));
}

// Largest difference, relative to the point source's peak, between a square fault of side
// `size_km` (4 × 4 subfaults, uniform slip, all at once) and the point source of its moment at
// its centre (a subfault of 10 m), at stations 40 km away.
double misfit_of_a_fault_of_side(double size_km) {
    const double moment = 1e23, rise_s = 1.0;
    const std::vector<korvex::fk::SurfacePoint> far{{28.0, 30.0}, {-40.0, 6.0}};
    const auto fault = korvex::fk::finite_fault_motion(
        request({segment(4, 4, 0.25 * size_km, moment, rise_s)}, far), 2, {});
    const double half = 0.5 * size_km, strike = 30.0 * degree, dip = 60.0 * degree;
    auto one = segment(1, 1, 0.01, moment, rise_s);
    one.top_east_km = half * std::cos(dip) * std::cos(strike);
    one.top_north_km = -half * std::cos(dip) * std::sin(strike);
    one.top_depth_km = 6.0 + (half - 0.005) * std::sin(dip);
    const auto point = korvex::fk::finite_fault_motion(request({one}, far), 2, {});
    return largest_difference(fault.displacement, point.displacement) / peak(point.displacement);
}

TEST(FkFiniteFault, far_away_a_uniform_fault_approaches_the_point_source_of_its_moment) {
    // The fault's size shows in the phase of its parts, (k·L)² at first: halving the side
    // about quarters the misfit.
    const double two_km = misfit_of_a_fault_of_side(2.0), one_km = misfit_of_a_fault_of_side(1.0);
    EXPECT_LT(two_km, 0.05);
    EXPECT_LT(one_km, 0.35 * two_km) << two_km;
}

TEST(FkFiniteFault, a_divided_subfault_is_the_finer_grid_it_stands_for) {
    // At 0.5 Hz the pieces in the 3.5 km/s layer are at most 7/6 km: a subfault of 2.4 km is
    // divided 3 × 3 into pieces of 0.8 km, which is the grid of 0.8 km given directly, rupture
    // times (linear along strike) included.
    const std::vector<korvex::fk::SurfacePoint> near{{3.0, 1.0}, {-8.0, 12.0}};
    auto coarse = request({segment(2, 2, 2.4, 4e23, 1.2, 0.0, 2.5)}, near);
    auto fine = request({segment(6, 6, 0.8, 4e23, 1.2, 0.0, 2.5)}, near);
    const auto a = korvex::fk::finite_fault_motion(coarse, 2, {});
    const auto b = korvex::fk::finite_fault_motion(fine, 2, {});
    EXPECT_EQ(korvex::fk::plan_finite_fault(coarse).pieces.size(), 36u);
    EXPECT_LT(largest_difference(a.velocity, b.velocity), 1e-9 * peak(b.velocity));
}

TEST(FkFiniteFault, threads_give_the_serial_records_to_the_bit) {
    auto r =
        request({segment(2, 3, 1.0, 1e23, 1.0, 0.0, 2.5)}, {{5.0, 5.0}, {-10.0, 2.0}, {0.5, -7.0}});
    const auto serial = korvex::fk::finite_fault_motion(r, 1, {});
    const auto threaded = korvex::fk::finite_fault_motion(r, 3, {});
    EXPECT_EQ(serial.displacement, threaded.displacement);
    EXPECT_EQ(serial.acceleration, threaded.acceleration);
}

TEST(FkFiniteFault, refuses_requests_it_cannot_compute_naming_what_to_change) {
    struct Refusal {
        const char* name;
        std::function<void(FiniteFaultRequest&)> spoil;
        const char* names;
    };
    const Refusal cases[] = {
        {"band above Nyquist", [](auto& r) { r.fmax_hz = 6.0; }, "fmax_hz"},
        {"too many pieces",
         [](auto& r) {
             r.fmax_hz = 4.0;
             r.dt_s = 0.05;
             r.segments[0].subfault_length_km = 5000.0;
             r.segments[0].subfault_width_km = 5000.0;
         },
         "pieces"},
        {"rupture before the record", [](auto& r) { r.start_time_s = 2.0; }, "start the record"},
        {"station beyond the reach", [](auto& r) { r.table_reach_km = 3.0; }, "reach"},
        {"no moment", [](auto& r) { r.segments[0].moment_dyn_cm.assign(1, 0.0); }, "no moment"},
        {"grid of another shape", [](auto& r) { r.segments[0].rise_time_s.clear(); }, "grids"},
        {"horizontal fault", [](auto& r) { r.segments[0].dip_deg = 0.0; }, "dip_deg"},
        {"fluid layer", [](auto& r) { r.crust[0].vs_km_s = 0.0; }, "vsh_km_s"},
        {"record too short", [](auto& r) { r.n_sample = 20; }, "duration_s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request({segment(1, 1, 1.0, 1e23, 1.0)}, {{20.0, 0.0}});
        c.spoil(r);
        try {
            korvex::fk::plan_finite_fault(r);
            ADD_FAILURE() << "accepted";
        } catch (const RequestError& e) {
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
        }
    }
}

}  // namespace
