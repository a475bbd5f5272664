// The frequency-wavenumber kernel's own consistency: its static basis against the dynamic one at
// vanishing frequency, invariance to splitting a layer, convergence in the wavenumber grid, the
// approach to the static offset, quiet before the first arrival, its Bessel functions, and the
// refusal of requests it cannot compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bessel.hpp"
#include "layered_response.hpp"
#include "fk_demo_crust.hpp"
#include "point_source.hpp"

namespace {

using korvex::fk::Accuracy;
using korvex::fk::DoubleCouple;
using korvex::fk::Geometry;
using korvex::fk::Layer;
using korvex::fk::RecordRequest;
using korvex::fk::RequestError;
using korvex::fk::testing::demo_crust;

// A layered crust with a soft top, lossy enough to keep the surface-wave poles off the real axis.
const std::vector<Layer> layered{{2.0, 4.0, 2.3, 2.4, 200.0, 100.0},
                                 {14.0, 6.0, 3.5, 2.7, 600.0, 300.0},
                                 {16.0, 6.6, 3.8, 2.9, 800.0, 400.0},
                                 {0.0, 8.0, 4.5, 3.3, 1000.0, 500.0}};
const DoubleCouple oblique{40.0, 55.0, 120.0, 1e23};

double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

// The static basis (e^{∓kz} and z·e^{∓kz}) is derived apart from the dynamic one; at a frequency
// far below k·β the two must agree to O((ω/kβ)²), here below 1e-4 of each response's size. This
// is also where a basis of plain P and S waves loses its digits (by 20 % at k = 2/km).
TEST(FkKernel, static_basis_is_the_limit_of_the_dynamic_one) {
    const auto elastic = korvex::fk::split_stack(layered, {3.0}, 0.0, 0.0, true);
    for (double k : {0.05, 0.4, 2.0, 10.0}) {
        SCOPED_TRACE(k);
        const auto at_rest = korvex::fk::layered_response(elastic, k, 0.0, {true})[0];
        const auto slow = korvex::fk::layered_response(elastic, k, {3e-4, -3e-5}, {true})[0];
        const auto check = [](const auto& a, const auto& b) {
            double size = 0.0;
            for (const auto& x : a) size = std::max(size, std::abs(x));
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_LT(std::abs(a[i] - b[i]), 1e-4 * size) << i;
        };
        check(at_rest.radial, slow.radial);
        check(at_rest.vertical, slow.vertical);
        check(at_rest.transverse, slow.transverse);
    }
}

TEST(FkKernel, splitting_a_layer_in_two_identical_ones_changes_nothing) {
    std::vector<Layer> split = layered;
    split[1].thickness_km = 5.0;
    Layer lower = layered[1];
    lower.thickness_km = 9.0;
    split.insert(split.begin() + 2, lower);
    const Geometry g{9.0, 0.0, {{12.0, 30.0}, {40.0, 200.0}}};
    const RecordRequest request{0.2, 20.0, 0.5};
    const Accuracy acc = korvex::fk::choose_accuracy(layered, g, request);
    const auto whole = korvex::fk::point_source_displacement(layered, g, oblique, request, acc);
    const auto parts = korvex::fk::point_source_displacement(split, g, oblique, request, acc);
    const double relative = largest_difference(whole, parts) / largest(whole);
    std::printf("split layer: largest change %.3g of the peak\n", relative);
    EXPECT_LT(relative, 1e-8);
}

// Halving the wavenumber step or doubling the largest wavenumber moves no sample by more than
// 0.1 % of the record's peak: the chosen grid has converged.
struct ConvergenceCase {
    const char* name;
    std::vector<Layer> crust;
    Geometry geometry;
    RecordRequest request;
};

TEST(FkKernel, refining_the_wavenumber_grid_changes_less_than_a_thousandth) {
    std::vector<ConvergenceCase> cases{
        {"layered", layered, {6.0, 0.0, {{8.0, 75.0}, {35.0, 160.0}}}, {0.2, 16.0, 1.0}}};
    if (std::getenv("VELMORA_FK_SWEEP"))
        cases.insert(cases.end(), {{"demo crust, 4.5 km",
                                    demo_crust,
                                    {4.48, 0.0, {{3.0, 10.0}, {40.0, 100.0}, {120.0, 200.0}}},
                                    {0.05, 60.0, 1.0}},
                                   {"demo crust, 1 km",
                                    demo_crust,
                                    {1.0, 0.0, {{2.0, 10.0}, {20.0, 300.0}}},
                                    {0.1, 30.0, 1.0}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Accuracy acc = korvex::fk::choose_accuracy(c.crust, c.geometry, c.request);
        const auto base =
            korvex::fk::point_source_displacement(c.crust, c.geometry, oblique, c.request, acc, 2);
        Accuracy finer = acc;
        finer.wavenumber_step_per_km /= 2.0;
        Accuracy wider = acc;
        wider.wavenumber_max_per_km *= 2.0;
        for (const auto& [name, a] :
             {std::pair{"half step", finer}, std::pair{"double range", wider}}) {
            const auto other = korvex::fk::point_source_displacement(c.crust, c.geometry, oblique,
                                                                     c.request, a, 2);
            const double relative = largest_difference(base, other) / largest(base);
            std::printf("%s, %s: largest change %.3g of the peak\n", c.name, name, relative);
            EXPECT_LT(relative, 1e-3) << name;
        }
    }
}

// 2 %: the record ends at 100 s, long after the surface waves at 15 km have passed; what is left
// is their coda, amplified with the damping removed.
TEST(FkKernel, displacement_ends_at_the_static_offset) {
    const Geometry g{10.0, 0.0, {{15.0, 60.0}}};
    const RecordRequest request{0.4, 100.0, 0.25};
    const Accuracy acc = korvex::fk::choose_accuracy(layered, g, request);
    const auto u = korvex::fk::point_source_displacement(layered, g, oblique, request, acc);
    const auto s = korvex::fk::point_source_static(layered, g, oblique);
    const std::size_t n = korvex::fk::record_samples(request);
    const double size = std::hypot(s[0], s[1], s[2]);
    double worst = 0.0;
    for (std::size_t c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(u[c * n + n - 1] - s[c]) / size);
    std::printf("last sample against the static offset: %.3g of |u_static| = %.4g cm\n", worst,
                size);
    EXPECT_LT(worst, 0.02);
}

// A half-space, so that the P time is exact: before t_P less one period of fmax (the width of the
// band's zero-phase taper), the record holds less than 0.1 % of its energy.
TEST(FkKernel, is_quiet_before_the_first_p_arrival) {
    const std::vector<Layer> half_space{{0.0, 6.0, 3.5, 2.7, 600.0, 300.0}};
    const Geometry g{8.0, 0.0, {{30.0, 20.0}}};
    const RecordRequest request{0.05, 20.0, 2.0};
    const Accuracy acc = korvex::fk::choose_accuracy(half_space, g, request);
    const auto u = korvex::fk::point_source_displacement(half_space, g, oblique, request, acc);
    const std::size_t n = korvex::fk::record_samples(request);
    const double quiet_until_s = std::hypot(30.0, 8.0) / 6.0 - 1.0 / request.fmax_hz;
    double before = 0.0, total = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t j = 0; j < n; ++j) {
            const double e = u[c * n + j] * u[c * n + j];
            total += e;
            if (static_cast<double>(j) * request.dt_s < quiet_until_s) before += e;
        }
    }
    std::printf("energy before the P arrival: %.3g of the record's\n", before / total);
    EXPECT_LT(before / total, 1e-3);
}

// Recurrence and asymptotic expansion against the library over the arguments of the sums.
// 1e-12 absolute: at x = 400 the phase x − π/4 alone carries a rounding of 6e-14; the sums need
// far less.
TEST(FkKernel, bessel_functions_agree_with_the_library) {
    double worst = 0.0;
    for (double x = 0.0; x < 400.0; x += 0.037) {
        const auto j = korvex::fk::bessel_j0_to_j3(x);
        for (int n = 0; n < 4; ++n)
            worst = std::max(worst, std::abs(j[n] - std::cyl_bessel_j(double(n), x)));
    }
    EXPECT_LT(worst, 1e-12);
}

struct Refusal {
    const char* name;
    std::function<void(std::vector<Layer>&, Geometry&, RecordRequest&)> spoil;
    const char* names;
};

TEST(FkKernel, refuses_requests_it_cannot_compute_naming_what_to_change) {
    const Refusal cases[] = {
        {"vs at vp", [](auto& c, auto&, auto&) { c[1].vs_km_s = c[1].vp_km_s; }, "vsh_km_s"},
        {"zero q", [](auto& c, auto&, auto&) { c[0].qs = 0.0; }, "quality_factor"},
        {"negative density", [](auto& c, auto&, auto&) { c[3].density_g_cm3 = -1.0; },
         "density_g_cm3"},
        {"zero thickness", [](auto& c, auto&, auto&) { c[2].thickness_km = 0.0; }, "thickness_km"},
        {"source at the surface", [](auto&, auto& g, auto&) { g.source_depth_km = 0.0; },
         "depth_km"},
        {"band above Nyquist", [](auto&, auto&, auto& r) { r.fmax_hz = 6.0; }, "fmax_hz"},
        {"band too narrow", [](auto&, auto&, auto& r) { r.fmax_hz = 0.05; }, "fmax_hz"},
        {"record too short", [](auto&, auto&, auto& r) { r.duration_s = 5.0; }, "duration_s"},
        {"negative distance", [](auto&, auto& g, auto&) { g.stations[0].distance_km = -1.0; },
         "distance_km"},
        {"too costly",
         [](auto&, auto& g, auto& r) {
             g.source_depth_km = 0.002;
             r.duration_s = 2000.0;
         },
         "evaluations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Layer> crust = layered;
        Geometry g{9.0, 0.0, {{40.0, 10.0}}};
        RecordRequest r{0.1, 30.0, 1.0};
        c.spoil(crust, g, r);
        try {
            korvex::fk::choose_accuracy(crust, g, r);
            ADD_FAILURE() << "accepted";
        } catch (const RequestError& e) {
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
        }
    }
}

}  // namespace
