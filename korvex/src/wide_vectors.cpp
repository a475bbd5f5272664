#include "wide_vectors.hpp"

namespace korvex {

bool wide_vectors_available() {
    // The checks include the operating system's support for the registers' state.
    static const bool available = __builtin_cpu_supports("x86-64-v4");
    return available;
}

}  // namespace korvex
