// The receiver's motion for unit jumps of the motion-stress vector at the source depth, at one
// wavenumber and frequency, by reflection and transmission matrices (Kennett 1983; Luco & Apsel
// 1983): every recursion step solves continuity between bounded wave bases, so evanescent layers
// cannot overflow however thick.
#pragma once

#include <array>

#include "layer_basis.hpp"

namespace korvex::fk {

// Columns of the P-SV responses: unit jumps [U_r], [U_z], [T_r]; of SH: [W], [T_φ]. A jump is the
// value below the source minus the value above.
struct UnitResponses {
    std::array<cplx, 3> radial;
    std::array<cplx, 3> vertical;
    std::array<cplx, 2> transverse;
};

UnitResponses layered_response(const Stack& stack, double k, cplx omega);

}  // namespace korvex::fk
