#pragma once

#include "foundation/matrix3.h"

namespace qn {

// Affine transform: a 3x3 rotation-and-scale part and a translation, three rows of four
// floats. It stands for the 4x4 matrix whose fourth row is (0, 0, 0, 1): a point p maps to
// A p + t, a direction d to A d.
class Matrix4 {
public:
	float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

	static const Matrix4 Identity;

	constexpr Matrix4() = default;
	constexpr explicit Matrix4(const Matrix3 &r)
	    : m{{r.m[0][0], r.m[0][1], r.m[0][2], 0}, {r.m[1][0], r.m[1][1], r.m[1][2], 0},
	        {r.m[2][0], r.m[2][1], r.m[2][2], 0}} {}
	// Twelve cells given column by column; the last three are the translation.
	constexpr Matrix4(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
	                  float a9, float a10, float a11)
	    : m{{a0, a3, a6, a9}, {a1, a4, a7, a10}, {a2, a5, a8, a11}} {}

	static constexpr Matrix4 TranslationMatrix(const Vector3 &t) {
		Matrix4 r;
		r.SetTranslation(t);
		return r;
	}
	static constexpr Matrix4 ScaleMatrix(const Vector3 &s) { return Matrix4(Matrix3::ScaleMatrix(s)); }
	static constexpr Matrix4 ScaleMatrix(float s) { return Matrix4(Matrix3::ScaleMatrix(Vector3(s, s, s))); }
	// T x R x S.
	static Matrix4 TransformationMatrix(const Vector3 &position, const Matrix3 &rotation, const Vector3 &scale);
	// T x R x S with R from Euler angles, always in the order YXZ.
	static Matrix4 TransformationMatrix(const Vector3 &position, const Vector3 &angles, const Vector3 &scale);
	// The Euler rotation with zero translation.
	static Matrix4 FromEuler(const Vector3 &angles, RotationOrder order);
	// The basis of Matrix3::LookAt, scaled, placed at position.
	static Matrix4 FromLookAt(const Vector3 &position, const Vector3 &direction, const Vector3 &scale);
	static Matrix4 FromLookAt(const Vector3 &position, const Vector3 &direction, const Vector3 &up,
	                          const Vector3 &scale);

	// Column i of 0 to 3 (3 is the translation).
	constexpr Vector3 GetColumn(int i) const { return {m[0][i], m[1][i], m[2][i]}; }
	constexpr void SetColumn(int i, const Vector3 &v) { m[0][i] = v.x; m[1][i] = v.y; m[2][i] = v.z; }
	constexpr Vector3 GetAxisX() const { return GetColumn(0); }
	constexpr Vector3 GetAxisY() const { return GetColumn(1); }
	constexpr Vector3 GetAxisZ() const { return GetColumn(2); }
	constexpr void SetAxisX(const Vector3 &v) { SetColumn(0, v); }
	constexpr void SetAxisY(const Vector3 &v) { SetColumn(1, v); }
	constexpr void SetAxisZ(const Vector3 &v) { SetColumn(2, v); }
	constexpr Vector3 GetTranslation() const { return GetColumn(3); }
	constexpr void SetTranslation(const Vector3 &t) { SetColumn(3, t); }
	// Column lengths, never negative (the mirror shows only in Decompose).
	Vector3 GetScale() const { return {GetColumn(0).Len(), GetColumn(1).Len(), GetColumn(2).Len()}; }
	void SetScale(const Vector3 &s);
	// The rotation that Decompose finds.
	Matrix3 GetRotationMatrix() const;
	// Position, scale (a mirrored basis gets a negative x scale) and rotation; null skips one.
	void Decompose(Vector3 *position, Vector3 *scale, Matrix3 *rotation) const;
	// Decompose, with the rotation read as Euler angles in the given order.
	void DecomposeEuler(Vector3 *position, Vector3 *scale, Vector3 *angles, RotationOrder order) const;
	// The Euler angles of GetRotationMatrix.
	Vector3 GetRotation(RotationOrder order) const;

	constexpr Vector3 operator*(const Vector3 &p) const {
		return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
		        m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
		        m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
	}
	// (A (x, y, z) + t w, w).
	constexpr Vector4 operator*(const Vector4 &v) const {
		return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3] * v.w,
		        m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3] * v.w,
		        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3] * v.w, v.w};
	}
	// A d: no translation.
	constexpr Vector3 Rotate(const Vector3 &d) const {
		return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
		        m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
	}
	constexpr bool operator==(const Matrix4 &o) const {
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 4; ++j)
				if (m[i][j] != o.m[i][j])
					return false;
		return true;
	}
	constexpr bool operator!=(const Matrix4 &o) const { return !(*this == o); }

	// Batch forms; out may be in itself; each result equals the single-vector formula.
	// out[i] = A in[i] + t.
	void TransformVector3Array(Vector3 *out, const Vector3 *in, size_t count) const;
	// out[i] = A in[i] (normals and directions; the 3x3 part itself, not its inverse transpose).
	void RotateVector3Array(Vector3 *out, const Vector3 *in, size_t count) const;
	// out[i] = (A in[i] + t, 1).
	void TransformToVector4Array(Vector4 *out, const Vector3 *in, size_t count) const;

	// General inverse; false (out untouched) when the determinant is exactly 0.
	bool Inverse(Matrix4 &out) const;
	// Inverse of a transform whose axes are perpendicular (rotation and scale, no shear).
	// Not checked: a zero axis gives non-finite cells.
	Matrix4 InverseOrthogonal() const;
	Matrix4 Orthogonalized() const;
	// The same position and scale, turned so that Z points at target.
	Matrix4 LookAt(const Vector3 &target, const Vector3 &up) const;
	Matrix4 LookAt(const Vector3 &target) const;
	// The implied 4x4 matrix in column-major order (out[12..14] is the translation).
	void ToColumnMajor(float *out) const;
};

inline constexpr Matrix4 Matrix4::Identity{};

// The affine product: (A x B) p = A (B p).
inline constexpr Matrix4 operator*(const Matrix4 &a, const Matrix4 &b) {
	Matrix4 r;
	for (int i = 0; i < 3; ++i) {
		for (int j = 0; j < 3; ++j)
			r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
		r.m[i][3] = a.m[i][0] * b.m[0][3] + a.m[i][1] * b.m[1][3] + a.m[i][2] * b.m[2][3] + a.m[i][3];
	}
	return r;
}

// A p + t (the transform applied to the point, not a row-vector product).
inline constexpr Vector3 operator*(const Vector3 &p, const Matrix4 &m) { return m * p; }

} // namespace qn
