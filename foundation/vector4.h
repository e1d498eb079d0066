/*
 * Plain value arithmetic on four floats, usable in constant expressions except for the matrix
 * products and ClampLen. Operators treat w like the other components, so subtracting two points
 * with w = 1 gives a direction with w = 0. Conversion to Vector3 drops w.
 */
#pragma once

#include "foundation/vector2.h"
#include "foundation/vector3.h"

namespace qn {

// A declaration is enough here, since the matrix is only taken by reference.
class Matrix4;

// Four-component float vector: homogeneous points, planes, shader constants.
struct Vector4 {
	// The defaults give w = 0, unlike the conversions from Vector2 and Vector3, which set w to 1.
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	float w = 0.0f;

	constexpr Vector4() = default;
	constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
	// (x, y, 0, 1).
	constexpr explicit Vector4(const Vector2 &v) : x(v.x), y(v.y), z(0.0f), w(1.0f) {}
	// (x, y, z, 1): a point.
	constexpr explicit Vector4(const Vector3 &v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}

	constexpr Vector4 operator+(const Vector4 &o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
	constexpr Vector4 operator-(const Vector4 &o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
	constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
	constexpr Vector4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
	constexpr Vector4 operator/(float f) const { return {x / f, y / f, z / f, w / f}; }
	constexpr Vector4 operator*(const Vector4 &o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }
	constexpr Vector4 &operator+=(const Vector4 &o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
	constexpr Vector4 &operator-=(const Vector4 &o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
	constexpr Vector4 &operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
	constexpr Vector4 &operator/=(float f) { x /= f; y /= f; z /= f; w /= f; return *this; }
	// Exact comparison without tolerance: a NaN component makes a vector unequal even to itself.
	constexpr bool operator==(const Vector4 &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
	constexpr bool operator!=(const Vector4 &o) const { return !(*this == o); }

	// The affine transform applied to this vector: (A (x, y, z) + t w, w).
	Vector4 operator*(const Matrix4 &m) const;
	Vector4 &operator*=(const Matrix4 &m);
};

// Defined here because it needs the complete Vector4; there is no division by w.
inline Vector3::Vector3(const Vector4 &v) : x(v.x), y(v.y), z(v.z) {}

inline constexpr float Dot(const Vector4 &a, const Vector4 &b) {
	return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

inline constexpr Vector4 Clamp(const Vector4 &v, const Vector4 &lo, const Vector4 &hi) {
	// A NaN component fails both comparisons and passes through unchanged.
	auto c = [](float a, float l, float h) { return a < l ? l : (h < a ? h : a); };
	return {c(v.x, lo.x, hi.x), c(v.y, lo.y, hi.y), c(v.z, lo.z, hi.z), c(v.w, lo.w, hi.w)};
}

inline constexpr Vector4 Clamp(const Vector4 &v, float lo, float hi) {
	auto c = [](float a, float l, float h) { return l > a ? l : (h < a ? h : a); };
	return {c(v.x, lo, hi), c(v.y, lo, hi), c(v.z, lo, hi), c(v.w, lo, hi)};
}

// The length is taken over x, y and z; all four components are scaled.
inline Vector4 ClampLen(const Vector4 &v, float min, float max) {
	const float s = v.x * v.x + v.y * v.y + v.z * v.z;
	// Comparing squares avoids the root when the length is already in range, and presumes
	// non-negative limits. Near-zero vectors return unchanged even below min, which avoids
	// dividing by a tiny length.
	if ((min * min <= s && s <= max * max) || s < 1e-6f)
		return v;
	const float len = Sqrt(s);
	// For (3, 4, 0, 1) with limits 0 and 2.5, len is 5 and target 2.5, giving (1.5, 2, 0, 0.5).
	const float target = min > len ? min : (len < max ? len : max);
	return {v.x * target / len, v.y * target / len, v.z * target / len, v.w * target / len};
}

} // namespace qn
