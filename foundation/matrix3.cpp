/*
 * Builds rotation and look-at matrices, rescales, inverts and re-squares a 3x3 matrix, and applies
 * one to whole arrays of vectors. The basis code works on columns, the images of the axes, mostly
 * by normalising them and taking cross products. The array transforms load elements into one
 * register per component, multiply by matrix cells broadcast beforehand, and leave the remainder
 * to operator*.
 */
#include "foundation/matrix3.h"

#include "foundation/simd_transpose.h"

#include <cmath>

namespace qn {

Matrix3 Matrix3::RotationMatrix2D(float angle, const Vector2 &p) {
	const float c = Cos(angle);
	const float s = Sin(angle);
	Matrix3 r;
	// The third column is p - R p, which keeps the pivot fixed: for a quarter turn about (1, 0) it
	// is (1, -1), and (1, 0) maps to (0 + 1, 1 - 1), itself.
	r.SetRow(0, {c, -s, p.x - c * p.x + s * p.y});
	r.SetRow(1, {s, c, p.y - s * p.x - c * p.y});
	r.SetRow(2, {0, 0, 1});
	return r;
}

Matrix3 Matrix3::LookAt(const Vector3 &d) {
	const float len = d.Len();
	if (len == 0.0f)
		return Identity;
	const Vector3 f = d / len;
	Vector3 x;
	if (std::fabs(f.x) <= 1e-6f && std::fabs(f.z) <= 1e-6f)
		x = {-1, 0, 0}; // vertical: any horizontal axis will do
	else
		x = Vector3(f.z, 0, -f.x).Normalized();
	// x is the cross product of world up (0, 1, 0) and f, so it stays horizontal. f and x are
	// perpendicular unit vectors, so y needs no normalising; f = (0, 0, 1) gives the identity.
	const Vector3 y = Cross(f, x);
	return Matrix3(x, y, f);
}

Matrix3 Matrix3::LookAt(const Vector3 &d, const Vector3 &up) {
	const float len = d.Len();
	if (len == 0.0f)
		return Identity;
	const Vector3 f = d / len;
	const Vector3 u = up.Normalized();
	// up is normalised but not tilted to fit, so the basis is orthonormal only when up is
	// perpendicular to d.
	return Matrix3(Cross(u, f), u, f);
}

void Matrix3::SetScale(const Vector3 &s) {
	// Normalising first replaces the old scale instead of multiplying it: column (0, 2, 0) with
	// s.x = 3 becomes (0, 3, 0).
	SetColumn(0, GetColumn(0).Normalized() * s.x);
	SetColumn(1, GetColumn(1).Normalized() * s.y);
	SetColumn(2, GetColumn(2).Normalized() * s.z);
}

void Matrix3::Transposed(const Matrix3 &other) {
	const Matrix3 src = other; // other may be this matrix
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			m[i][j] = src.m[j][i];
}

bool Matrix3::Inverse(Matrix3 &out) const {
	// The adjugate is built in a local, so out may be this matrix.
	Matrix3 a;
	a.m[0][0] = m[1][1] * m[2][2] - m[2][1] * m[1][2];
	a.m[0][1] = m[2][1] * m[0][2] - m[2][2] * m[0][1];
	a.m[0][2] = m[1][2] * m[0][1] - m[1][1] * m[0][2];
	a.m[1][0] = m[2][0] * m[1][2] - m[2][2] * m[1][0];
	a.m[1][1] = m[0][0] * m[2][2] - m[2][0] * m[0][2];
	a.m[1][2] = m[1][0] * m[0][2] - m[0][0] * m[1][2];
	a.m[2][0] = m[2][1] * m[1][0] - m[1][1] * m[2][0];
	a.m[2][1] = m[2][0] * m[0][1] - m[2][1] * m[0][0];
	a.m[2][2] = m[1][1] * m[0][0] - m[1][0] * m[0][1];
	// Expansion along the first row, reusing the adjugate's first column: diag(2, 4, 5) gives 20 *
	// 2 = 40, and diag(20, 10, 8) / 40 is the inverse.
	const float det = a.m[0][0] * m[0][0] + a.m[1][0] * m[0][1] + a.m[2][0] * m[0][2];
	if (det == 0.0f) {
		out = a;
		return false;
	}
	const float k = 1.0f / det;
	for (auto &row : a.m)
		for (float &cell : row)
			cell *= k;
	out = a;
	return true;
}

Matrix3 Matrix3::Orthonormalize() const {
	return Matrix3(GetColumn(0).Normalized(), GetColumn(1).Normalized(), GetColumn(2).Normalized());
}

Matrix3 Matrix3::Orthogonalized() const {
	const Vector3 x = GetColumn(0).Normalized();
	// The old Z column is never read, so a mirrored basis comes out right-handed.
	const Vector3 z = Cross(x, GetColumn(1)).Normalized();
	const Vector3 y = Cross(z, x).Normalized();
	return Matrix3(x, y, z);
}

void Matrix3::ToColumnMajor(float *out) const {
	// The cell in row 0, column 2 lands in out[6]; out needs room for nine floats.
	for (int c = 0; c < 3; ++c)
		for (int r = 0; r < 3; ++r)
			out[3 * c + r] = m[r][c];
}

// The batch transforms take eight elements per step as two groups of four columns, then
// finish the rest with the single-element formula; both add the terms in the same order.

void Matrix3::TransformArray(Vector2 *out, const Vector2 *in, size_t count) const {
	const __m128 m00 = _mm_set1_ps(m[0][0]), m01 = _mm_set1_ps(m[0][1]), m02 = _mm_set1_ps(m[0][2]);
	const __m128 m10 = _mm_set1_ps(m[1][0]), m11 = _mm_set1_ps(m[1][1]), m12 = _mm_set1_ps(m[1][2]);
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		for (size_t k = 0; k < 8; k += 4) {
			__m128 x, y;
			// Four elements are read before any is written, which is what lets out equal in.
			simd::Load2x4(&in[i + k].x, x, y);
			const __m128 rx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m00, x), _mm_mul_ps(m01, y)), m02);
			const __m128 ry = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m10, x), _mm_mul_ps(m11, y)), m12);
			simd::Store2x4(&out[i + k].x, rx, ry);
		}
	}
	// With count = 11 the wide loop handles 0 to 7 and this one 8 to 10.
	for (; i < count; ++i)
		out[i] = *this * in[i];
}

