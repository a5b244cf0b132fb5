// The AVX2 side of the vector maths benchmark: libmvec's four-lane functions over arrays.
// Built with -mavx2 (as coarse_batch.cpp is), and including no header with inline functions
// that other files share, so that no AVX2 code reaches the rest of the program before the
// processor has been checked.
#include "vector_maths.h"

#include <cstdint>

#include "libmvec.h"

namespace vector_maths {

namespace {

constexpr std::size_t kLanes = 4;

template <class Function>
void EachVector(const double *x, double *out, std::size_t count, Function f) {
    for (std::size_t i = 0; i < count; i += kLanes)
        _mm256_storeu_pd(out + i, f(_mm256_loadu_pd(x + i)));
}

// Four consecutive addresses from `first` on, as a vector of addresses.
__m256i Addresses(double *first) {
    const auto a = static_cast<long long>(reinterpret_cast<std::uintptr_t>(first));
    constexpr long long step = sizeof(double);
    return _mm256_set_epi64x(a + 3 * step, a + 2 * step, a + step, a);
}

}  // namespace

bool HasAvx2() {
    return __builtin_cpu_supports("avx2");
}

void Sin(const double *x, double *out, std::size_t count) {
    EachVector(x, out, count, _ZGVdN4v_sin);
}

void Cos(const double *x, double *out, std::size_t count) {
    EachVector(x, out, count, _ZGVdN4v_cos);
}

void SinCos(const double *x, double *sin, double *cos, std::size_t count) {
    for (std::size_t i = 0; i < count; i += kLanes)
        _ZGVdN4vvv_sincos(_mm256_loadu_pd(x + i), Addresses(sin + i), Addresses(cos + i));
}

void Atan(const double *x, double *out, std::size_t count) {
    EachVector(x, out, count, _ZGVdN4v_atan);
}

void Atan2(const double *y, const double *x, double *out, std::size_t count) {
    for (std::size_t i = 0; i < count; i += kLanes)
        _mm256_storeu_pd(out + i, _ZGVdN4vv_atan2(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i)));
}

void Acos(const double *x, double *out, std::size_t count) {
    EachVector(x, out, count, _ZGVdN4v_acos);
}

}  // namespace vector_maths
