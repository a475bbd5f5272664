// The 32-bit values of pi and its relatives that the system's formulas use.
#pragma once

#include <numbers>

namespace korvex::numbers {

inline constexpr float pi = std::numbers::pi_v<float>;                            // 3.1415927
inline constexpr float half_pi = pi / 2;                                          // 1.5707964
inline constexpr float two_pi = 2 * pi;                                           // 6.2831855
inline constexpr float four_pi = 4 * pi;                                          // 12.566371
inline constexpr float rad_per_deg = static_cast<float>(std::numbers::pi / 180);  // 0.017453292

static_assert(pi == 3.1415927f && half_pi == 1.5707964f && two_pi == 6.2831855f &&
              four_pi == 12.566371f && rad_per_deg == 0.017453292f);

}  // namespace korvex::numbers