void Matrix3::TransformArray(Vector3 *out, const Vector3 *in, size_t count) const {
	const __m128 m00 = _mm_set1_ps(m[0][0]), m01 = _mm_set1_ps(m[0][1]), m02 = _mm_set1_ps(m[0][2]);
	const __m128 m10 = _mm_set1_ps(m[1][0]), m11 = _mm_set1_ps(m[1][1]), m12 = _mm_set1_ps(m[1][2]);
	const __m128 m20 = _mm_set1_ps(m[2][0]), m21 = _mm_set1_ps(m[2][1]), m22 = _mm_set1_ps(m[2][2]);
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		for (size_t k = 0; k < 8; k += 4) {
			__m128 x, y, z;
			simd::Load3x4(&in[i + k].x, x, y, z);
			simd::Store3x4(&out[i + k].x, simd::Row3(m00, m01, m02, x, y, z), simd::Row3(m10, m11, m12, x, y, z),
			               simd::Row3(m20, m21, m22, x, y, z));
		}
	}
	for (; i < count; ++i)
		out[i] = *this * in[i];
}

void Matrix3::TransformArray(Vector4 *out, const Vector4 *in, size_t count) const {
	const __m128 m00 = _mm_set1_ps(m[0][0]), m01 = _mm_set1_ps(m[0][1]), m02 = _mm_set1_ps(m[0][2]);
	const __m128 m10 = _mm_set1_ps(m[1][0]), m11 = _mm_set1_ps(m[1][1]), m12 = _mm_set1_ps(m[1][2]);
	const __m128 m20 = _mm_set1_ps(m[2][0]), m21 = _mm_set1_ps(m[2][1]), m22 = _mm_set1_ps(m[2][2]);
	size_t i = 0;
	for (; i + 8 <= count; i += 8) {
		for (size_t k = 0; k < 8; k += 4) {
			__m128 x, y, z, w;
			simd::Load4x4(&in[i + k].x, x, y, z, w);
			// w goes from load to store untouched, as in the single product.
			simd::Store4x4(&out[i + k].x, simd::Row3(m00, m01, m02, x, y, z), simd::Row3(m10, m11, m12, x, y, z),
			               simd::Row3(m20, m21, m22, x, y, z), w);
		}
	}
	for (; i < count; ++i)
		out[i] = *this * in[i];
}

} // namespace qn
