/*
 * Exercises the 3x3, affine 3x4 and full 4x4 matrix classes, with exact equality for simple values
 * and tolerances where rounding enters. Products compose right to left, and for Matrix3 and
 * Matrix4 a vector on the left gives the same result as one on the right, with no transpose
 * implied. The three Inverse tests pin down a different outcome for singular input in each class.
 * The batch tests share CheckBatch, which receives a batch call and the matching single product as
 * lambdas and compares their output bytes, while RandomVectors supplies both the input and the
 * guard element.
 */
#include "foundation/matrix3.h"
#include "foundation/matrix4.h"
#include "foundation/matrix44.h"

#include "math_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using qn::Matrix3;
using qn::Matrix4;
using qn::Matrix44;
using qn::Vector2;
using qn::Vector3;
using qn::Vector4;
using qn_test::Near;

// Half the square root of two: a unit vector halfway between two axes has this value in both
// components, as in (0, kS, kS).
constexpr float kS = 0.70710677f;

// 90 degrees about z: x goes to y.
const Matrix3 kRotZ90(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1));

TEST(MathMatrix3, ConstructionAndAccessors) {
	// Arguments fill columns, not rows: 1, 2, 3 is the first column, so row 0 reads 1, 4, 7.
	const Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
	EXPECT_EQ(m.GetRow(0), Vector3(1, 4, 7));
	EXPECT_EQ(m.GetRow(1), Vector3(2, 5, 8));
	EXPECT_EQ(m.GetRow(2), Vector3(3, 6, 9));
	EXPECT_EQ(m.GetAxisY(), Vector3(4, 5, 6));
	EXPECT_EQ(Matrix3(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9)), m);
	EXPECT_EQ(Matrix3(), Matrix3::Identity);
	// A single vector goes into row 0 and leaves the other rows zero, so this is neither a column
	// nor an identity with one row replaced.
	const Matrix3 row(Vector3(1, 2, 3));
	EXPECT_EQ(row.GetRow(0), Vector3(1, 2, 3));
	EXPECT_EQ(row.GetRow(1), Vector3(0, 0, 0));
	EXPECT_EQ(row.GetRow(2), Vector3(0, 0, 0));

	Matrix3 s;
	s.Set(Vector3(1, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 3));
	EXPECT_EQ(s, Matrix3::ScaleMatrix(Vector3(1, 2, 3)));
	s.SetAxisZ(Vector3(5, 5, 5));
	EXPECT_EQ(s.GetColumn(2), Vector3(5, 5, 5));
	s.SetRow(1, Vector3(7, 8, 9));
	EXPECT_EQ(s.GetRow(1), Vector3(7, 8, 9));

	// Narrowing keeps the three linear columns and drops the fourth, here the translation 10, 11,
	// 12.
	const Matrix3 m4(Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
	EXPECT_EQ(m4, m);

	float cm[9];
	m.ToColumnMajor(cm);
	for (int i = 0; i < 9; ++i)
		EXPECT_EQ(cm[i], float(i + 1));
}

TEST(MathMatrix3, ScaleAndTranslation2D) {
	EXPECT_EQ(Matrix3::ScaleMatrix(Vector2(2, 3)) * Vector2(1, 1), Vector2(2, 3));
	// For 2D work the third column carries the offset, and a Vector2 is treated as a point, so (1,
	// 1) moves to (6, 7).
	Matrix3 t = Matrix3::TranslationMatrix(Vector2(5, 6));
	EXPECT_EQ(t * Vector2(1, 1), Vector2(6, 7));
	EXPECT_EQ(t.GetTranslation(), Vector3(5, 6, 0));
	t.SetTranslation(Vector2(-1, -2));
	EXPECT_EQ(t * Vector2(0, 0), Vector2(-1, -2));
	// The second argument is the pivot: (2, 1) lies (1, 0) away from (1, 1), a quarter turn makes
	// that (0, 1), and adding the pivot back gives (1, 2).
	const Vector2 p = Matrix3::RotationMatrix2D(qn::HalfPi, Vector2(1, 1)) * Vector2(2, 1);
	EXPECT_NEAR(p.x, 1, 1e-6f);
	EXPECT_NEAR(p.y, 2, 1e-6f);
}

