#pragma once

// Loads and stores of packed arrays of 2, 3 and 4 floats as four-wide columns (one register
// per component), for the batch transforms of the matrix types. Unaligned accesses only.

#include <xmmintrin.h>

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

} // namespace qn::simd
