/*
 * Checks quaternions mainly against the matrix functions: products, Euler angles and look-at
 * rotations are converted with ToMatrix3 and compared with the matrix built directly. That
 * comparison ignores the overall sign, since q and -q are the same rotation. NearQ compares
 * components instead and is used where the sign itself is fixed. The last tests cover blending,
 * first of single rotations with Slerp and then of whole transforms.
 */
#include "foundation/quaternion.h"

#include "math_test_util.h"

#include <gtest/gtest.h>

namespace {

using qn::Matrix3;
using qn::Matrix4;
using qn::Quaternion;
using qn::RotationOrder;
using qn::Vector3;
using qn::Vector4;
using qn_test::Near;

::testing::AssertionResult NearQ(const Quaternion &a, const Quaternion &b, float eps = 1e-5f) {
	// Compares component by component, so q and -q count as different although they rotate alike.
	return Near(Vector4(a.x, a.y, a.z, a.w), Vector4(b.x, b.y, b.z, b.w), eps);
}

// The position in this list matters: the round-trip test pairs each entry with asin_axis by index.
const RotationOrder kOrders[] = {RotationOrder::ZYX, RotationOrder::YZX, RotationOrder::ZXY, RotationOrder::XZY,
                                 RotationOrder::YXZ, RotationOrder::XYZ, RotationOrder::XY};

TEST(MathQuaternion, AxisAngle) {
	const float s = 0.70710677f;
	// The axis is not normalized beforehand; the finished quaternion is. With axis (0, 0, 2) the
	// half-angle terms are z = 2 * 0.7071 and w = 0.7071, and dividing by their length 1.5811
	// gives 0.8944 and 0.4472.
	const struct {
		float angle;
		Vector3 axis;
		Quaternion q;
	} cases[] = {
	    {qn::HalfPi, {0, 0, 1}, {0, 0, s, s}},
	    {qn::HalfPi, {0, 0, 2}, {0, 0, 0.894427f, 0.447214f}}, // the angle becomes about 2.214
	    {0, {0, 0, 0}, {0, 0, 0, 1}},
	    {qn::Pi, {1, 0, 0}, {1, 0, 0, 0}},
	};
	for (const auto &c : cases)
		EXPECT_TRUE(NearQ(Quaternion::FromAxisAngle(c.angle, c.axis), c.q)) << c.angle;
	EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
	// Rotating with the quaternion and with its matrix agree.
	const Quaternion q = Quaternion::FromAxisAngle(qn::HalfPi, {0, 0, 1});
	EXPECT_TRUE(Near(q.ToMatrix3() * Vector3(1, 0, 0), Vector3(0, 1, 0)));
}

TEST(MathQuaternion, HamiltonProductComposesLikeMatrices) {
	qn_test::Random rnd(41);
	for (int n = 0; n < 50; ++n) {
		const Quaternion p = Quaternion::FromAxisAngle(rnd.Float(-3, 3), rnd.Vec3());
		const Quaternion q = Quaternion::FromAxisAngle(rnd.Float(-3, 3), rnd.Vec3());
		// The right factor acts first, as with matrices.
		EXPECT_TRUE(Near((p * q).ToMatrix3(), p.ToMatrix3() * q.ToMatrix3(), 1e-5f));
	}
}

TEST(MathQuaternion, EulerMatchesTheMatrixInEveryOrder) {
	qn_test::Random rnd(42);
	for (RotationOrder order : kOrders) {
		for (int n = 0; n < 50; ++n) {
			const Vector3 e = rnd.Vec3(-3, 3);
			const Quaternion q = Quaternion::FromEuler(e, order);
			EXPECT_TRUE(Near(q.ToMatrix3(), Matrix3::FromEuler(e, order), 2e-5f)) << int(order);
			// The vector and three-float overloads must agree exactly, not just within a
			// tolerance.
			EXPECT_EQ(q, Quaternion::FromEuler(e.x, e.y, e.z, order));
		}
	}
	// Order 9: the quaternion takes YXZ while the matrix function gives the identity.
	const Vector3 e(0.3f, -0.7f, 1.1f);
	// A value outside the enumeration is handled differently on the two sides, so the matrix
	// comparison above holds only for the listed orders.
	EXPECT_EQ(Quaternion::FromEuler(e, RotationOrder(9)), Quaternion::FromEuler(e, RotationOrder::YXZ));
	EXPECT_EQ(Matrix3::FromEuler(e, RotationOrder(9)), Matrix3::Identity);
}

TEST(MathQuaternion, EulerRoundTripsThroughQuaternionsInEveryOrder) {
	qn_test::Random rnd(43);
	// Index of the middle angle for each entry of kOrders, the one recovered through an arcsine;
	// -1 marks XY, which has no third angle.
	const int asin_axis[] = {1, 2, 0, 2, 0, 1, -1};
	for (int o = 0; o < 7; ++o) {
		for (int n = 0; n < 100; ++n) {
			Vector3 e;
			if (asin_axis[o] < 0) {
				// The two XY angles stay strictly between 0 and pi, and z must be 0 because this
				// order cannot carry it.
				e = {rnd.Float(0.01f, 3.13f), rnd.Float(0.01f, 3.13f), 0};
			} else {
				const Vector3 r = rnd.Vec3(-3.1f, 3.1f);
				// An arcsine only returns values within pi / 2, about 1.571, and near that limit
				// the other two angles can no longer be told apart, so the middle one stops at
				// 1.5. For ZYX, index 0, the pitch goes into y.
				const float pitch = rnd.Float(-1.5f, 1.5f);
				e = {asin_axis[o] == 0 ? pitch : r.x, asin_axis[o] == 1 ? pitch : r.y, asin_axis[o] == 2 ? pitch : r.z};
			}
			// The tolerance is wide because an arcsine near 1.5 radians magnifies rounding about
			// fourteen times.
			EXPECT_TRUE(Near(Quaternion::FromEuler(e, kOrders[o]).ToEuler(kOrders[o]), e, 3e-3f)) << o;
		}
	}
}

TEST(MathQuaternion, FromMatrix) {
	// The three half turns have trace -1 and w = 0, so the result has to be built from the largest
	// diagonal cell instead of from w.
	const struct {
		Matrix3 m;
		Quaternion q;
	} cases[] = {
	    {Matrix3::Identity, {0, 0, 0, 1}},
	    {Matrix3::ScaleMatrix(Vector3(1, -1, -1)), {1, 0, 0, 0}},
	    {Matrix3::ScaleMatrix(Vector3(-1, 1, -1)), {0, 1, 0, 0}},
	    {Matrix3::ScaleMatrix(Vector3(-1, -1, 1)), {0, 0, 1, 0}},
	};
	for (const auto &c : cases)
		EXPECT_TRUE(NearQ(Quaternion::FromMatrix3(c.m), c.q));
	// Every branch (positive trace, and each largest diagonal cell) gives the rotation back.
	qn_test::Random rnd(44);
	for (int n = 0; n < 200; ++n) {
		const Matrix3 r = Matrix3::FromEuler(rnd.Vec3(-3.1f, 3.1f), RotationOrder::YXZ);
		const Quaternion q = Quaternion::FromMatrix3(r);
		EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1, 1e-5f);
		// Matrices are compared because the sign of the extracted quaternion is not fixed.
		EXPECT_TRUE(Near(q.ToMatrix3(), r, 2e-5f));
	}
	// A scaled matrix gives a non-unit quaternion.
	const Matrix3 scaled = Matrix3::RotationZ(0.5f) * Matrix3::ScaleMatrix(Vector3(4, 4, 4));
	// Callers that need a unit quaternion have to remove the scale first.
	const Quaternion qs = Quaternion::FromMatrix3(scaled);
	EXPECT_GT(qs.x * qs.x + qs.y * qs.y + qs.z * qs.z + qs.w * qs.w, 1.5f);
	// A non-unit quaternion still gives a pure rotation matrix.
	const Quaternion q2(0, 0, 2 * std::sin(0.25f), 2 * std::cos(0.25f));
	EXPECT_TRUE(Near(q2.ToMatrix3(), Matrix3::RotationZ(0.5f)));
	EXPECT_TRUE(Near(Quaternion::LookAt(Vector3(1, 0, 0)).ToMatrix3(), Matrix3::LookAt(Vector3(1, 0, 0))));
}