TEST(MathMatrix3, ScaleOfColumns) {
	// Scale is read as column lengths, so the sign of -2 is lost here; Matrix4::Decompose is the
	// call that recovers a mirror.
	EXPECT_EQ(Matrix3::ScaleMatrix(Vector3(-2, 3, 4)).GetScale(), Vector3(2, 3, 4));
	// A zero column has no direction to stretch, so SetScale must leave it at zero instead of
	// dividing by its length.
	Matrix3 m = Matrix3::ScaleMatrix(Vector3(0, 5, 5));
	m.SetScale(Vector3(1, 1, 1));
	EXPECT_EQ(m, Matrix3::ScaleMatrix(Vector3(0, 1, 1)));
	// SetScale replaces the old lengths rather than multiplying them: columns of length 2 become
	// 1, 3 and 1 while the x axis still points along y.
	Matrix3 r = kRotZ90 * Matrix3::ScaleMatrix(Vector3(2, 2, 2));
	r.SetScale(Vector3(1, 3, 1));
	EXPECT_TRUE(Near(r.GetScale(), Vector3(1, 3, 1)));
	EXPECT_TRUE(Near(r.GetAxisX(), Vector3(0, 1, 0)));
}

TEST(MathMatrix3, ProductsComposeRightToLeft) {
	qn_test::Random rnd;
	for (int n = 0; n < 50; ++n) {
		const Matrix3 a = rnd.Matrix<Matrix3>(), b = rnd.Matrix<Matrix3>();
		const Vector3 v = rnd.Vec3();
		EXPECT_TRUE(Near((a * b) * v, a * (b * v), 1e-3f));
		// Both spellings run the same product, so exact equality is expected; a transposing v * a
		// would fail for a general matrix.
		EXPECT_EQ(v * a, a * v);
		// The 3x3 part acts on x, y and z only, and w passes through unchanged.
		const Vector4 v4 = a * Vector4(v.x, v.y, v.z, 7);
		EXPECT_EQ(Vector3(v4), a * v);
		EXPECT_EQ(v4.w, 7);
	}
	// The operand order is reversed from the usual convention: the matrix of v times w is Cross(w,
	// v), so z applied to x gives -y and not +y.
	EXPECT_EQ(Matrix3::CrossProductMatrix(Vector3(0, 0, 1)) * Vector3(1, 0, 0), Vector3(0, -1, 0));
	const Vector3 v(1, 2, 3), w(-4, 5, 0.5f);
	EXPECT_EQ(Matrix3::CrossProductMatrix(v) * w, qn::Cross(w, v));
}

TEST(MathMatrix3, TransposedMayAliasItself) {
	Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
	Matrix3 t;
	t.Transposed(m);
	EXPECT_EQ(t.GetRow(0), Vector3(1, 2, 3));
	// Source and destination are the same object, so writing cells one by one without saving their
	// mirror cells first would lose half of the values.
	m.Transposed(m);
	EXPECT_EQ(m, t);
}

TEST(MathMatrix3, Inverse) {
	Matrix3 out;
	// Powers of two have exact float reciprocals, which is why this can demand exact equality.
	EXPECT_TRUE(Matrix3::ScaleMatrix(Vector3(2, 4, 8)).Inverse(out));
	EXPECT_EQ(out, Matrix3::ScaleMatrix(Vector3(0.5f, 0.25f, 0.125f)));

	// Two equal rows: singular; out holds the adjugate.
	const Matrix3 singular(1, 1, 3, 2, 2, 5, 4, 4, 9); // rows (1, 2, 4), (1, 2, 4), (3, 5, 9)
	// The prefilled 9s show that the output is overwritten even when the call fails; row 0 of the
	// adjugate comes to (-2, 2, 0). Callers must therefore test the result before using the
	// output.
	Matrix3 adj = Matrix3::ScaleMatrix(Vector3(9, 9, 9));
	EXPECT_FALSE(singular.Inverse(adj));
	EXPECT_EQ(adj.GetRow(0), Vector3(2 * 9 - 5 * 4, 5 * 4 - 9 * 2, 4 * 2 - 2 * 4));

	qn_test::Random rnd(7);
	for (int n = 0; n < 50; ++n) {
		Matrix3 m = rnd.Matrix<Matrix3>(), inv;
		ASSERT_TRUE(m.Inverse(inv));
		// A very short first column magnifies rounding in the inverse, so such draws are left out
		// of the comparison.
		if (std::fabs(m.GetScale().x) < 0.1f)
			continue;
		EXPECT_TRUE(Near(m * inv, Matrix3::Identity, 2e-3f));
		// In place.
		Matrix3 copy = m;
		// Exact equality with the separate-output result shows that no input cell is read after it
		// has been overwritten.
		ASSERT_TRUE(copy.Inverse(copy));
		EXPECT_EQ(copy, inv);
	}
}

