// Loops that run in the wider vector registers of x86-64-v4 where the processor has them.
//
// Only loops whose every operation gives the same result at any vector width may: integer
// arithmetic, IEEE additions, multiplications, divisions and conversions (contraction is off
// throughout), never a call into a maths library, whose vector versions differ in their last
// bits. Records are then the same on every processor, whichever form of a loop runs.
#pragma once

namespace korvex {

// Whether this processor and its operating system offer the instructions of x86-64-v4.
bool wide_vectors_available();

namespace detail {

// The loop compiled for x86-64-v4: flattening compiles everything it calls there too.
template <typename Loop>
[[gnu::target("arch=x86-64-v4"), gnu::flatten]] void run_wide(const Loop& loop) {
    loop();
}

}  // namespace detail

// Runs loop() compiled for x86-64-v4 where wide_vectors_available(), as compiled otherwise.
template <typename Loop>
void run_widest(const Loop& loop) {
    if (wide_vectors_available()) {
        detail::run_wide(loop);
    } else {
        loop();
    }
}

}  // namespace korvex
