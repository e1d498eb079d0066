#pragma once

// Loads and stores of packed arrays of 2, 3 and 4 floats as four-wide columns (one register
// per component), for the batch transforms of the matrix types. Unaligned accesses only.

#include <immintrin.h>

namespace qn::simd {

// Four packed (x, y) pairs from 8 floats.
inline void Load2x4(const float *p, __m128 &x, __m128 &y) {
	const __m128 a = _mm_loadu_ps(p);     // x0 y0 x1 y1
	const __m128 b = _mm_loadu_ps(p + 4); // x2 y2 x3 y3
	x = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
	y = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

inline void Store2x4(float *p, __m128 x, __m128 y) {
	_mm_storeu_ps(p, _mm_unpacklo_ps(x, y));
	_mm_storeu_ps(p + 4, _mm_unpackhi_ps(x, y));
}

// Four packed (x, y, z) triples from 12 floats.
inline void Load3x4(const float *p, __m128 &x, __m128 &y, __m128 &z) {
	const __m128 a = _mm_loadu_ps(p);     // x0 y0 z0 x1
	const __m128 b = _mm_loadu_ps(p + 4); // y1 z1 x2 y2
	const __m128 c = _mm_loadu_ps(p + 8); // z2 x3 y3 z3
	const __m128 x2y2x3y3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
	const __m128 y0z0y1z1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
	x = _mm_shuffle_ps(a, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0));
	y = _mm_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0));
	z = _mm_shuffle_ps(y0z0y1z1, c, _MM_SHUFFLE(3, 0, 3, 1));
}

inline void Store3x4(float *p, __m128 x, __m128 y, __m128 z) {
	const __m128 x0x2y0y2 = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
	const __m128 y1y3z1z3 = _mm_shuffle_ps(y, z, _MM_SHUFFLE(3, 1, 3, 1));
	const __m128 z0z2x1x3 = _mm_shuffle_ps(z, x, _MM_SHUFFLE(3, 1, 2, 0));
	_mm_storeu_ps(p, _mm_shuffle_ps(x0x2y0y2, z0z2x1x3, _MM_SHUFFLE(2, 0, 2, 0)));
	_mm_storeu_ps(p + 4, _mm_shuffle_ps(y1y3z1z3, x0x2y0y2, _MM_SHUFFLE(3, 1, 2, 0)));
	_mm_storeu_ps(p + 8, _mm_shuffle_ps(z0z2x1x3, y1y3z1z3, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Eight packed (x, y, z) triples from 24 floats as eight-wide columns, for code built for AVX.
// AVX shuffles stay inside each 128-bit half, so each half holds four consecutive triples and
// the four-wide shuffles above serve both halves at once. The 24 floats move as three whole
// 256-bit loads or stores; two blends and one swap of halves regroup them into the halves the
// shuffles want (triples 0-3 low, 4-7 high), fewer operations than moving each half on its own.
__attribute__((target("avx"))) inline void Load3x8(const float *p, __m256 &x, __m256 &y, __m256 &z) {
	const __m256 l0 = _mm256_loadu_ps(p);      // floats 0-7
	const __m256 l1 = _mm256_loadu_ps(p + 8);  // floats 8-15
	const __m256 l2 = _mm256_loadu_ps(p + 16); // floats 16-23
	const __m256 a = _mm256_blend_ps(l0, l1, 0xF0);           // floats 0-3 | 12-15: x0 y0 z0 x1
	const __m256 b = _mm256_permute2f128_ps(l0, l2, 0x21);    // floats 4-7 | 16-19: y1 z1 x2 y2
	const __m256 c = _mm256_blend_ps(l1, l2, 0xF0);           // floats 8-11 | 20-23: z2 x3 y3 z3
	const __m256 x2y2x3y3 = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
	const __m256 y0z0y1z1 = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
	x = _mm256_shuffle_ps(a, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0));
	y = _mm256_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0));
	z = _mm256_shuffle_ps(y0z0y1z1, c, _MM_SHUFFLE(3, 0, 3, 1));
}

__attribute__((target("avx"))) inline void Store3x8(float *p, __m256 x, __m256 y, __m256 z) {
	const __m256 x0x2y0y2 = _mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
	const __m256 y1y3z1z3 = _mm256_shuffle_ps(y, z, _MM_SHUFFLE(3, 1, 3, 1));
	const __m256 z0z2x1x3 = _mm256_shuffle_ps(z, x, _MM_SHUFFLE(3, 1, 2, 0));
	const __m256 a = _mm256_shuffle_ps(x0x2y0y2, z0z2x1x3, _MM_SHUFFLE(2, 0, 2, 0)); // floats 0-3 | 12-15
	const __m256 b = _mm256_shuffle_ps(y1y3z1z3, x0x2y0y2, _MM_SHUFFLE(3, 1, 2, 0)); // floats 4-7 | 16-19
	const __m256 c = _mm256_shuffle_ps(z0z2x1x3, y1y3z1z3, _MM_SHUFFLE(3, 1, 3, 1)); // floats 8-11 | 20-23
	_mm256_storeu_ps(p, _mm256_permute2f128_ps(a, b, 0x20));
	_mm256_storeu_ps(p + 8, _mm256_blend_ps(c, a, 0xF0));
	_mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(b, c, 0x31));
}

// Four packed (x, y, z, w) quadruples from 16 floats.
inline void Load4x4(const float *p, __m128 &x, __m128 &y, __m128 &z, __m128 &w) {
	x = _mm_loadu_ps(p);
	y = _mm_loadu_ps(p + 4);
	z = _mm_loadu_ps(p + 8);
	w = _mm_loadu_ps(p + 12);
	_MM_TRANSPOSE4_PS(x, y, z, w);
}

inline void Store4x4(float *p, __m128 x, __m128 y, __m128 z, __m128 w) {
	_MM_TRANSPOSE4_PS(x, y, z, w);
	_mm_storeu_ps(p, x);
	_mm_storeu_ps(p + 4, y);
	_mm_storeu_ps(p + 8, z);
	_mm_storeu_ps(p + 12, w);
}

// a x + b y + c z (+ d), added in that order, as the scalar formulas do.
inline __m128 Row3(__m128 a, __m128 b, __m128 c, __m128 x, __m128 y, __m128 z) {
	return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y)), _mm_mul_ps(c, z));
}

__attribute__((target("avx"))) inline __m256 Row3(__m256 a, __m256 b, __m256 c, __m256 x, __m256 y, __m256 z) {
	return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a, x), _mm256_mul_ps(b, y)), _mm256_mul_ps(c, z));
}

} // namespace qn::simd
