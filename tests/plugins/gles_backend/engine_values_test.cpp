// The values of the engine's built-in uniforms, against results worked out by hand.

#include "plugins/gles_backend/engine_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qn {
namespace {

// Builds small inputs whose answers are easy to derive, passes them to the engine-value functions
// and compares each result component by component. Rows is the base builder: the translation and
// quarter-turn helpers go through it, while Diagonal fills the 4 x 4 projections. The tests share
// no state, so they can run in any order.
constexpr float kPi = 3.14159265358979f;

// Takes three rows of four, the fourth value of each row being the translation: h is v[7], so it
// lands in m[1][3], the y offset.
Matrix4 Rows(float a, float b, float c, float d, float e, float f, float g, float h, float i, float j, float k,
	float l) {
	Matrix4 m;
	const float v[12] = {a, b, c, d, e, f, g, h, i, j, k, l};
	for (int r = 0; r < 3; ++r)
		for (int col = 0; col < 4; ++col)
			m.m[r][col] = v[r * 4 + col];
	return m;
}

Matrix4 Translation(float x, float y, float z) { return Rows(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z); }

// A quarter turn about Z (X goes to Y), scaled by s, moved to t.
Matrix4 QuarterTurnZ(float s, const Vector3 &t) { return Rows(0, -s, 0, t.x, s, 0, 0, t.y, 0, 0, s, t.z); }

// Writes the diagonal alone; the other cells keep what Matrix44's default constructor gives, and
// the expected results need zeros there.
Matrix44 Diagonal(float x, float y, float z, float w) {
	Matrix44 m;
	m.m[0][0] = x;
	m.m[1][1] = y;
	m.m[2][2] = z;
	m.m[3][3] = w;
	return m;
}

void ExpectNear(const Vector3 &v, float x, float y, float z) {
	EXPECT_NEAR(v.x, x, 1e-5f);
	EXPECT_NEAR(v.y, y, 1e-5f);
	EXPECT_NEAR(v.z, z, 1e-5f);
}

// Both arrays must hold at least `count` floats.
void ExpectMatrix(const float *got, const float *want, int count) {
	for (int i = 0; i < count; ++i)
		EXPECT_NEAR(got[i], want[i], 1e-5f) << "float " << i;
}

TEST(EngineValues, MatricesReachGlColumnByColumn) {
	float out[16];
	ToGlMatrix(Rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), out);
	// The three stored rows gain a fourth of 0, 0, 0, 1, and the translation 4, 8, 12 ends up in
	// floats 12 to 14.
	const float affine[16] = {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1};
	ExpectMatrix(out, affine, 16);

	// The last row is 13 to 16, so filling in 0, 0, 0, 1 as for an affine matrix would fail here.
	Matrix44 full;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			full.m[r][c] = float(r * 4 + c + 1);
	ToGlMatrix(full, out);
	const float transposed[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
	ExpectMatrix(out, transposed, 16);

	ToGlMatrix(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9), out);
	Matrix3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
	// Read from the matrix's own cells, so the check does not depend on the order in which the
	// constructor takes its nine values.
	const float columns[9] = {m3.m[0][0], m3.m[1][0], m3.m[2][0], m3.m[0][1], m3.m[1][1], m3.m[2][1], m3.m[0][2],
		m3.m[1][2], m3.m[2][2]};
	ExpectMatrix(out, columns, 9);
}

TEST(EngineValues, SystemValues) {
	const Vector4 size = InverseSizeValue(4, 2);
	EXPECT_FLOAT_EQ(size.x, 0.25f);
	EXPECT_FLOAT_EQ(size.y, 0.5f);
	// Width over height: 4 / 2.
	EXPECT_FLOAT_EQ(size.z, 2.f);
	EXPECT_FLOAT_EQ(size.w, 1.f);

	struct Fog {
		bool enabled;
		float fog_near, fog_far, k;
	};
	// k is 1 / (far - near), here 1 / (11 - 1) = 0.1, or -1 for no fog. The last case has far
	// above near (-1 against -5) and still gives -1, because far is not positive.
	const Fog fogs[] = {{false, 1, 11, -1}, {true, 1, 11, 0.1f}, {true, 1, 0, -1}, {true, -5, -1, -1}};
	for (const Fog &f : fogs) {
		const Vector3 v = FogStateValue(f.enabled, f.fog_near, f.fog_far);
		EXPECT_FLOAT_EQ(v.x, f.fog_near);
		EXPECT_FLOAT_EQ(v.y, f.fog_far);
		EXPECT_FLOAT_EQ(v.z, f.k) << f.enabled << " " << f.fog_far;
	}

	// The lowest byte goes to red and the highest to alpha.
	const Color id = PickingIdValue(0x04030201);
	EXPECT_FLOAT_EQ(id.r, 1 / 255.f);
	EXPECT_FLOAT_EQ(id.g, 2 / 255.f);
	EXPECT_FLOAT_EQ(id.b, 3 / 255.f);
	EXPECT_FLOAT_EQ(id.a, 4 / 255.f);
}

