// glibc's vector maths (libmvec) four lanes at a time, over arrays, for the benchmark that
// sets them against the scalar functions. Only vector_maths.cpp is built for AVX2: call
// these only when the processor has it (HasAvx2). Every count is a multiple of 4.
#ifndef BENCH_KEPVEC_VECTOR_MATHS_H
#define BENCH_KEPVEC_VECTOR_MATHS_H

#include <cstddef>

namespace vector_maths {

// Whether this processor runs AVX2 code.
bool HasAvx2();

void Sin(const double *x, double *out, std::size_t count);
void Cos(const double *x, double *out, std::size_t count);
void SinCos(const double *x, double *sin, double *cos, std::size_t count);
void Atan(const double *x, double *out, std::size_t count);
void Atan2(const double *y, const double *x, double *out, std::size_t count);
void Acos(const double *x, double *out, std::size_t count);

}  // namespace vector_maths

#endif  // BENCH_KEPVEC_VECTOR_MATHS_H