TEST(MathQuaternion, NormalizeAndInverse) {
	// Zero length gives (1, 1, 1, 1), not the identity and not NaN.
	EXPECT_EQ(Quaternion(0, 0, 0, 0).Normalized(), Quaternion(1, 1, 1, 1));
	EXPECT_TRUE(NearQ(Quaternion(0, 3, 0, 4).Normalized(), Quaternion(0, 0.6f, 0, 0.8f)));
	EXPECT_EQ(Quaternion(0, 0, 0, 0).Inversed(), Quaternion(0, 0, 0, 0));
	// The inverse is the conjugate divided by the squared length: 2 / 4 = 0.5. A zero quaternion
	// skips the division and stays zero.
	EXPECT_EQ(Quaternion(0, 0, 0, 2).Inversed(), Quaternion(0, 0, 0, 0.5f));
	const Quaternion nan(std::nanf(""), 0, 0, 1);
	const Quaternion nan_inv = nan.Inversed();
	EXPECT_TRUE(std::isnan(nan_inv.x));
	// Dividing by the NaN squared length would have spoiled w too; its value of 1 shows that the
	// division is skipped.
	EXPECT_EQ(nan_inv.w, 1);
	const Quaternion q = Quaternion::FromEuler(Vector3(0.2f, 0.4f, 0.6f), RotationOrder::XYZ);
	EXPECT_TRUE(NearQ(q * q.Inversed(), Quaternion()));
	// The differences are (0, 3, 4, 0), so the distance is 5.
	EXPECT_NEAR(qn::Dist(Quaternion(0, 0, 0, 1), Quaternion(0, 3, 4, 1)), 5, 1e-6f);
}

