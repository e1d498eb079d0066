/*
 * Componentwise arithmetic on pairs, usable in constant expressions, with one template serving
 * both float and integer vectors.
 */
#pragma once

#include <cstdint>

namespace qn {

// Two-component vector of floats (Vector2) or 32-bit integers (IntVector2).
template <typename T>
struct tVector2 {
	T x{};
	T y{};

	constexpr tVector2() = default;
	constexpr tVector2(T x_, T y_) : x(x_), y(y_) {}

	// The casts back to T keep the braced return valid for types narrower than int, whose sums are
	// promoted to int.
	constexpr tVector2 operator+(const tVector2 &o) const { return {T(x + o.x), T(y + o.y)}; }
	constexpr tVector2 operator-(const tVector2 &o) const { return {T(x - o.x), T(y - o.y)}; }
	constexpr tVector2 operator-() const { return {T(-x), T(-y)}; }
	constexpr tVector2 operator*(T f) const { return {T(x * f), T(y * f)}; }
	// Integer vectors truncate toward zero, so (7, -7) / 2 gives (3, -3), and their divisor must
	// not be 0.
	constexpr tVector2 operator/(T f) const { return {T(x / f), T(y / f)}; }
	constexpr tVector2 operator*(const tVector2 &o) const { return {T(x * o.x), T(y * o.y)}; }
	constexpr tVector2 &operator+=(const tVector2 &o) { x += o.x; y += o.y; return *this; }
	constexpr tVector2 &operator-=(const tVector2 &o) { x -= o.x; y -= o.y; return *this; }
	constexpr tVector2 &operator*=(T f) { x *= f; y *= f; return *this; }
	constexpr tVector2 &operator/=(T f) { x /= f; y /= f; return *this; }
	// Exact comparison with no tolerance; a NaN component makes a vector unequal even to itself.
	constexpr bool operator==(const tVector2 &o) const { return x == o.x && y == o.y; }
	constexpr bool operator!=(const tVector2 &o) const { return !(*this == o); }
};

using Vector2 = tVector2<float>;
using IntVector2 = tVector2<int>;

inline float Dot(const Vector2 &a, const Vector2 &b) { return a.x * b.x + a.y * b.y; }

} // namespace qn