TEST(EngineValues, NormalMatricesDropScale) {
	const Matrix3 normal = NormalMatrixOf(QuarterTurnZ(3, {7, 8, 9}));
	ExpectNear(normal.GetColumn(0), 0, 1, 0);
	ExpectNear(normal.GetColumn(1), -1, 0, 0);
	ExpectNear(normal.GetColumn(2), 0, 0, 1);

	// World to view: the inverse turn, whatever the camera's scale.
	const Matrix3 r = WorldToViewRotation(QuarterTurnZ(2, {1, 2, 3}));
	ExpectNear(r * Vector3{0, 1, 0}, 1, 0, 0);
	ExpectNear(r * Vector3{1, 0, 0}, 0, -1, 0);
	ExpectNear(r * Vector3{0, 0, 1}, 0, 0, 1);
}

TEST(EngineValues, InverseViewProjectionAtOriginIgnoresTheViewPosition) {
	// Keeping the position would leave non-zero values in the fourth column; without it only the
	// reciprocals 1/2 and 1/4 remain.
	const Matrix44 inverse = InverseViewProjectionAtOrigin(Diagonal(2, 4, 1, 1), Translation(5, 5, 5));
	const Matrix44 want = Diagonal(0.5f, 0.25f, 1, 1);
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_NEAR(inverse.m[r][c], want.m[r][c], 1e-6f) << r << "," << c;
}

TEST(EngineValues, LightFadesOverTheLastTenthOfItsReach) {
	struct Case {
		float range, clip, distance, fade;
	};
	// With reach 10 the fade runs from 9 to 10, so 9.5 gives (10 - 9.5) / 1 = 0.5; beyond the
	// reach it stays at 0 instead of going negative.
	const Case cases[] = {
		{0, 0, 1000, 1},  // no range: never fades
		{-1, 0, 1000, 1},
		{10, 0, 5, 1},
		{10, 0, 9, 1},
		{10, 0, 9.5f, 0.5f},
		{10, 0, 10, 0},
		{10, 0, 25, 0},
		{8, 2, 9.5f, 0.5f}, // the clip distance adds to the reach
	};
	const Matrix4 view = Translation(1, 2, 3);
	for (const Case &c : cases) {
		const Matrix4 light = Translation(1, 2, 3 + c.distance);
		EXPECT_NEAR(LightFadeFactor(light, view, c.range, c.clip), c.fade, 1e-5f)
			<< "range " << c.range << " distance " << c.distance;
	}
}

TEST(EngineValues, LightInViewSpace) {
	const Vector4 state = LightStateValue(5, kPi / 3, kPi / 6, 0.25f);
	EXPECT_FLOAT_EQ(state.x, 5);
	// The cosine of the first angle, cos(60°); z is the cosine of both angles added, cos(60° +
	// 30°) = 0.
	EXPECT_NEAR(state.y, 0.5f, 1e-6f);
	EXPECT_NEAR(state.z, 0.f, 1e-6f);
	EXPECT_FLOAT_EQ(state.w, 0.25f);

	// The camera turned a quarter about Z and moved to (1, 0, 0).
	const Matrix4 view = QuarterTurnZ(1, {1, 0, 0});
	// The light at (1, 1, 0), pointing along world Y.
	const Matrix4 light = Rows(1, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0);
	// The light is (0, 1, 0) away from the camera, and the turned camera's X axis is world Y,
	// which gives (1, 0, 0).
	ExpectNear(LightViewPosition(light, view), 1, 0, 0);
	ExpectNear(LightViewDirection(light, view), 1, 0, 0);
	// The direction stays a unit vector when the camera is scaled.
	ExpectNear(LightViewDirection(light, QuarterTurnZ(4, {1, 0, 0})), 1, 0, 0);

	const Matrix4 to_light = ViewToLightMatrix(Translation(0, 0, 10), Translation(0, 0, 2));
	// The view's origin seen from the light: 2 - 10 = -8.
	ExpectNear(to_light.GetColumn(3), 0, 0, -8);
	ExpectNear(to_light.GetColumn(0), 1, 0, 0);
}

TEST(EngineValues, ShadowSliceMatrixIsProjectionAfterBothViews) {
	const Matrix44 m = ShadowSliceMatrix(Diagonal(2, 2, 1, 1), Translation(1, 0, 0), Translation(0, 1, 0));
	// The two offsets add up to (1, 1, 0), and the projection, applied last, doubles them to 2;
	// applied first it would leave them at 1.
	const float want[4][4] = {{2, 0, 0, 2}, {0, 2, 0, 2}, {0, 0, 1, 0}, {0, 0, 0, 1}};
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_FLOAT_EQ(m.m[r][c], want[r][c]) << r << "," << c;
}

} // namespace
} // namespace qn
