// Motion of a vertical point force in a layered half-space by frequency-wavenumber integration.
// It serves the check of the kernel's propagators against the closed-form motion of a force on
// the surface of a half-space; the engine and the binding use only the double couple.
//
// Units and axes as in point_source.hpp. The force is a step at time 0, positive downward.
#pragma once

#include <vector>

#include "point_source.hpp"

namespace korvex::fk {

// Displacement (cm), laid out [component][station][sample] with components east, north, up, for
// n_sample = round(duration_s / dt_s) samples from time 0. `accuracy` as `choose_accuracy` sets it.
std::vector<double> vertical_force_displacement(const std::vector<Layer>& crust,
                                                const Geometry& geometry, double force_dyn,
                                                const RecordRequest& request,
                                                const Accuracy& accuracy);

// The final static displacement (cm), laid out [component][station], east, north, up.
std::vector<double> vertical_force_static(const std::vector<Layer>& crust, const Geometry& geometry,
                                          double force_dyn);

}  // namespace korvex::fk