TEST(MathQuaternion, Slerp) {
	const Quaternion q = Quaternion::FromAxisAngle(1.0f, Vector3(1, 2, 3).Normalized());
	const Quaternion z90 = Quaternion::FromAxisAngle(qn::HalfPi, {0, 0, 1});
	const Quaternion z45 = Quaternion::FromAxisAngle(qn::Pi / 4, {0, 0, 1});
	// The expected signs matter: the result stays on the side of a, so blending q with -q gives q.
	const struct {
		float t;
		Quaternion a, b, expected;
	} cases[] = {
	    {0.5f, q, q, q},
	    {0.5f, q, -q, q}, // flip and the linear branch
	    {0.5f, Quaternion(), z90, z45},
	    {0, Quaternion(), z90, Quaternion()},
	    {1, Quaternion(), z90, z90},
	    {0.5f, Quaternion(), -z90, z45}, // the shorter arc
	    {2, Quaternion(), z45, z90},     // t is not clamped
	};
	for (const auto &c : cases)
		EXPECT_TRUE(NearQ(qn::Slerp(c.t, c.a, c.b), c.expected)) << c.t;
}

TEST(MathQuaternion, InterpolateTransform) {
	const Matrix4 a(Matrix3::RotationZ(qn::HalfPi));
	const Matrix4 b(Matrix3::RotationZ(-qn::HalfPi));
	// With true the cells are averaged directly: the cosines are 0 and the sines of opposite sign
	// cancel, which flattens x and y to zero. With false the rotation itself is blended, and
	// halfway between +90 and -90 degrees is no turn.
	EXPECT_TRUE(Near(qn::InterpolateTransform(a, b, 0.5f, true), Matrix4(Matrix3::ScaleMatrix(Vector3(0, 0, 1)))));
	EXPECT_TRUE(Near(qn::InterpolateTransform(a, b, 0.5f, false), Matrix4::Identity));

	const Matrix4 from = Matrix4::TransformationMatrix({0, 0, 0}, Vector3(0, 0, 0), {1, 1, 1});
	const Matrix4 to = Matrix4::TransformationMatrix({10, 20, 30}, Vector3(0, 0, qn::HalfPi), {3, 3, 3});
	// Position, rotation and scale are blended separately: half of (10, 20, 30), half of 90
	// degrees, and (1 + 3) / 2 = 2.
	const Matrix4 mid = qn::InterpolateTransform(from, to, 0.5f, false);
	EXPECT_TRUE(Near(mid, Matrix4::TransformationMatrix({5, 10, 15}, Vector3(0, 0, qn::Pi / 4), {2, 2, 2})));
	EXPECT_TRUE(Near(qn::InterpolateTransform(from, to, 0, false), from));
	EXPECT_TRUE(Near(qn::InterpolateTransform(from, to, 1, false), to, 1e-5f));
	// A mirrored transform blends its negative x scale like any other.
	const Matrix4 mirrored = Matrix4::ScaleMatrix(Vector3(-1, 1, 1));
	// The mirror sits in the x scale and both rotations are the identity, so only that factor
	// moves: (1 + -1) / 2 = 0, and the halfway transform is flat in x.
	const Matrix4 half = qn::InterpolateTransform(Matrix4::Identity, mirrored, 0.5f, false);
	EXPECT_TRUE(Near(half, Matrix4::ScaleMatrix(Vector3(0, 1, 1))));
}

} // namespace
