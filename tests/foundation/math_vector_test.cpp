/*
 * Pins the results of the vector, scalar and colour functions to literal values, above all at the
 * edges: zero vectors, NaN, inverted ranges, whole numbers and values outside the byte range. Most
 * tests go through a small table or a list of direct calls and share no state. EXPECT_EQ is used
 * where the result must match exactly, and EXPECT_FLOAT_EQ where the last bits may differ.
 */
#include "foundation/color.h"
#include "foundation/math_functions.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using qn::Color;
using qn::Vector2;
using qn::Vector3;
using qn::Vector4;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each argument is copied first, so an expression is evaluated once although three components are
// read. The do/while makes the macro one statement, which lets it be the body of a loop without
// braces.
#define EXPECT_VEC3_EQ(a, b)                                                                                           \
	do {                                                                                                               \
		const Vector3 a_ = (a), b_ = (b);                                                                              \
		EXPECT_FLOAT_EQ(a_.x, b_.x);                                                                                   \
		EXPECT_FLOAT_EQ(a_.y, b_.y);                                                                                   \
		EXPECT_FLOAT_EQ(a_.z, b_.z);                                                                                   \
	} while (0)

TEST(MathVector, LayoutIsPlainFloats) {
	static_assert(sizeof(Vector2) == 8 && sizeof(qn::IntVector2) == 8);
	static_assert(sizeof(Vector3) == 12 && sizeof(Vector4) == 16 && sizeof(Color) == 16);
	static_assert(std::is_standard_layout_v<Vector3> && std::is_standard_layout_v<Vector4>);
	static_assert(std::is_trivially_copyable_v<Vector3> && std::is_trivially_copyable_v<Color>);
	// Colour and Vector4 share the memory order.
	const Color c(0.1f, 0.2f, 0.3f, 0.4f);
	// bit_cast copies the raw bytes, so these two checks hold only if r, g, b, a lie in memory
	// exactly where x, y, z, w do.
	EXPECT_EQ(std::bit_cast<Vector4>(c), Vector4(0.1f, 0.2f, 0.3f, 0.4f));
	EXPECT_EQ(std::bit_cast<Color>(Vector4(0.1f, 0.2f, 0.3f, 0.4f)), c);
}

TEST(MathVector, Conversions) {
	// Widening fills z with 0 and w with 1. Narrowing just drops w: (1, 2, 3, 4) becomes (1, 2,
	// 3), with no division by 4.
	EXPECT_EQ(Vector4(Vector3(1, 2, 3)), Vector4(1, 2, 3, 1));
	EXPECT_EQ(Vector4(Vector2(1, 2)), Vector4(1, 2, 0, 1));
	EXPECT_EQ(Vector3(Vector4(1, 2, 3, 4)), Vector3(1, 2, 3));
}

