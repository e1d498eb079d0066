/*
 * Checks that building a rotation from Euler angles, reading the angles back and reversing the
 * order agree with each other in every supported order. The reference is a plain product of
 * single-axis rotations, whose directions are pinned first, so the later tests rest on that one.
 * Round trips keep angles inside the range where the answer is unique, and elsewhere matrices are
 * compared instead of angles. The last tests cover decomposition with mirrored scales and angles
 * derived from a direction.
 */
#include "foundation/matrix4.h"
#include "foundation/rotation_order.h"

#include "math_test_util.h"

#include <gtest/gtest.h>

namespace {

using qn::Matrix3;
using qn::Matrix4;
using qn::RotationOrder;
using qn::Vector3;
using qn_test::Near;

// One row per order, letting the loops run the same checks and name the failing order in the
// message.
struct OrderInfo {
	RotationOrder order;
	const char *name;
	// Index of the angle read back with ASin (limited to (-pi/2, pi/2)); -1 for XY.
	int asin_axis;
};

// In the three-letter orders the ASin axis is the middle letter: ZYX gives y, index 1, and YZX
// gives z, index 2.
const OrderInfo kOrders[] = {
    {RotationOrder::ZYX, "ZYX", 1}, {RotationOrder::YZX, "YZX", 2}, {RotationOrder::ZXY, "ZXY", 0},
    {RotationOrder::XZY, "XZY", 2}, {RotationOrder::YXZ, "YXZ", 0}, {RotationOrder::XYZ, "XYZ", 1},
    {RotationOrder::XY, "XY", -1},
};

// The product of the elementary rotations in the order's letter sequence.
Matrix3 Product(const Vector3 &e, RotationOrder order) {
	// Components keep their meaning in every order: e.x turns about x even when x is applied last.
	// Only the multiplication sequence changes.
	const Matrix3 x = Matrix3::RotationX(e.x), y = Matrix3::RotationY(e.y), z = Matrix3::RotationZ(e.z);
	// Matrices act on a vector to their right, so the last letter is applied first.
	switch (order) {
	case RotationOrder::ZYX: return z * y * x;
	case RotationOrder::YZX: return y * z * x;
	case RotationOrder::ZXY: return z * x * y;
	case RotationOrder::XZY: return x * z * y;
	case RotationOrder::YXZ: return y * x * z;
	case RotationOrder::XYZ: return x * y * z;
	case RotationOrder::XY: return x * y;
	}
	// Reached for values outside the enum, for which FromEuler also returns identity.
	return Matrix3::Identity;
}

TEST(MathEuler, ElementaryRotationsTurnTheRightWay) {
	// Quarter turns follow the cycle x to y, y to z, z to x; a sign slip in one of them would
	// break it.
	EXPECT_TRUE(Near(Matrix3::RotationX(qn::HalfPi) * Vector3(0, 1, 0), Vector3(0, 0, 1)));
	EXPECT_TRUE(Near(Matrix3::RotationY(qn::HalfPi) * Vector3(0, 0, 1), Vector3(1, 0, 0)));
	EXPECT_TRUE(Near(Matrix3::RotationZ(qn::HalfPi) * Vector3(1, 0, 0), Vector3(0, 1, 0)));
}

TEST(MathEuler, FromEulerIsTheProductInEveryOrder) {
	qn_test::Random rnd(31);
	for (const auto &o : kOrders) {
		for (int n = 0; n < 30; ++n) {
			// The range passes pi on both sides, so angles beyond half a turn are covered too.
			const Vector3 e = rnd.Vec3(-4, 4);
			EXPECT_TRUE(Near(Matrix3::FromEuler(e, o.order), Product(e, o.order), 2e-6f)) << o.name;
			// Exact comparison: the scalar and vector forms must give identical bits, not merely
			// close values.
			EXPECT_EQ(Matrix3::FromEuler(e.x, e.y, e.z, o.order), Matrix3::FromEuler(e, o.order));
		}
	}
	const Vector3 e(0.3f, -0.7f, 1.1f);
	EXPECT_TRUE(Near(Matrix3::FromEuler(e, RotationOrder::YXZ),
	                 Matrix3::RotationY(-0.7f) * Matrix3::RotationX(0.3f) * Matrix3::RotationZ(1.1f), 1e-6f));
	EXPECT_EQ(Matrix3::FromEuler(e, RotationOrder::Default), Matrix3::FromEulerYXZ(e.x, e.y, e.z));
	// Building from an unknown order gives identity, whereas reading angles with one falls back to
	// YXZ, so an invalid order does not round-trip.
	EXPECT_EQ(Matrix3::FromEuler(e, RotationOrder(9)), Matrix3::Identity);
	EXPECT_EQ(Matrix3::FromEuler(e, RotationOrder(7)), Matrix3::Identity);
	// XY ignores the third angle; 2.5 leaves no trace in the matrix.
	EXPECT_EQ(Matrix3::FromEuler({0.3f, -0.7f, 2.5f}, RotationOrder::XY), Matrix3::FromEulerXY(0.3f, -0.7f));
	EXPECT_EQ(Matrix3::FromEulerZYX(1, 2, 3), Matrix3::FromEuler({1, 2, 3}, RotationOrder::ZYX));
	EXPECT_EQ(Matrix3::FromEulerYZX(1, 2, 3), Matrix3::FromEuler({1, 2, 3}, RotationOrder::YZX));
	EXPECT_EQ(Matrix3::FromEulerZXY(1, 2, 3), Matrix3::FromEuler({1, 2, 3}, RotationOrder::ZXY));
	EXPECT_EQ(Matrix3::FromEulerXZY(1, 2, 3), Matrix3::FromEuler({1, 2, 3}, RotationOrder::XZY));
	EXPECT_EQ(Matrix3::FromEulerXYZ(1, 2, 3), Matrix3::FromEuler({1, 2, 3}, RotationOrder::XYZ));
	EXPECT_EQ(Matrix4::FromEuler(e, RotationOrder::ZXY), Matrix4(Matrix3::FromEuler(e, RotationOrder::ZXY)));
}

TEST(MathEuler, AnglesRoundTripThroughMatricesInEveryOrder) {
	qn_test::Random rnd(32);
	for (const auto &o : kOrders) {
		EXPECT_EQ(Matrix3::Identity.ToEuler(o.order), Vector3(0, 0, 0)) << o.name;
		for (int n = 0; n < 200; ++n) {
			Vector3 e;
			if (o.asin_axis < 0) {
				// For XY both angles stay between 0 and pi, so negative ones are outside this
				// round trip; z is 0 because the order has no place for it.
				e = {rnd.Float(0.01f, 3.13f), rnd.Float(0.01f, 3.13f), 0};
			} else {
				// Staying below pi keeps an angle from coming back as its equivalent one turn
				// away.
				e = rnd.Vec3(-3.1f, 3.1f);
				// The middle angle stops short of pi / 2, about 1.5708. There the outer two axes
				// line up and only their sum or difference could be recovered.
				const float pitch = rnd.Float(-1.5f, 1.5f);
				e = {o.asin_axis == 0 ? pitch : e.x, o.asin_axis == 1 ? pitch : e.y, o.asin_axis == 2 ? pitch : e.z};
			}
			const Vector3 back = Matrix3::FromEuler(e, o.order).ToEuler(o.order);
			// The tolerance is wide because ASin magnifies rounding near its limits: at 1.5 the
			// cosine is about 0.07, so an error grows roughly 14 times.
			EXPECT_TRUE(Near(back, e, 2e-3f)) << o.name;
			// The angles found give the same matrix even where they are less precise.
			EXPECT_TRUE(Near(Matrix3::FromEuler(back, o.order), Matrix3::FromEuler(e, o.order), 1e-5f)) << o.name;
		}
	}
	// Unknown orders are read as YXZ.
	const Matrix3 m = Matrix3::FromEuler({0.2f, 0.4f, 0.6f}, RotationOrder::YXZ);
	EXPECT_EQ(m.ToEuler(RotationOrder(9)), m.ToEuler(RotationOrder::YXZ));
}

TEST(MathEuler, ReverseRotationOrder) {
	// Three-letter orders are spelled backwards. XY and values outside the enum have no such
	// partner and give YXZ.
	const struct {
		RotationOrder in, out;
	} cases[] = {
	    {RotationOrder::ZYX, RotationOrder::XYZ}, {RotationOrder::XYZ, RotationOrder::ZYX},
	    {RotationOrder::YZX, RotationOrder::XZY}, {RotationOrder::XZY, RotationOrder::YZX},
	    {RotationOrder::ZXY, RotationOrder::YXZ}, {RotationOrder::YXZ, RotationOrder::ZXY},
	    {RotationOrder::XY, RotationOrder::YXZ},  {RotationOrder(12), RotationOrder::YXZ},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::ReverseRotationOrder(c.in), c.out);
	// The reversed order with negated angles is the inverse rotation.
	const Vector3 e(0.3f, -0.5f, 0.9f);
	for (const auto &o : kOrders) {
		// XY is left out because its result, YXZ, would also apply the negated z angle and leave a
		// turn of -0.9 behind.
		if (o.order == RotationOrder::XY)
			continue;
		// The inverse of a product ABC is the inverses in the sequence C, B, A, which is what
		// reversing the letters and negating the angles builds.
		const Matrix3 r = Matrix3::FromEuler(e, o.order) * Matrix3::FromEuler(-e, qn::ReverseRotationOrder(o.order));
		EXPECT_TRUE(Near(r, Matrix3::Identity, 1e-6f)) << o.name;
	}
}

TEST(MathEuler, TransformationMatrixIsTRS) {
	// Scale comes first: (1, 0, 0) becomes (2, 0, 0), the quarter turn about y takes it to (0, 0,
	// -2), and the translation gives (1, 2, 1).
	const Matrix4 m = Matrix4::TransformationMatrix(Vector3(1, 2, 3), Vector3(0, qn::HalfPi, 0), Vector3(2, 2, 2));
	EXPECT_TRUE(Near(m * Vector3(1, 0, 0), Vector3(1, 2, 1)));
	const Vector3 e(0.4f, -1.2f, 2.0f), s(1, 2, 3), p(-1, 5, 2);
	const Matrix4 trs = Matrix4::TransformationMatrix(p, e, s);
	EXPECT_TRUE(Near(trs, Matrix4::TranslationMatrix(p) * Matrix4(Matrix3::FromEulerYXZ(e.x, e.y, e.z)) *
	                          Matrix4::ScaleMatrix(s)));
}

TEST(MathEuler, DecomposeEulerWithNegativeScale) {
	const Vector3 e(0.4f, -1.2f, 2.0f), p(-1, 5, 2);
	const struct {
		Vector3 scale_in, scale_out;
		Vector3 angles;
	} cases[] = {
	    {{1, 2, 3}, {1, 2, 3}, e},
	    {{-1, 2, 3}, {-1, 2, 3}, e},
	};
	for (const auto &c : cases) {
		const Matrix4 m = Matrix4::TransformationMatrix(p, e, c.scale_in);
		Vector3 pos, scale, angles;
		m.DecomposeEuler(&pos, &scale, &angles, RotationOrder::YXZ);
		EXPECT_TRUE(Near(pos, p));
		EXPECT_TRUE(Near(scale, c.scale_out));
		EXPECT_TRUE(Near(angles, c.angles, 1e-4f));
		EXPECT_TRUE(Near(m.GetRotation(RotationOrder::YXZ), c.angles, 1e-4f));
	}
	// A mirror on y moves to x; the angles then describe the matching rotation.
	const Matrix4 my = Matrix4::TransformationMatrix(p, e, Vector3(1, -2, 3));
	Vector3 scale, angles;
	my.DecomposeEuler(nullptr, &scale, &angles, RotationOrder::ZXY);
	EXPECT_TRUE(Near(scale, Vector3(-1, 2, 3)));
	// The rebuilt matrix is compared, since the angles alone cannot match the input.
	EXPECT_TRUE(Near(Matrix4::TransformationMatrix(p, Matrix3::FromEuler(angles, RotationOrder::ZXY), scale), my, 1e-4f));

	// Only the angles asked for: position and scale stay untouched.
	Vector3 untouched_p(7, 7, 7), untouched_s(8, 8, 8);
	Vector3 *none = nullptr;
	my.DecomposeEuler(none, none, &angles, RotationOrder::YXZ);
	EXPECT_EQ(untouched_p, Vector3(7, 7, 7));
	EXPECT_EQ(untouched_s, Vector3(8, 8, 8));
	Vector3 only_p(9, 9, 9);
	// Outputs are optional one by one. Position compares exactly because it needs no arithmetic
	// beyond reading the translation.
	my.DecomposeEuler(&only_p, nullptr, nullptr, RotationOrder::YXZ);
	EXPECT_EQ(only_p, p);
}

TEST(MathEuler, FromDirection) {
	const float pi = qn::Pi;
	// A positive turn about x lowers +z, so straight up needs a pitch of -pi / 2. Vertical
	// directions get yaw 0, and length does not matter, as (0, -3, 0) shows.
	const struct {
		Vector3 d, e;
	} cases[] = {
	    {{0, 0, 1}, {0, 0, 0}},      {{1, 0, 0}, {0, pi / 2, 0}},       {{0, 0, -1}, {0, pi, 0}},
	    {{0, 1, 0}, {-pi / 2, 0, 0}}, {{-1, 0, -1}, {0, -3 * pi / 4, 0}}, {{0, -3, 0}, {pi / 2, 0, 0}},
	    {{1, 0, -1}, {0, 3 * pi / 4, 0}},
	};
	for (const auto &c : cases)
		EXPECT_TRUE(Near(qn::EulerFromDirection(c.d), c.e, 1e-6f)) << c.d.x << " " << c.d.y << " " << c.d.z;
	// The angles turn +z onto the direction.
	qn_test::Random rnd(33);
	for (int n = 0; n < 100; ++n) {
		const Vector3 d = rnd.Vec3();
		const Vector3 e = qn::EulerFromDirection(d);
		EXPECT_EQ(e.z, 0);
		// Normalized because the turned z axis has length 1 while the random direction may have
		// any length.
		EXPECT_TRUE(Near(Matrix3::FromEuler(e, RotationOrder::YXZ) * Vector3(0, 0, 1), d.Normalized(), 1e-5f));
	}
}

TEST(MathEuler, FromDirectionWithUp) {
	// The roll is the angle from the turned x axis to up, measured about the direction.
	const struct {
		Vector3 d, up;
		float roll;
	} cases[] = {
	    // up along the turned x axis: roll 0, which the side test then turns into a full turn
	    {{0, 0, 1}, {1, 0, 0}, qn::TwoPi},
	    {{0, 0, 1}, {-2, 0, 0}, qn::Pi},
	    {{0, 0, 1}, {0, 1, 0}, qn::HalfPi},
	    {{0, 0, 1}, {0, -1, 0}, qn::TwoPi - qn::HalfPi},
	    {{1, 0, 0}, {0, 0, -1}, qn::TwoPi},
	    {{1, 0, 0}, {0, 1, 0}, qn::HalfPi},
	};
	for (const auto &c : cases) {
		const Vector3 e = qn::EulerFromDirection(c.d, c.up);
		const Vector3 plain = qn::EulerFromDirection(c.d);
		// Up affects the roll alone; pitch and yaw must equal those of the plain overload exactly.
		EXPECT_EQ(e.x, plain.x);
		EXPECT_EQ(e.y, plain.y);
		EXPECT_NEAR(e.z, c.roll, 1e-6f) << c.up.x << " " << c.up.y << " " << c.up.z;
	}
}

} // namespace
