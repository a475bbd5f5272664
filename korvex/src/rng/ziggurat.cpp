#include "rng/ziggurat.hpp"

#include <numbers>

namespace korvex::rng {

// From r alone:
//   v       = r f(r) + integral of f from r to infinity = r f(r) + sqrt(pi/2) erfc(r / sqrt(2))
//   x_0     = v / f(r)
//   x_1     = r
//   x_(i+1) = f^-1(f(x_i) + v / x_i) = sqrt(-2 ln(f(x_i) + v / x_i))   for i = 1 ... 254,
//             since layer i, x_i wide, must rise by v / x_i to hold the area v
//   x_256   = 0
// With r = 3.654152885361009 the top layer's area x_255 (1 - f(x_255)) equals v to a relative
// 1e-12.
ZigguratTables build_ziggurat_tables() {
    const auto f = [](double x) { return std::exp(-0.5 * x * x); };
    const double r = ZigguratTables::tail_start;

    ZigguratTables t;
    t.layer_area =
        r * f(r) + std::sqrt(std::numbers::pi / 2.0) * std::erfc(r / std::numbers::sqrt2);
    t.x[0] = t.layer_area / f(r);
    t.x[1] = r;
    for (int i = 1; i < ZigguratTables::layer_count - 1; ++i) {
        t.x[i + 1] = std::sqrt(-2.0 * std::log(f(t.x[i]) + t.layer_area / t.x[i]));
    }
    t.x[ZigguratTables::layer_count] = 0.0;
    for (int i = 0; i <= ZigguratTables::layer_count; ++i) t.density[i] = f(t.x[i]);
    return t;
}

}  // namespace korvex::rng