TEST(MathVector, Arithmetic) {
	const Vector3 a(1, 2, 3), b(4, -5, 6);
	EXPECT_EQ(a + b, Vector3(5, -3, 9));
	EXPECT_EQ(a - b, Vector3(-3, 7, -3));
	EXPECT_EQ(-a, Vector3(-1, -2, -3));
	EXPECT_EQ(a.Reversed(), -a);
	EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
	EXPECT_EQ(b / 2.0f, Vector3(2, -2.5f, 3));
	EXPECT_EQ(a * b, Vector3(4, -10, 18));
	EXPECT_FLOAT_EQ(qn::Dot(a, b), 4 - 10 + 18);
	EXPECT_EQ(qn::Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
	// The expected value works out as (12 + 15, 12 - 6, -5 - 8) = (27, 6, -13).
	EXPECT_EQ(qn::Cross(a, b), Vector3(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
	EXPECT_FLOAT_EQ(Vector3(2, 3, 6).Len(), 7.0f);
	EXPECT_FLOAT_EQ(Vector3(2, 3, 6).Len2(), 49.0f);
}

TEST(MathVector, NormalizedKeepsZeroVector) {
	const struct {
		Vector3 in, out;
	} cases[] = {
	    {{0, 0, 0}, {0, 0, 0}},
	    {{-0.0f, 0, 0}, {-0.0f, 0, 0}},
	    {{0, 3, 4}, {0, 0.6f, 0.8f}},
	    {{-5, 0, 0}, {-1, 0, 0}},
	    {{1e-30f, 0, 0}, {1e-30f, 0, 0}}, // the squared length underflows to 0
	};
	// EXPECT_FLOAT_EQ treats -0 and 0 as equal, so the -0 row shows that no NaN comes out, not
	// that the sign is kept.
	for (const auto &c : cases)
		EXPECT_VEC3_EQ(c.in.Normalized(), c.out);
	EXPECT_EQ(Vector3(0, 0, 0).Normalized(), Vector3(0, 0, 0));
}

TEST(MathVector, FaceForwardCountsZeroAsFacing) {
	// The vector is kept only when its dot product with the second argument is negative. The dot
	// products here are 0, 1 and -1, which give flip, flip, keep.
	EXPECT_EQ(qn::FaceForward(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(-1, 0, 0));
	EXPECT_EQ(qn::FaceForward(Vector3(1, 1, 0), Vector3(0, 1, 0)), Vector3(-1, -1, 0));
	EXPECT_EQ(qn::FaceForward(Vector3(1, -1, 0), Vector3(0, 1, 0)), Vector3(1, -1, 0));
}

TEST(MathVector, Clamp) {
	EXPECT_EQ(qn::Clamp(Vector3(-1, 5, 2), Vector3(0, 0, 0), Vector3(3, 3, 3)), Vector3(0, 3, 2));
	EXPECT_EQ(qn::Clamp(Vector3(-1, 5, 2), 0.0f, 3.0f), Vector3(0, 3, 2));
	// lo is tested first: an inverted range gives lo for values below lo.
	EXPECT_EQ(qn::Clamp(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(-1, -1, -1)), Vector3(1, 1, 1));
	// The scalar bounds apply to w as well, so 9 becomes 3; with vector bounds each component has
	// its own limit and w stays 9 under 10.
	EXPECT_EQ(qn::Clamp(Vector4(-1, 5, 2, 9), 0.0f, 3.0f), Vector4(0, 3, 2, 3));
	EXPECT_EQ(qn::Clamp(Vector4(-1, 5, 2, 9), Vector4(0, 0, 0, 0), Vector4(3, 3, 3, 10)), Vector4(0, 3, 2, 9));
}

TEST(MathVector, ClampLen) {
	const struct {
		Vector3 in;
		float min, max;
		Vector3 out;
	} cases[] = {
	    {{0.0001f, 0, 0}, 1, 2, {0.0001f, 0, 0}}, // below 1e-6 squared: unchanged
	    {{2, 0, 0}, 0.5f, 1, {1, 0, 0}},
	    {{0.1f, 0, 0}, 0.5f, 1, {0.5f, 0, 0}},
	    {{0, 0.7f, 0}, 0.5f, 1, {0, 0.7f, 0}}, // inside the range
	    {{0, 3, 4}, 0, 2.5f, {0, 1.5f, 2}},
	};
	// In the first row the squared length is 1e-8, too short to scale to the minimum. In the last
	// row the length 5 is cut to 2.5, so each component is halved.
	for (const auto &c : cases)
		EXPECT_VEC3_EQ(qn::ClampLen(c.in, c.min, c.max), c.out);
	// The Vector4 form measures x, y, z and scales w too.
	const Vector4 v = qn::ClampLen(Vector4(2, 0, 0, 4), 0.5f, 1);
	// The length of x, y, z is 2 and the maximum 1, so all four components are multiplied by 0.5
	// and w goes from 4 to 2. In the next check x, y, z have no length, so w = 4 is left alone.
	EXPECT_EQ(v, Vector4(1, 0, 0, 2));
	EXPECT_EQ(qn::ClampLen(Vector4(0, 0, 0, 4), 0.5f, 1), Vector4(0, 0, 0, 4));
}

TEST(MathScalar, InverseTrigClampsArguments) {
	// 1.5 is first pulled to 1, whose arc cosine is 0. NaN is not caught by that clamp and comes
	// out as NaN.
	EXPECT_EQ(qn::ACos(1.5f), 0.0f);
	EXPECT_FLOAT_EQ(qn::ASin(-7.0f), -qn::HalfPi);
	EXPECT_FLOAT_EQ(qn::ACos(-2.0f), qn::Pi);
	EXPECT_TRUE(std::isnan(qn::ASin(kNaN)));
	EXPECT_FLOAT_EQ(qn::ASin(0.5f), float(std::asin(0.5)));
}

// The comparison is exact on purpose: the functions must compute in double and round to float
// once. Computing in float could differ in the last bit.
TEST(MathScalar, DoublePrecisionFunctions) {
	for (float x : {0.1f, 1.0f, 2.5f, -3.7f, 100.0f}) {
		EXPECT_EQ(qn::Sin(x), float(std::sin(double(x))));
		EXPECT_EQ(qn::Cos(x), float(std::cos(double(x))));
		EXPECT_EQ(qn::Tan(x), float(std::tan(double(x))));
		EXPECT_EQ(qn::ATan(x), float(std::atan(double(x))));
		EXPECT_EQ(qn::Pow(std::fabs(x), 1.5f), float(std::pow(std::fabs(double(x)), 1.5)));
		EXPECT_EQ(qn::Sqrt(std::fabs(x)), float(std::sqrt(std::fabs(double(x)))));
	}
}

TEST(MathScalar, Predicates) {
	EXPECT_TRUE(qn::IsFinite(3.4028235e38f));
	EXPECT_TRUE(qn::IsFinite(-3.4028235e38f));
	EXPECT_FALSE(qn::IsFinite(kInf));
	EXPECT_FALSE(qn::IsFinite(-kInf));
	EXPECT_FALSE(qn::IsFinite(kNaN));
	EXPECT_TRUE(qn::IsNearZero(0.05f, 0.1f));
	EXPECT_TRUE(qn::IsNearZero(0.1f, 0.1f));
	EXPECT_FALSE(qn::IsNearZero(-0.2f, 0.1f));
	// NaN is reported as near zero, so this predicate cannot be used to screen out NaN.
	EXPECT_TRUE(qn::IsNearZero(kNaN, 0.1f));
	// The result is a float, 1 or 0. A difference equal to the tolerance counts as not equal here,
	// while IsNearZero includes its bound.
	EXPECT_EQ(qn::AlmostEqual(1, 1.5f, 0.5f), 0.0f);
	EXPECT_EQ(qn::AlmostEqual(1, 1.4f, 0.5f), 1.0f);
}

TEST(MathScalar, FloorCeilAndFractions) {
	const struct {
		float x, floor, ceil;
	} cases[] = {
	    {2.5f, 2, 3}, {-2.5f, -3, -2}, {-2, -3, -2}, {2, 2, 3}, {0, 0, 1}, {0.25f, 0, 1}, {-0.25f, -1, 0},
	};
	// Whole numbers do not always map to themselves. The table fits truncation followed by a step:
	// Floor subtracts 1 for negative x, so -2 gives -3, and Ceil adds 1 for x >= 0, so 2 gives 3
	// and 0 gives 1.
	for (const auto &c : cases) {
		EXPECT_EQ(qn::Floor(c.x), c.floor) << c.x;
		EXPECT_EQ(qn::Ceil(c.x), c.ceil) << c.x;
	}
	EXPECT_EQ(qn::Floor(Vector3(2.5f, -2.5f, -2)), Vector3(2, -3, -3));
	EXPECT_EQ(qn::Ceil(Vector3(2.5f, -2.5f, 2)), Vector3(3, -2, 3));
	EXPECT_FLOAT_EQ(qn::Frac(2.75f), 0.75f);
	// The fraction keeps the sign of its input: -2.75 gives -0.75, not 0.25.
	EXPECT_FLOAT_EQ(qn::Frac(-2.75f), -0.75f);
	EXPECT_FLOAT_EQ(qn::Modf(-2.75f), -0.75f);
	// A float this large has no fractional bits, so the fraction must be exactly 0.
	EXPECT_EQ(qn::Modf(1e20f), 0.0f);
	EXPECT_FLOAT_EQ(qn::FloorToMultiple(7.5f, 2), 6);
	// -7.5 / 2 = -3.75 rounds down to -4, and -4 * 2 = -8.
	EXPECT_FLOAT_EQ(qn::FloorToMultiple(-7.5f, 2), -8);
	// Out of the integer range the result is meaningless, but computing it is not undefined.
	volatile float huge = 1e20f;
	(void)qn::Floor(huge);
	(void)qn::Frac(huge);
}

TEST(MathScalar, RangeAdjust) {
	EXPECT_FLOAT_EQ(qn::RangeAdjust(15, 0, 10, 0, 1), 1);
	EXPECT_FLOAT_EQ(qn::RangeAdjust(5, 0, 10, 0, 1), 0.5f);
	EXPECT_FLOAT_EQ(qn::RangeAdjust(-5, 0, 10, 0, 1), 0);
	// Inverted target range: to_min when r < to_min, else to_max.
	EXPECT_FLOAT_EQ(qn::RangeAdjust(2, 0, 10, 1, 0), 1);
	// -5 maps to 1 + 0.5 = 1.5, which is not below to_min = 1, so to_max = 0 results. The value 2
	// above maps to 0.8, which is below 1 and gives to_min.
	EXPECT_FLOAT_EQ(qn::RangeAdjust(-5, 0, 10, 1, 0), 0);
}

TEST(MathVector, Hash) {
	// X = 1, Y = 10, Z = -3 in wrapping 32-bit arithmetic.
	const uint32_t expected = 10u * 3625334849u - uint32_t(-3) * 887442657u - 1u * 1918454973u;
	// Each component is multiplied by 10 and truncated towards zero: 1.9 gives 1, 10 gives 10 and
	// -3.1 gives -3. The next line lands in the same cell through 1.1, 10.5 and -3.9.
	EXPECT_EQ(qn::Hash(Vector3(0.19f, 1.0f, -0.31f)), expected);
	EXPECT_EQ(qn::Hash(Vector3(0.11f, 1.05f, -0.39f)), expected);
	// Truncation sends both 0.5 and -0.5 to 0, so small values on either side of zero share a
	// cell.
	EXPECT_EQ(qn::Hash(Vector3(-0.05f, 0.05f, 0)), qn::Hash(Vector3(0.05f, -0.05f, 0)));
	EXPECT_NE(qn::Hash(Vector3(0.2f, 0, 0)), qn::Hash(Vector3(0, 0.2f, 0)));
}

TEST(MathColor, PackingToBytes) {
	// Channels are clamped to 0..1, scaled by 255 and truncated, so 0.5 gives 127 from 127.5.
	// Copying to bytes checks the order in memory, with red first.
	const uint32_t rgba8 = qn::ColorToRGBA8(Color(1.2f, -0.3f, 0.5f, 1));
	unsigned char bytes[4];
	std::memcpy(bytes, &rgba8, 4);
	EXPECT_EQ(bytes[0], 255);
	EXPECT_EQ(bytes[1], 0);
	EXPECT_EQ(bytes[2], 127);
	EXPECT_EQ(bytes[3], 255);
	// In this packing red is the highest byte of the integer and alpha the lowest, 0x7F = 127.
	EXPECT_EQ(qn::ColorToRGBA32(Color(1, 0, 0, 0.5f)), 0xFF00007Fu);
	EXPECT_EQ(qn::ColorToRGBA8(Color(0.999f, 1.0f, 0, 0)) & 0xFFFFu, 0xFFFEu);
	// NaN cannot produce undefined behaviour; it packs to a byte.
	(void)qn::ColorToRGBA8(Color(kNaN, kNaN, kNaN, kNaN));
}

TEST(MathColor, UnpackingFromBytes) {
	const unsigned char bytes[4] = {255, 0, 0, 255};
	uint32_t packed;
	std::memcpy(&packed, bytes, 4);
	EXPECT_EQ(qn::ColorFromRGBA8(packed), Color(1, 0, 0, 1));
	const Color c = qn::ColorFromRGBA32(0x336699CCu);
	EXPECT_EQ(c, Color(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0xCC / 255.0f));
	// Every byte survives a round trip through both packings.
	for (uint32_t v = 0; v < 256; ++v) {
		// As v runs from 0 to 255, each of the four expressions takes all 256 byte values, since
		// multiplying by an odd number modulo 256 is a permutation. For v = 1, p is 0x075BFE01.
		// Because packing truncates, a quotient that came back slightly low would lose 1.
		const uint32_t p = v | ((255 - v) << 8) | ((v ^ 0x5A) << 16) | ((v * 7 & 0xFF) << 24);
		EXPECT_EQ(qn::ColorToRGBA8(qn::ColorFromRGBA8(p)), p) << v;
		EXPECT_EQ(qn::ColorToRGBA32(qn::ColorFromRGBA32(p)), p) << v;
	}
}

} // namespace