TEST(MathMatrix3, LookAt) {
	// Each row gives a direction and the three axes expected from it. A zero direction yields the
	// identity; directions straight up or down are parallel to the y axis, so they need a sideways
	// axis chosen separately, here -x.
	const struct {
		Vector3 d, x, y, z;
	} cases[] = {
	    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
	    {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
	    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
	    {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
	    {{0, -2, 0}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
	    {{0, 0, -3}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
	};
	for (const auto &c : cases) {
		const Matrix3 m = Matrix3::LookAt(c.d);
		EXPECT_TRUE(Near(m.GetAxisX(), c.x)) << c.d.x << " " << c.d.y << " " << c.d.z;
		EXPECT_TRUE(Near(m.GetAxisY(), c.y)) << c.d.x << " " << c.d.y << " " << c.d.z;
		EXPECT_TRUE(Near(m.GetAxisZ(), c.z)) << c.d.x << " " << c.d.y << " " << c.d.z;
	}
	// Any direction gives an orthonormal, right-handed basis.
	qn_test::Random rnd(3);
	for (int n = 0; n < 50; ++n) {
		const Vector3 d = rnd.Vec3();
		const Matrix3 m = Matrix3::LookAt(d);
		EXPECT_TRUE(Near(m.GetAxisZ(), d.Normalized()));
		// Cross(X, Y) equal to +Z rules out a mirrored basis, which length and perpendicularity
		// checks alone would let through.
		EXPECT_TRUE(Near(qn::Cross(m.GetAxisX(), m.GetAxisY()), m.GetAxisZ()));
		EXPECT_NEAR(m.GetAxisX().Len(), 1, 1e-5f);
	}
}

TEST(MathMatrix3, LookAtWithUp) {
	// The up vector has length 2 yet the result is the identity, so up is normalized first.
	EXPECT_EQ(Matrix3::LookAt(Vector3(0, 0, 1), Vector3(0, 2, 0)), Matrix3::Identity);
	const Matrix3 m = Matrix3::LookAt(Vector3(0, 0, 1), Vector3(0, 1, 1));
	EXPECT_TRUE(Near(m.GetAxisY(), Vector3(0, kS, kS)));
	// Y is the normalized up as given, not made perpendicular to Z. X is Cross(Y, Z), and the 45
	// degrees between them leave it with length sin 45, about 0.707.
	EXPECT_TRUE(Near(m.GetAxisX(), Vector3(kS, 0, 0))); // not made unit length
	EXPECT_EQ(Matrix3::LookAt(Vector3(0, 0, 0), Vector3(0, 1, 0)), Matrix3::Identity);
}

TEST(MathMatrix3, OrthonormalizeAndOrthogonalized) {
	const Matrix3 m(Vector3(2, 0, 0), Vector3(0, 0, 0), Vector3(0, 3, 4));
	const Matrix3 n = m.Orthonormalize();
	// The zero column must survive as zero and not turn into NaN, while (0, 3, 4) is divided by
	// its length 5.
	EXPECT_EQ(n.GetAxisX(), Vector3(1, 0, 0));
	EXPECT_EQ(n.GetAxisY(), Vector3(0, 0, 0));
	EXPECT_TRUE(Near(n.GetAxisZ(), Vector3(0, 0.6f, 0.8f)));

	// A drifted basis: X kept in direction, Y pulled into the XY plane and made perpendicular.
	const Matrix3 drifted(Vector3(2, 0.01f, 0), Vector3(0.3f, 3, 0.02f), Vector3(0, 0, 1));
	// The given Z only serves as input here: the result's Z has to equal the cross product of the
	// corrected X and Y.
	const Matrix3 o = drifted.Orthogonalized();
	EXPECT_TRUE(Near(o.GetAxisX(), Vector3(2, 0.01f, 0).Normalized()));
	EXPECT_NEAR(qn::Dot(o.GetAxisX(), o.GetAxisY()), 0, 1e-6f);
	EXPECT_TRUE(Near(qn::Cross(o.GetAxisX(), o.GetAxisY()), o.GetAxisZ()));
	EXPECT_NEAR(o.GetAxisY().Len(), 1, 1e-6f);
}

// Batch transforms must equal the single products bit for bit, for every count around the
// block size, and also in place.
const size_t kCounts[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 39, 1000};

// Returns n + 1 elements, one more than asked. The spare keeps data() pointing at real storage
// when n is 0, and lets CheckBatch ask for zero elements and still take element 0 as a guard
// value.
template <typename V>
std::vector<V> RandomVectors(size_t n, qn_test::Random &rnd) {
	std::vector<V> v(n + 1);
	for (auto &e : v) {
		// The choice has to be made at compile time, since the branches assign different vector
		// types and only the one matching V may be instantiated.
		if constexpr (std::is_same_v<V, Vector2>)
			e = Vector2(rnd.Float(-100, 100), rnd.Float(-100, 100));
		else if constexpr (std::is_same_v<V, Vector3>)
			e = rnd.Vec3(-100, 100);
		else
			e = rnd.Vec4(-100, 100);
	}
	return v;
}

// In and Out are named by the caller and may differ, as when Vector3 points become Vector4; the
// two callables are deduced. The return type must stay void because ASSERT_EQ leaves the function
// with a plain return.
template <typename In, typename Out, typename Batch, typename Single>
void CheckBatch(Batch batch, Single single, const char *what) {
	qn_test::Random rnd(99);
	// The output also starts 1 to 7 elements into its array, so that the wide paths meet every
	// alignment of their stores.
	for (size_t count : kCounts) {
		for (size_t shift = 0; shift < 8; ++shift) {
			const std::vector<In> in = RandomVectors<In>(count, rnd);
			std::vector<Out> buffer(shift + count + 1);
			// The buffer holds shift + count + 1 elements, so out[count] is its last one. With
			// shift 3 and count 8 that is 12 elements, with results in 3 to 10 and the guard in
			// 11.
			Out *const out = buffer.data() + shift;
			const Out sentinel = out[count] = RandomVectors<Out>(0, rnd)[0];
			batch(out, in.data(), count);
			for (size_t i = 0; i < count; ++i) {
				const Out expected = single(in[i]);
				// Bytes are compared instead of values, so even a zero of the wrong sign or a
				// last-bit rounding difference between the wide and single paths fails.
				ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(Out)), 0)
				    << what << " count " << count << " shift " << shift << " at " << i;
			}
			// A wide store that ran over the end of the results would change the guard element.
			EXPECT_EQ(std::memcmp(&out[count], &sentinel, sizeof(Out)), 0) << what << ": wrote past count " << count;
			// Running in place needs input and output elements of one type. A wide path that
			// stored a block before loading all the input it needs would show up here.
			if constexpr (std::is_same_v<In, Out>) {
				std::vector<In> inplace = in;
				batch(inplace.data(), inplace.data(), count);
				// The length stops at count, because the spare input element and the guard hold
				// unrelated values.
				EXPECT_EQ(std::memcmp(inplace.data(), out, count * sizeof(Out)), 0) << what << " in place";
			}
		}
	}
}

TEST(MathMatrix3, BatchTransformsMatchSingleProducts) {
	qn_test::Random rnd(5);
	const Matrix3 m = rnd.Matrix<Matrix3>();
	CheckBatch<Vector2, Vector2>([&](Vector2 *o, const Vector2 *i, size_t n) { m.TransformArray(o, i, n); },
	                             [&](const Vector2 &v) { return m * v; }, "Matrix3 Vector2");
	CheckBatch<Vector3, Vector3>([&](Vector3 *o, const Vector3 *i, size_t n) { m.TransformArray(o, i, n); },
	                             [&](const Vector3 &v) { return m * v; }, "Matrix3 Vector3");
	CheckBatch<Vector4, Vector4>([&](Vector4 *o, const Vector4 *i, size_t n) { m.TransformArray(o, i, n); },
	                             [&](const Vector4 &v) { return m * v; }, "Matrix3 Vector4");
}

// Matrix4 single products put the matrix first and Matrix44 ones put the vector first, so each
// lambda has to follow its own class's form to serve as the reference.
TEST(MathMatrix4, BatchTransformsMatchSingleProducts) {
	qn_test::Random rnd(6);
	const Matrix4 m = rnd.Matrix<Matrix4>();
	const Matrix44 p = rnd.Matrix<Matrix44>();
	CheckBatch<Vector3, Vector3>([&](Vector3 *o, const Vector3 *i, size_t n) { m.TransformVector3Array(o, i, n); },
	                             [&](const Vector3 &v) { return m * v; }, "TransformVector3Array");
	// Rotate is the reference here, not m * v, which would add the translation.
	CheckBatch<Vector3, Vector3>([&](Vector3 *o, const Vector3 *i, size_t n) { m.RotateVector3Array(o, i, n); },
	                             [&](const Vector3 &v) { return m.Rotate(v); },
	                             "RotateVector3Array");
	CheckBatch<Vector3, Vector4>([&](Vector4 *o, const Vector3 *i, size_t n) { m.TransformToVector4Array(o, i, n); },
	                             [&](const Vector3 &v) { return m * Vector4(v); }, "TransformToVector4Array");
	CheckBatch<Vector4, Vector4>([&](Vector4 *o, const Vector4 *i, size_t n) { p.TransformArray(o, i, n); },
	                             [&](const Vector4 &v) { return v * p; }, "Matrix44 Vector4");
	CheckBatch<Vector3, Vector4>([&](Vector4 *o, const Vector3 *i, size_t n) { p.TransformArray(o, i, n); },
	                             [&](const Vector3 &v) { return Vector4(v) * p; }, "Matrix44 Vector3");
}

TEST(MathMatrix4, ConstructionAndAccessors) {
	// Four columns of three: the last triple is the translation, and m is indexed row first, so
	// m[0][3] is 10.
	const Matrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
	EXPECT_EQ(m.m[0][0], 1);
	EXPECT_EQ(m.m[0][3], 10);
	EXPECT_EQ(m.m[1][1], 5);
	EXPECT_EQ(m.m[2][3], 12);
	EXPECT_EQ(m.GetColumn(1), Vector3(4, 5, 6));
	EXPECT_EQ(m.GetTranslation(), Vector3(10, 11, 12));
	EXPECT_EQ(Matrix4(), Matrix4::Identity);
	EXPECT_EQ(Matrix4::TranslationMatrix(Vector3(1, 2, 3)) * Vector3(1, 1, 1), Vector3(2, 3, 4));
	EXPECT_EQ(Matrix4::ScaleMatrix(2.0f) * Vector3(1, 2, 3), Vector3(2, 4, 6));
	EXPECT_EQ(Matrix4::ScaleMatrix(Vector3(1, 2, 3)).GetScale(), Vector3(1, 2, 3));
	// Scale acts first, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), then (0, 2,
	// 0), then (1, 4, 3).
	const Matrix4 t = Matrix4::TransformationMatrix(Vector3(1, 2, 3), kRotZ90, Vector3(2, 3, 4));
	EXPECT_TRUE(Near(t * Vector3(1, 0, 0), Vector3(1, 4, 3)));
	EXPECT_TRUE(Near(t * Vector3(0, 1, 0), Vector3(-2, 2, 3)));

	float cm[16];
	// Twelve stored cells expand to sixteen floats, with the implied bottom row 0, 0, 0, 1 filled
	// in and the translation at indices 12 to 14.
	Matrix4::TranslationMatrix(Vector3(5, 6, 7)).ToColumnMajor(cm);
	const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
	EXPECT_EQ(std::memcmp(cm, expected, sizeof cm), 0);
}

TEST(MathMatrix4, ProductsAndVector4) {
	qn_test::Random rnd(8);
	for (int n = 0; n < 50; ++n) {
		const Matrix4 a = rnd.Matrix<Matrix4>(), b = rnd.Matrix<Matrix4>();
		const Vector3 p = rnd.Vec3();
		EXPECT_TRUE(Near((a * b) * p, a * (b * p), 1e-3f));
		EXPECT_EQ(p * a, a * p);
	}
	const Matrix4 t = Matrix4::TranslationMatrix(Vector3(10, 20, 30));
	// Translation is weighted by w: 0 leaves a direction unmoved, while 2 adds the offset twice,
	// giving 1 + 2 * 10 = 21.
	EXPECT_EQ(t * Vector4(1, 2, 3, 0), Vector4(1, 2, 3, 0));
	EXPECT_EQ(t * Vector4(1, 2, 3, 2), Vector4(21, 42, 63, 2));
	Vector4 v(1, 2, 3, 1);
	EXPECT_EQ(v * t, Vector4(11, 22, 33, 1));
	v *= t;
	EXPECT_EQ(v, Vector4(11, 22, 33, 1));
}

TEST(MathMatrix4, Inverse) {
	Matrix4 m = Matrix4::ScaleMatrix(2.0f);
	// The inverse has to undo the move before the scale, so its translation is -(2, 4, 6) / 2.
	m.SetTranslation(Vector3(2, 4, 6));
	Matrix4 out;
	ASSERT_TRUE(m.Inverse(out));
	Matrix4 expected = Matrix4::ScaleMatrix(0.5f);
	expected.SetTranslation(Vector3(-1, -2, -3));
	EXPECT_EQ(out, expected);

	// A zero row: singular, out left as it was.
	Matrix4 zero_row(1, 0, 2, 3, 0, 4, 5, 0, 6, 7, 8, 9);
	// On failure this class leaves the output alone, unlike Matrix3, which writes the adjugate,
	// and Matrix44, which writes the identity. Code moved from one class to another cannot rely on
	// the same leftovers.
	const Matrix4 before = Matrix4::TranslationMatrix(Vector3(9, 9, 9));
	Matrix4 untouched = before;
	EXPECT_FALSE(zero_row.Inverse(untouched));
	EXPECT_EQ(untouched, before);

	qn_test::Random rnd(11);
	int checked = 0;
	for (int n = 0; n < 100; ++n) {
		const Matrix4 a = rnd.Matrix<Matrix4>();
		Matrix4 inv;
		ASSERT_TRUE(a.Inverse(inv));
		const Matrix3 a3(a);
		Matrix3 inv3;
		a3.Inverse(inv3);
		// A long first column in the inverse means rounding errors are multiplied by a similar
		// factor, beyond what the tolerance allows.
		if (std::fabs(inv3.GetScale().x) > 5) // badly conditioned: skip
			continue;
		++checked;
		EXPECT_TRUE(Near(inv * a, Matrix4::Identity, 1e-3f));
		EXPECT_TRUE(Near(a * inv, Matrix4::Identity, 1e-3f));
	}
	// Guards against the skip above quietly emptying the test.
	EXPECT_GT(checked, 50);
}

TEST(MathMatrix4, InverseOrthogonal) {
	Matrix4 m = Matrix4::TransformationMatrix(Vector3(1, 0, 0), kRotZ90, Vector3(2, 2, 2));
	const Matrix4 inv = m.InverseOrthogonal();
	// (1, 0, 0) is where m sends the origin, so the inverse must bring it back to zero.
	EXPECT_TRUE(Near(inv * Vector3(1, 0, 0), Vector3(0, 0, 0)));
	EXPECT_TRUE(Near(inv * m, Matrix4::Identity));
	// The columns are perpendicular but of unequal length, so a transpose alone is not an inverse:
	// each axis must also be divided by its squared length, 0.25, 4 and 16 here.
	const Matrix4 unequal = Matrix4::TransformationMatrix(Vector3(3, -2, 5), Matrix3::LookAt(Vector3(1, 2, 3)),
	                                                      Vector3(0.5f, 2, 4));
	EXPECT_TRUE(Near(unequal.InverseOrthogonal() * unequal, Matrix4::Identity));
}

// A transform with a negative determinant is split into a proper rotation and a scale whose x
// alone is negative. For (2, -3, 4) that means scale (-2, 3, 4) and a half turn about z, since -1
// * -2 = 2 and -1 * 3 = -3. Two negative factors are no mirror, so (-2, -3, 4) yields positive
// scales and the same half turn.
TEST(MathMatrix4, DecomposeMovesTheMirrorToX) {
	const struct {
		Matrix4 m;
		Vector3 scale;
		Matrix3 rotation;
	} cases[] = {
	    {Matrix4::ScaleMatrix(Vector3(-2, 3, 4)), {-2, 3, 4}, Matrix3::Identity},
	    {Matrix4::ScaleMatrix(Vector3(2, -3, 4)), {-2, 3, 4}, Matrix3::ScaleMatrix(Vector3(-1, -1, 1))},
	    {Matrix4::ScaleMatrix(Vector3(2, 3, -4)), {-2, 3, 4}, Matrix3::ScaleMatrix(Vector3(-1, 1, -1))},
	    {Matrix4::ScaleMatrix(Vector3(-2, -3, 4)), {2, 3, 4}, Matrix3::ScaleMatrix(Vector3(-1, -1, 1))},
	    {Matrix4::ScaleMatrix(Vector3(2, 0, 4)), {2, 0, 4}, Matrix3::Identity},
	    {Matrix4(kRotZ90 * Matrix3::ScaleMatrix(Vector3(-1, 2, 3))), {-1, 2, 3}, kRotZ90},
	};
	for (const auto &c : cases) {
		// The 9s make sure the zero position is really written.
		Vector3 p(9, 9, 9), s;
		Matrix3 r;
		c.m.Decompose(&p, &s, &r);
		EXPECT_EQ(p, Vector3(0, 0, 0));
		EXPECT_TRUE(Near(s, c.scale));
		EXPECT_TRUE(Near(r, c.rotation));
		EXPECT_TRUE(Near(c.m.GetRotationMatrix(), c.rotation));
		// Recomposing gives the transform back.
		EXPECT_TRUE(Near(Matrix4::TransformationMatrix(p, r, s), c.m));
	}
	// A zero column gives scale 0 and the unit axis in the rotation.
	Matrix4 flat = Matrix4::Identity;
	flat.SetColumn(1, Vector3(0, 0, 0));
	Matrix3 r;
	Vector3 s;
	// A null pointer is accepted for a part the caller does not want.
	flat.Decompose(nullptr, &s, &r);
	EXPECT_EQ(s.y, 0);
	EXPECT_EQ(r.GetAxisY(), Vector3(0, 1, 0));
}

TEST(MathMatrix4, LookAtKeepsPositionAndScale) {
	Matrix4 m = Matrix4::TransformationMatrix(Vector3(1, 2, 3), kRotZ90, Vector3(2, 3, 4));
	// The argument is a target point, so the direction is (0, 0, 7). The old quarter turn is
	// replaced, not combined with the new one.
	const Matrix4 l = m.LookAt(Vector3(1, 2, 10));
	EXPECT_EQ(l.GetTranslation(), Vector3(1, 2, 3));
	EXPECT_TRUE(Near(l.GetScale(), Vector3(2, 3, 4)));
	EXPECT_TRUE(Near(l.GetAxisZ(), Vector3(0, 0, 4)));
	// A target equal to the position leaves no direction, and the rotation falls back to the
	// identity with position and scale kept.
	EXPECT_TRUE(Near(m.LookAt(Vector3(1, 2, 3)), Matrix4::TransformationMatrix(Vector3(1, 2, 3), Matrix3::Identity,
	                                                                           Vector3(2, 3, 4))));
	const Matrix4 u = m.LookAt(Vector3(5, 2, 3), Vector3(0, 1, 0));
	EXPECT_TRUE(Near(u.GetAxisZ(), Vector3(4, 0, 0)));
	EXPECT_TRUE(Near(u.GetAxisY(), Vector3(0, 3, 0)));
	// Here the second argument is a direction, not a target: (0, 0, -1) times the z scale of 2
	// gives (0, 0, -2).
	const Matrix4 f = Matrix4::FromLookAt(Vector3(1, 1, 1), Vector3(0, 0, -1), Vector3(1, 1, 2));
	EXPECT_TRUE(Near(f.GetAxisZ(), Vector3(0, 0, -2)));
	EXPECT_EQ(f.GetTranslation(), Vector3(1, 1, 1));
	const Matrix4 fu = Matrix4::FromLookAt(Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 1));
	EXPECT_TRUE(Near(fu.GetAxisX(), Vector3(0, 0, -1)));
	const Matrix4 o = Matrix4(Matrix3(Vector3(2, 0.01f, 0), Vector3(0.3f, 3, 0), Vector3(0, 0, 1)));
	EXPECT_TRUE(Near(Matrix3(o.Orthogonalized()), Matrix3(o).Orthogonalized()));
	Matrix4 sc = m;
	sc.SetScale(Vector3(1, 1, 1));
	EXPECT_TRUE(Near(sc.GetScale(), Vector3(1, 1, 1)));
}

TEST(MathMatrix44, ProductsAndRows) {
	qn_test::Random rnd(12);
	const Matrix44 a = rnd.Matrix<Matrix44>();
	const Matrix4 b = rnd.Matrix<Matrix4>();
	EXPECT_EQ(a * b, a * Matrix44(b));
	// The affine matrix has the bottom row 0, 0, 0, 1, so the product's last row is exactly that
	// of a.
	const Matrix44 ba = b * a;
	EXPECT_EQ(ba.GetRow(3), a.GetRow(3));
	const Vector4 v = rnd.Vec4();
	// Applying b and then a matches the combined a * b, even with the vector written on the left.
	// This needs Vector4(Vector3) to set w to 1, or b's translation would not count in full on the
	// right side.
	EXPECT_TRUE(Near((Vector4(b * Vector3(v)) * a), Vector4(Vector3(v)) * (a * b), 1e-2f));
	Matrix44 r;
	r.SetRow(2, Vector4(1, 2, 3, 4));
	EXPECT_EQ(r.GetRow(2), Vector4(1, 2, 3, 4));
	float cm[16];
	Matrix44(b).ToColumnMajor(cm);
	float cm4[16];
	b.ToColumnMajor(cm4);
	EXPECT_EQ(std::memcmp(cm, cm4, sizeof cm), 0);
}

TEST(MathMatrix44, Inverse) {
	Matrix44 equal_rows;
	equal_rows.SetRow(0, Vector4(1, 2, 3, 4));
	equal_rows.SetRow(1, Vector4(1, 2, 3, 4));
	Matrix44 out;
	// The 7s and the initial true flag are set so that a failed call has to overwrite both, with
	// the identity and false.
	out.SetRow(0, Vector4(7, 7, 7, 7));
	bool invertible = true;
	EXPECT_FALSE(equal_rows.Inverse(out, &invertible));
	EXPECT_FALSE(invertible);
	EXPECT_EQ(out, Matrix44::Identity);
	EXPECT_EQ(equal_rows.Inverse(), Matrix44::Identity);

	qn_test::Random rnd(13);
	for (int n = 0; n < 50; ++n) {
		// Small linear cells keep the matrix near twice the identity once the diagonal is raised,
		// while the translation still fills the last column.
		const Matrix44 a = rnd.Matrix<Matrix44>(-1, 1) * Matrix44(Matrix4::ScaleMatrix(0.1f)) *
		                   Matrix44(Matrix4::TranslationMatrix(rnd.Vec3()));
		Matrix44 m = a;
		for (int i = 0; i < 4; ++i)
			m.m[i][i] += 2; // diagonally dominant: well conditioned
		ASSERT_TRUE(m.Inverse(out, &invertible));
		EXPECT_TRUE(invertible);
		EXPECT_TRUE(Near(out * m, Matrix44::Identity, 1e-4f));
		EXPECT_EQ(m.Inverse(), out);
	}
	// On an affine input the general 4x4 inverse and the 3x4 one must agree, including the bottom
	// row.
	const Matrix4 affine = Matrix4::TransformationMatrix(Vector3(1, 2, 3), kRotZ90, Vector3(2, 3, 4));
	Matrix4 inv4;
	ASSERT_TRUE(affine.Inverse(inv4));
	EXPECT_TRUE(Near(Matrix44(affine).Inverse(), Matrix44(inv4)));
}

// Input and output are single objects, not arrays, so a count of 1 may neither read nor write
// beyond one element, and the result must match the plain product bit for bit.
TEST(MathMatrix44, TransformArrayOfOnePointMatchesTheProduct) {
	const Matrix44 m = qn_test::Random(21).Matrix<Matrix44>();
	const Vector3 p(1.5f, -2.25f, 3.125f);
	Vector4 out;
	m.TransformArray(&out, &p, 1);
	const Vector4 expected = Vector4(p) * m;
	EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

} // namespace
