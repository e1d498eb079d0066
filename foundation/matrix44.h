#pragma once

#include "foundation/matrix4.h"

namespace qn {

// Full 4x4 float matrix, row-major, for projections and view-projections. A point is the
// column (x, y, z, 1).
class Matrix44 {
public:
	float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

	static const Matrix44 Identity;

	constexpr Matrix44() = default;
	// The affine transform extended by the row (0, 0, 0, 1).
	constexpr explicit Matrix44(const Matrix4 &a)
	    : m{{a.m[0][0], a.m[0][1], a.m[0][2], a.m[0][3]}, {a.m[1][0], a.m[1][1], a.m[1][2], a.m[1][3]},
	        {a.m[2][0], a.m[2][1], a.m[2][2], a.m[2][3]}, {0, 0, 0, 1}} {}

	constexpr Vector4 GetRow(int i) const { return {m[i][0], m[i][1], m[i][2], m[i][3]}; }
	constexpr void SetRow(int i, const Vector4 &v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; m[i][3] = v.w; }

	constexpr Matrix44 operator*(const Matrix44 &b) const {
		Matrix44 r;
		for (int i = 0; i < 4; ++i)
			for (int j = 0; j < 4; ++j)
				r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
		return r;
	}
	constexpr bool operator==(const Matrix44 &o) const {
		for (int i = 0; i < 4; ++i)
			for (int j = 0; j < 4; ++j)
				if (m[i][j] != o.m[i][j])
					return false;
		return true;
	}
	constexpr bool operator!=(const Matrix44 &o) const { return !(*this == o); }

	// Inverse by cofactor expansion. A determinant of exactly 0 gives the identity and
	// invertible = false. Returns the flag as well.
	bool Inverse(Matrix44 &out, bool *invertible) const;
	Matrix44 Inverse() const;

	// out[i] = M in[i]; out may be in itself (for the Vector4 form).
	void TransformArray(Vector4 *out, const Vector4 *in, size_t count) const;
	// out[i] = M (x, y, z, 1).
	void TransformArray(Vector4 *out, const Vector3 *in, size_t count) const;
	// out[4c + r] = mRC.
	void ToColumnMajor(float *out) const;
};

inline constexpr Matrix44 Matrix44::Identity{};

// M x v over all four rows.
inline constexpr Vector4 operator*(const Vector4 &v, const Matrix44 &m) {
	return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z + m.m[0][3] * v.w,
	        m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z + m.m[1][3] * v.w,
	        m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z + m.m[2][3] * v.w,
	        m.m[3][0] * v.x + m.m[3][1] * v.y + m.m[3][2] * v.z + m.m[3][3] * v.w};
}

inline constexpr Matrix44 operator*(const Matrix44 &a, const Matrix4 &b) { return a * Matrix44(b); }
inline constexpr Matrix44 operator*(const Matrix4 &a, const Matrix44 &b) { return Matrix44(a) * b; }

} // namespace qn
