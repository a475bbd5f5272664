// Vector variants of single-precision functions, from glibc's libmvec. A loop marked
// `#pragma omp simd` whose body calls these functions is compiled to call their vector variants,
// four values per call. The variants round differently from the scalar functions in the last
// bits, and a loop's last few values, past a whole number of vectors, still take the scalar
// functions; both depend only on the loop's length, so results stay the same from run to run and
// thread to thread. Only code whose values may move in the last bits includes this header.
#pragma once

extern "C" {
#pragma omp declare simd notinbranch
float sinf(float);
#pragma omp declare simd notinbranch
float cosf(float);
#pragma omp declare simd notinbranch
float expf(float);
#pragma omp declare simd notinbranch
float acosf(float);
}
