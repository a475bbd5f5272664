// The table's Green's functions recombined per moment-tensor component: the radial, transverse
// and vertical motion at a station is a sum of ten products of the tensor's components in the
// station's frame (real) and these functions, with the source layer's moduli already divided
// out. Summing many subfaults at one station then costs no complex division and reads, for one
// depth and distance, every frequency from one run of memory.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "green_table.hpp"
#include "moment_tensor.hpp"

namespace korvex::fk {

// The ten functions, in this order: radial for M_rz, M_zz, M_rr, M_φφ; transverse for M_φz,
// M_rφ; down for M_rz, M_zz, M_rr, M_φφ.
inline constexpr std::size_t basis_terms = 10;

struct TensorBasis {
    std::size_t n_depth, n_distance, n_frequency;
    std::vector<cplx> values;   // [depth][distance][frequency][term]
    std::vector<cplx> statics;  // [depth][distance][term]
};

TensorBasis tensor_basis(const GreenTable& table);

// The tensor's components in the order of the terms.
std::array<double, basis_terms> basis_weights(const StationTensor& m);

}  // namespace korvex::fk
