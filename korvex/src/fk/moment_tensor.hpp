// The double couple's moment tensor and the displacement it makes from the Green's sums.
#pragma once

#include <array>

#include "layer_basis.hpp"
#include "point_source.hpp"
#include "wavenumber_sum.hpp"

namespace korvex::fk {

// Moment tensor components (units of 1e20 dyn·cm, so that displacements come out in cm with
// lengths in km and densities in g/cm³) in the station's frame: r along the azimuth, φ clockwise
// from it, z down. Aki & Richards (2002), box 4.4, for the tensor in north, east, down.
struct StationTensor {
    double rr, pp, rp, rz, pz, zz;
};

StationTensor station_tensor(const DoubleCouple& source, double azimuth_deg);

// Displacement (radial, transverse, down) from the sums at one station, for source-layer moduli
// μ and λ at the same frequency.
std::array<cplx, 3> station_displacement(const GreenSums& s, const StationTensor& m, cplx mu,
                                         cplx lambda);

// Radial, transverse, down to east, north, up at the station's azimuth.
std::array<cplx, 3> east_north_up(const std::array<cplx, 3>& rtz, double azimuth_deg);

}  // namespace korvex::fk
