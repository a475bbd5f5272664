// The demo scenario's crust for the kernel's checks: a 30 m surface layer at 0.76 km/s, its Moho
// at 32 km.
#pragma once

#include <vector>

#include "point_source.hpp"

namespace korvex::fk::testing {

inline const std::vector<korvex::fk::Layer> demo_crust{
    {0.03, 1.6, 0.76, 2.1, 91.0, 45.5},    {0.07, 2.1, 1.0, 2.2, 119.0, 59.5},
    {0.2, 2.7, 1.4, 2.3, 168.0, 84.0},     {0.7, 3.6, 2.0, 2.45, 238.0, 119.0},
    {1.0, 4.6, 2.6, 2.55, 308.0, 154.0},   {2.0, 5.4, 3.1, 2.65, 371.0, 185.5},
    {4.0, 5.9, 3.4, 2.7, 406.0, 203.0},    {8.0, 6.1, 3.5, 2.75, 420.0, 210.0},
    {16.0, 6.5, 3.75, 2.85, 448.0, 224.0}, {0.0, 7.8, 4.5, 3.3, 532.0, 266.0}};

}  // namespace korvex::fk::testing
