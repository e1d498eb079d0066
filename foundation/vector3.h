/*
 * Float vector arithmetic plus the geometric helpers built on it: length, normalization, products,
 * clamping and a grid hash. Everything works on values and returns new vectors, except the
 * compound assignments, which change their left operand. Length tests use squares where they can,
 * so a root is taken only when the length itself is needed.
 */
#pragma once

#include "foundation/math_functions.h"

#include <cstdint>

namespace qn {

// A declaration is enough here because the constructor below takes only a reference.
struct Vector4;

// Three-component float vector: positions, directions, Euler angles and scales.
struct Vector3 {
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;

	constexpr Vector3() = default;
	constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
	// Drops w.
	explicit Vector3(const Vector4 &v);

	constexpr Vector3 operator+(const Vector3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
	constexpr Vector3 operator-(const Vector3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
	constexpr Vector3 operator-() const { return {-x, -y, -z}; }
	constexpr Vector3 operator*(float f) const { return {x * f, y * f, z * f}; }
	constexpr Vector3 operator/(float f) const { return {x / f, y / f, z / f}; }
	// Componentwise product.
	constexpr Vector3 operator*(const Vector3 &o) const { return {x * o.x, y * o.y, z * o.z}; }
	constexpr Vector3 &operator+=(const Vector3 &o) { x += o.x; y += o.y; z += o.z; return *this; }
	constexpr Vector3 &operator-=(const Vector3 &o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
	constexpr Vector3 &operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
	constexpr Vector3 &operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
	constexpr bool operator==(const Vector3 &o) const { return x == o.x && y == o.y && z == o.z; }
	constexpr bool operator!=(const Vector3 &o) const { return !(*this == o); }

	constexpr float Len2() const { return x * x + y * y + z * z; }
	float Len() const { return Sqrt(Len2()); }
	// Unit vector; a vector of length exactly 0 comes back unchanged.
	Vector3 Normalized() const {
		const float len = Len();
		// The test is exact, so a tiny nonzero length is still inverted; a zero vector is
		// multiplied by 1 and so avoids a division by zero.
		const float k = len == 0.0f ? 1.0f : 1.0f / len;
		return *this * k;
	}
	constexpr Vector3 Reversed() const { return {-x, -y, -z}; }
};

inline constexpr Vector3 operator*(float f, const Vector3 &v) { return v * f; }

inline constexpr float Dot(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Order matters, as swapping a and b flips the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1).
inline constexpr Vector3 Cross(const Vector3 &a, const Vector3 &b) {
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// -v when v points along n (a dot product of 0 counts), else v.
inline constexpr Vector3 FaceForward(const Vector3 &v, const Vector3 &n) { return Dot(v, n) >= 0.0f ? -v : v; }

// The lower bound is tested first, so with crossed bounds a value below lo becomes lo even if that
// exceeds hi. A NaN component fails both tests and passes through.
inline constexpr Vector3 Clamp(const Vector3 &v, const Vector3 &lo, const Vector3 &hi) {
	auto c = [](float a, float l, float h) { return a < l ? l : (h < a ? h : a); };
	return {c(v.x, lo.x, hi.x), c(v.y, lo.y, hi.y), c(v.z, lo.z, hi.z)};
}

inline constexpr Vector3 Clamp(const Vector3 &v, float lo, float hi) {
	auto c = [](float a, float l, float h) { return l > a ? l : (h < a ? h : a); };
	return {c(v.x, lo, hi), c(v.y, lo, hi), c(v.z, lo, hi)};
}

// Rescales v so that its length lies in [min, max]; vectors shorter than 1e-3 are left alone.
inline Vector3 ClampLen(const Vector3 &v, float min, float max) {
	const float s = v.x * v.x + v.y * v.y + v.z * v.z;
	// Compares squares, so both bounds must be non-negative; 1e-6 is the square of the 1e-3
	// cutoff.
	if ((min * min <= s && s <= max * max) || s < 1e-6f)
		return v;
	const float len = Sqrt(s);
	// For (3, 4, 0) and a max of 2, len is 5, target 2 and inv 0.2, giving (1.2, 1.6, 0).
	const float target = min > len ? min : (len < max ? len : max);
	const float inv = len == 0.0f ? 0.0f : 1.0f / len;
	return {v.x * target * inv, v.y * target * inv, v.z * target * inv};
}

inline Vector3 Floor(const Vector3 &v) { return {Floor(v.x), Floor(v.y), Floor(v.z)}; }
inline Vector3 Ceil(const Vector3 &v) { return {Ceil(v.x), Ceil(v.y), Ceil(v.z)}; }

// Spatial hash: vectors that agree to a tenth (after truncation) share it.
inline uint32_t Hash(const Vector3 &v) {
	// Both 1.23 and 1.27 give 12, while 1.29 and 1.31 fall into different cells. Truncation also
	// puts -0.05 and 0.05 together in cell 0.
	const uint32_t X = uint32_t(TruncToInt(v.x * 10.0f));
	const uint32_t Y = uint32_t(TruncToInt(v.y * 10.0f));
	const uint32_t Z = uint32_t(TruncToInt(v.z * 10.0f));
	// Unsigned arithmetic wraps modulo 2^32, so negative cells and large products stay well
	// defined. Different cells can still collide, so equal hashes do not prove that vectors are
	// close.
	return Y * 3625334849u - Z * 887442657u - X * 1918454973u;
}

} // namespace qn
