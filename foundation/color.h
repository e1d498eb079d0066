#pragma once

#include "foundation/vector4.h"

#include <cstdint>

namespace qn {

// Linear RGBA colour; channels are nominally 0 to 1 but stored unclamped. Same layout as Vector4.
struct Color {
	float r = 0.0f;
	float g = 0.0f;
	float b = 0.0f;
	float a = 0.0f;

	constexpr Color() = default;
	constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
	constexpr explicit Color(const Vector4 &v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
	constexpr explicit operator Vector4() const { return {r, g, b, a}; }

	constexpr bool operator==(const Color &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
	constexpr bool operator!=(const Color &o) const { return !(*this == o); }
};

static_assert(sizeof(Color) == sizeof(Vector4));

// Bytes in memory order R, G, B, A: r in bits 0-7, a in bits 24-31.
Color ColorFromRGBA8(uint32_t packed);
uint32_t ColorToRGBA8(const Color &c);
// The integer reads 0xRRGGBBAA.
Color ColorFromRGBA32(uint32_t packed);
uint32_t ColorToRGBA32(const Color &c);

} // namespace qn
