// The receiver's motion for unit jumps of the motion-stress vector at the source depth, at one
// wavenumber and frequency, by reflection and transmission matrices (Kennett 1983; Luco & Apsel
// 1983): every recursion step solves continuity between bounded wave bases, so evanescent layers
// cannot overflow however thick.
#pragma once

#include <array>
#include <vector>

#include "layer_basis.hpp"

namespace korvex::fk {

// Columns of the P-SV responses: unit jumps [U_r], [U_z], [T_r]; of SH: [W], [T_φ]. A jump is the
// value below the source minus the value above.
struct UnitResponses {
    std::array<cplx, 3> radial;
    std::array<cplx, 3> vertical;
    std::array<cplx, 2> transverse;
};

// One set of responses per source of the stack; the reflection recursions, which depend on the
// layers only, are shared by all sources. Sources not `wanted` are left zero.
std::vector<UnitResponses> layered_response(const Stack& stack, double k, cplx omega,
                                            const std::vector<bool>& wanted);

// The receiver's radial and vertical motion for a unit jump [T_z] at the first source of the
// stack: the response to a vertical point force.
struct ForceResponse {
    cplx radial;
    cplx vertical;
};

ForceResponse vertical_force_response(const Stack& stack, double k, cplx omega);

}  // namespace korvex::fk
