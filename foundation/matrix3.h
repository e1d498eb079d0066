#pragma once

#include "foundation/rotation_order.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"

#include <cstddef>

namespace qn {

class Matrix4;

// 3x3 float matrix, row-major. In 3D a rotation (possibly with scale): column i is the image
// of axis i. In 2D a homogeneous affine transform whose third column is the translation.
// Vectors are columns: M x v.
class Matrix3 {
public:
	float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

	static const Matrix3 Identity;

	constexpr Matrix3() = default;
	// Nine cells given column by column.
	constexpr Matrix3(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8)
	    : m{{a0, a3, a6}, {a1, a4, a7}, {a2, a5, a8}} {}
	// Columns x, y, z.
	constexpr Matrix3(const Vector3 &x, const Vector3 &y, const Vector3 &z)
	    : m{{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}} {}
	// The rotation-and-scale part; the translation is dropped.
	explicit Matrix3(const Matrix4 &mat);
	// First row v, every other cell 0.
	constexpr explicit Matrix3(const Vector3 &row0) : m{{row0.x, row0.y, row0.z}, {0, 0, 0}, {0, 0, 0}} {}

	static constexpr Matrix3 ScaleMatrix(const Vector3 &s) { return Matrix3(s.x, 0, 0, 0, s.y, 0, 0, 0, s.z); }
	static constexpr Matrix3 ScaleMatrix(const Vector2 &s) { return Matrix3(s.x, 0, 0, 0, s.y, 0, 0, 0, 1); }
	static constexpr Matrix3 TranslationMatrix(const Vector2 &t) { return Matrix3(1, 0, 0, 0, 1, 0, t.x, t.y, 1); }
	// 2D rotation about a pivot; a positive angle turns +x toward +y.
	static Matrix3 RotationMatrix2D(float angle, const Vector2 &pivot);
	// M x w = Cross(w, v).
	static constexpr Matrix3 CrossProductMatrix(const Vector3 &v) {
		Matrix3 r;
		r.SetRow(0, {0, v.z, -v.y});
		r.SetRow(1, {-v.z, 0, v.x});
		r.SetRow(2, {v.y, -v.x, 0});
		return r;
	}
	// Basis with Z along the direction (identity for a zero direction).
	static Matrix3 LookAt(const Vector3 &direction);
	static Matrix3 LookAt(const Vector3 &direction, const Vector3 &up);

	// Elementary rotations: RotationX turns +y toward +z, RotationY +z toward +x, RotationZ +x
	// toward +y for a positive angle.
	static Matrix3 RotationX(float angle);
	static Matrix3 RotationY(float angle);
	static Matrix3 RotationZ(float angle);
	// The product of the elementary rotations in the given order; an unknown order gives the
	// identity.
	static Matrix3 FromEuler(float x, float y, float z, RotationOrder order);
	static Matrix3 FromEuler(const Vector3 &angles, RotationOrder order) {
		return FromEuler(angles.x, angles.y, angles.z, order);
	}
	static Matrix3 FromEulerZYX(float x, float y, float z);
	static Matrix3 FromEulerYZX(float x, float y, float z);
	static Matrix3 FromEulerZXY(float x, float y, float z);
	static Matrix3 FromEulerXZY(float x, float y, float z);
	static Matrix3 FromEulerYXZ(float x, float y, float z);
	static Matrix3 FromEulerXYZ(float x, float y, float z);
	static Matrix3 FromEulerXY(float x, float y);
	// Angles of a rotation matrix in the given order (unknown orders read as YXZ). Nothing
	// special is done at the poles; XY gives angles in [0, pi] only.
	Vector3 ToEuler(RotationOrder order) const;

	constexpr Vector3 GetRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
	constexpr void SetRow(int i, const Vector3 &v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
	constexpr Vector3 GetColumn(int i) const { return {m[0][i], m[1][i], m[2][i]}; }
	constexpr void SetColumn(int i, const Vector3 &v) { m[0][i] = v.x; m[1][i] = v.y; m[2][i] = v.z; }
	constexpr Vector3 GetAxisX() const { return GetColumn(0); }
	constexpr Vector3 GetAxisY() const { return GetColumn(1); }
	constexpr Vector3 GetAxisZ() const { return GetColumn(2); }
	constexpr void SetAxisX(const Vector3 &v) { SetColumn(0, v); }
	constexpr void SetAxisY(const Vector3 &v) { SetColumn(1, v); }
	constexpr void SetAxisZ(const Vector3 &v) { SetColumn(2, v); }
	constexpr void Set(const Vector3 &x, const Vector3 &y, const Vector3 &z) {
		SetColumn(0, x);
		SetColumn(1, y);
		SetColumn(2, z);
	}
	// Column lengths, never negative.
	Vector3 GetScale() const { return {GetColumn(0).Len(), GetColumn(1).Len(), GetColumn(2).Len()}; }
	// Each column normalised (a zero column stays as it is), then scaled.
	void SetScale(const Vector3 &s);
	// 2D translation as (m02, m12, 0).
	constexpr Vector3 GetTranslation() const { return {m[0][2], m[1][2], 0.0f}; }
	constexpr void SetTranslation(const Vector2 &t) { m[0][2] = t.x; m[1][2] = t.y; }

	constexpr Matrix3 operator*(const Matrix3 &b) const {
		Matrix3 r;
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
		return r;
	}
	constexpr Vector3 operator*(const Vector3 &v) const {
		return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
		        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
	}
	// w is copied.
	constexpr Vector4 operator*(const Vector4 &v) const {
		return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
		        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z, v.w};
	}
	// 2D point (x, y, 1).
	constexpr Vector2 operator*(const Vector2 &v) const {
		return {m[0][0] * v.x + m[0][1] * v.y + m[0][2], m[1][0] * v.x + m[1][1] * v.y + m[1][2]};
	}
	constexpr bool operator==(const Matrix3 &o) const {
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				if (m[i][j] != o.m[i][j])
					return false;
		return true;
	}
	constexpr bool operator!=(const Matrix3 &o) const { return !(*this == o); }

	// out[i] = M x in[i]; out may be in itself. Results equal the single products bit for bit.
	void TransformArray(Vector2 *out, const Vector2 *in, size_t count) const;
	void TransformArray(Vector3 *out, const Vector3 *in, size_t count) const;
	void TransformArray(Vector4 *out, const Vector4 *in, size_t count) const;

	// This matrix becomes the transpose of other.
	void Transposed(const Matrix3 &other);
	// False (with the adjugate left in out) when the determinant is exactly 0.
	bool Inverse(Matrix3 &out) const;
	// Each column normalised on its own; the columns are not made perpendicular.
	Matrix3 Orthonormalize() const;
	// Orthonormal basis rebuilt from the X column and the XY plane.
	Matrix3 Orthogonalized() const;
	// out[3c + r] = mRC.
	void ToColumnMajor(float *out) const;
};

inline constexpr Matrix3 Matrix3::Identity{};

// M x v (the matrix applied to the column vector, not the row-vector product).
inline constexpr Vector3 operator*(const Vector3 &v, const Matrix3 &m) { return m * v; }

} // namespace qn
