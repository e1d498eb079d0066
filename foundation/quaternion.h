#pragma once

#include "foundation/matrix4.h"

namespace qn {

// Rotation quaternion (x, y, z) vector part, w scalar part; the layout of Vector4. The rotation
// by angle a about the unit axis u is (u sin(a/2), cos(a/2)). Where a quaternion of length 0 is
// normalised, the result is (1, 1, 1, 1).
struct Quaternion {
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	float w = 1.0f;

	constexpr Quaternion() = default;
	constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

	// The axis is not normalised first: a non-unit axis changes the angle.
	static Quaternion FromAxisAngle(float angle, const Vector3 &axis);
	// The rotation of Matrix3::FromEuler; unknown orders are taken as YXZ.
	static Quaternion FromEuler(float x, float y, float z, RotationOrder order);
	static Quaternion FromEuler(const Vector3 &angles, RotationOrder order) {
		return FromEuler(angles.x, angles.y, angles.z, order);
	}
	// Not normalised: a matrix with scale gives a non-unit quaternion.
	static Quaternion FromMatrix3(const Matrix3 &m);
	static Quaternion LookAt(const Vector3 &direction);

	// Divides by the squared norm, so a non-unit quaternion still gives a pure rotation.
	Matrix3 ToMatrix3() const;
	Vector3 ToEuler(RotationOrder order) const;
	// The conjugate over the squared norm; a zero (or NaN) norm returns the quaternion as it is.
	Quaternion Inversed() const;
	Quaternion Normalized() const;

	// Hamilton product: (p x q) applied to v is q applied first, then p.
	constexpr Quaternion operator*(const Quaternion &q) const {
		return {w * q.x + q.w * x + (y * q.z - z * q.y), w * q.y + q.w * y + (z * q.x - x * q.z),
		        w * q.z + q.w * z + (x * q.y - y * q.x), w * q.w - (x * q.x + y * q.y + z * q.z)};
	}
	constexpr Quaternion operator-() const { return {-x, -y, -z, -w}; }
	constexpr bool operator==(const Quaternion &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
	constexpr bool operator!=(const Quaternion &o) const { return !(*this == o); }
};

static_assert(sizeof(Quaternion) == sizeof(Vector4));

// Spherical interpolation along the shorter arc; linear when the two are (nearly) equal. t is
// not clamped and the result is not normalised.
Quaternion Slerp(float t, const Quaternion &a, const Quaternion &b);
float Dist(const Quaternion &a, const Quaternion &b);

// Blends two transforms: cell by cell when linear, else position and scale linearly and the
// rotation by Slerp.
Matrix4 InterpolateTransform(const Matrix4 &a, const Matrix4 &b, float t, bool linear);

} // namespace qn
