// The four-lane double functions of glibc's vector maths (libmvec) by their vector-ABI
// names. For files built with -mavx2 only: the vectors are passed in AVX registers.
#ifndef BENCH_KEPVEC_LIBMVEC_H
#define BENCH_KEPVEC_LIBMVEC_H

#ifndef __AVX2__
#error "libmvec.h is for the files built with -mavx2"
#endif

#include <immintrin.h>

extern "C" {
__m256d _ZGVdN4v_sin(__m256d x);
__m256d _ZGVdN4v_cos(__m256d x);
// The sines and cosines are written through two vectors of four addresses each.
void _ZGVdN4vvv_sincos(__m256d x, __m256i sin, __m256i cos);
__m256d _ZGVdN4v_atan(__m256d x);
__m256d _ZGVdN4vv_atan2(__m256d y, __m256d x);
__m256d _ZGVdN4v_asin(__m256d x);
__m256d _ZGVdN4v_acos(__m256d x);
}

#endif  // BENCH_KEPVEC_LIBMVEC_H
