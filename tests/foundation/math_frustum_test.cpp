/*
 * Checks projection matrices, the six planes of a view volume and the visibility answers drawn
 * from them. Planes are built along two routes, from a frustum record and from a projection
 * matrix, and the random test compares both on the same world points. Throughout, a positive plane
 * distance means outside, so a point is inside when no distance exceeds the threshold. The two
 * routes place the near plane at different depths, and the cases take that into account.
 */
#include "foundation/frustum.h"

#include "math_test_util.h"

#include <gtest/gtest.h>

namespace {

using qn::Frustum;
using qn::FrustumPlanes;
using qn::Matrix4;
using qn::Matrix44;
using qn::MinMax;
using qn::Vector2;
using qn::Vector3;
using qn::Vector4;
using qn::Visibility;
using qn_test::Near;

// Clip-space point after the division by w.
Vector3 Project(const Matrix44 &m, const Vector3 &p) {
	// The vector goes on the left here, although matrices are chained as projection times inverse
	// camera further down. The caller must avoid points whose w is 0, which for perspective means
	// depth 0.
	const Vector4 c = Vector4(p) * m;
	return Vector3(c.x / c.w, c.y / c.w, c.z / c.w);
}

TEST(MathProjection, PerspectiveMapsNearToZeroAndFarToOne) {
	// Zoom 1 with equal aspect is a 90 degree view: at depth 1 the right edge lies at x = 1, which
	// has to map to 1.
	const Matrix44 m = qn::ComputePerspectiveProjectionMatrix(1, 100, 1, Vector2(1, 1));
	EXPECT_TRUE(Near(Project(m, {0, 0, 1}), Vector3(0, 0, 0)));
	EXPECT_TRUE(Near(Project(m, {0, 0, 100}), Vector3(0, 0, 1)));
	EXPECT_TRUE(Near(Project(m, {1, 0, 1}), Vector3(1, 0, 0)));
	const Matrix44 wide = qn::ComputePerspectiveProjectionMatrix(1, 100, 2, Vector2(2, 1));
	// Zoom 2 over aspect 2 over depth 2 gives x = 0.5, and y = 2 / 2 = 1. Depth is taken from the
	// axis point because it must not depend on x or y.
	EXPECT_TRUE(Near(Project(wide, {1, 1, 2}), Vector3(0.5f, 1, Project(wide, {0, 0, 2}).z)));
	EXPECT_EQ(qn::ExtractZoomFactorFromProjectionMatrix(wide), 2);
}

TEST(MathProjection, OrthographicAnd2D) {
	// Size 4 is the full height, so the half height is 2 and aspect 2 makes the half width 4.
	// Depth 2 to 12 maps to 0 to 1.
	const Matrix44 o = qn::ComputeOrthographicProjectionMatrix(2, 12, 4, Vector2(2, 1));
	EXPECT_TRUE(Near(Project(o, {4, 2, 2}), Vector3(1, 1, 0)));
	EXPECT_TRUE(Near(Project(o, {-4, -2, 12}), Vector3(-1, -1, 1)));
	// The last argument picks the y direction: with false the origin is the top left corner, with
	// true the bottom left.
	const Matrix44 down = qn::Compute2DProjectionMatrix(0, 1, 640, 480, false);
	EXPECT_TRUE(Near(Project(down, {640, 480, 0}), Vector3(1, -1, 0)));
	EXPECT_TRUE(Near(Project(down, {0, 0, 0}), Vector3(-1, 1, 0)));
	const Matrix44 up = qn::Compute2DProjectionMatrix(0, 1, 640, 480, true);
	EXPECT_TRUE(Near(Project(up, {0, 0, 1}), Vector3(-1, -1, 1)));
	EXPECT_TRUE(Near(Project(up, {640, 480, 0}), Vector3(1, 1, 0)));
}

TEST(MathProjection, ZRangeAndZoom) {
	float n, f;
	qn::ExtractZRangeFromProjectionMatrix(qn::ComputePerspectiveProjectionMatrix(0.5f, 200, 1, {1, 1}), n, f);
	EXPECT_NEAR(n, 0.5f, 1e-5f);
	// Far gets a looser tolerance: the depth scale f / (f - n) is about 1.0025 here, so a tiny
	// rounding error in it moves f noticeably.
	EXPECT_NEAR(f, 200, 0.05f);
	qn::ExtractZRangeFromProjectionMatrix(qn::ComputeOrthographicProjectionMatrix(0.5f, 200, 1, {1, 1}), n, f);
	EXPECT_NEAR(n, 0.5f, 1e-5f);

	// Zoom is 1 / tan(fov / 2), so a quarter turn gives 1.
	EXPECT_FLOAT_EQ(qn::FovToZoomFactor(qn::HalfPi), 1);
	// A field of view of 0 would divide by zero; it is raised to 0.0017453294, which gives about
	// 1145.9. Values near or past pi are lowered in the same way, so 4 acts as 3.1398473.
	EXPECT_FLOAT_EQ(qn::FovToZoomFactor(0), 1.0f / std::tan(0.0017453294f * 0.5f));
	EXPECT_NEAR(qn::FovToZoomFactor(0), 1145.9f, 0.1f);
	EXPECT_FLOAT_EQ(qn::FovToZoomFactor(4), qn::FovToZoomFactor(3.1398473f));
	EXPECT_FLOAT_EQ(qn::ZoomFactorToFov(1), qn::HalfPi);
	EXPECT_NEAR(qn::ZoomFactorToFov(qn::FovToZoomFactor(1.2f)), 1.2f, 1e-6f);
}

TEST(MathFrustum, Planes) {
	// Point first, then normal. The normal is stored as given, with w = -(5 * 2) = -10.
	EXPECT_EQ(qn::MakePlane({0, 0, 5}, {0, 0, 2}), Vector4(0, 0, 2, -10));
	// With a normal of length 2 the result is 6 * 2 - 10 = 2, although the point is 1 away. True
	// distances need unit normals.
	EXPECT_FLOAT_EQ(qn::DistanceToPlane(Vector4(0, 0, 2, -10), {1, 1, 6}), 2);
	const Matrix4 w = Matrix4::TransformationMatrix({1, 0, 0}, qn::Matrix3::LookAt({1, 0, 0}), {2, 2, 2});
	const Vector4 p = qn::MakePlane({0, 0, 1}, {0, 0, 1}, w);
	EXPECT_TRUE(Near(Vector3(p), w.Rotate({0, 0, 1})));
	EXPECT_NEAR(qn::DistanceToPlane(p, w * Vector3(0, 0, 1)), 0, 1e-5f);
	// The normal follows the winding of the three points: x cross y is +z. Swapping two points
	// would flip inside and outside.
	const Vector4 t = qn::MakePlane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
	EXPECT_EQ(t, Vector4(0, 0, 1, 0));
	const Vector4 tw = qn::MakePlane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, Matrix4::TranslationMatrix({0, 0, 3}));
	// Moving the plane up by 3 leaves the normal alone and sets w to -3, so points at z = 3 give
	// 0.
	EXPECT_EQ(tw, Vector4(0, 0, 1, -3));
}

// Looks along +z from the origin. At depth z it spans -z to z in x and y, so side checks reduce to
// comparing a coordinate with the depth.
const Frustum kPerspective = qn::MakePerspectiveFrustum(1, 100, qn::HalfPi, {1, 1}, Matrix4::Identity);

TEST(MathFrustum, RecordAndPlanes) {
	EXPECT_EQ(kPerspective.kind, Frustum::Perspective);
	EXPECT_EQ(kPerspective.fov_or_size, qn::HalfPi);
	EXPECT_EQ(kPerspective.znear, 1);
	EXPECT_EQ(kPerspective.zfar, 100);
	const FrustumPlanes planes = qn::BuildFrustumPlanes(kPerspective);
	const float s = 0.70710677f;
	// Index 0 is the top and index 1 the bottom here, since y > z makes the first distance
	// positive. Planes taken from a projection matrix have these two the other way round, so code
	// should not rely on an index across both routes.
	const Vector4 expected[6] = {{0, s, -s, 0}, {0, -s, -s, 0}, {-s, 0, -s, 0}, {s, 0, -s, 0}, {0, 0, -1, 1}, {0, 0, 1, -100}};
	for (int i = 0; i < 6; ++i)
		EXPECT_TRUE(Near(planes.planes[i], expected[i])) << i;
	// An unknown kind gives zeroed planes, the same as a default-constructed set.
	const FrustumPlanes none = qn::BuildFrustumPlanes(Frustum{5, 1, {1, 1}, 1, 2, Matrix4()});
	for (const Vector4 &p : none.planes)
		EXPECT_EQ(p, Vector4(0, 0, 0, 0));
	EXPECT_EQ(FrustumPlanes().planes[3], Vector4(0, 0, 0, 0));
}

TEST(MathFrustum, SpheresPointsAndBoxes) {
	const FrustumPlanes planes(kPerspective);
	// A sphere is Outside when one distance exceeds its radius, and Inside only when it clears
	// each plane by more than the radius. At z = 0.5 the near distance is 0.5, so radius 0.1 is
	// out and 0.6 is cut.
	const struct {
		Vector3 center;
		float radius;
		Visibility expected;
	} spheres[] = {
	    {{0, 0, 50}, 0, Visibility::Inside},
	    {{0, 0, 0.5f}, 0.1f, Visibility::Outside}, // 0.5 in front of the near plane
	    {{0, 0, 0.5f}, 0.6f, Visibility::Clipped},
	    {{0, 0, 50}, 1000, Visibility::Clipped}, // never Inside
	    {{0, 0, 1.05f}, 0.1f, Visibility::Clipped},
	    {{0, 0, 1.2f}, 0.1f, Visibility::Inside},
	    {{200, 0, 50}, 1, Visibility::Outside},
	};
	for (const auto &c : spheres)
		EXPECT_EQ(qn::TestVisibility(planes, c.center, c.radius), c.expected) << c.center.z << " " << c.radius;

	// Boxes may be flat: the last row has no width in x or y and still gets a proper answer. The
	// third row straddles the side plane x = z.
	const struct {
		MinMax box;
		Visibility expected;
	} boxes[] = {
	    {{{-1, -1, 10}, {1, 1, 12}}, Visibility::Inside},
	    {{{-1, -1, -5}, {1, 1, -3}}, Visibility::Outside},
	    {{{40, -1, 50}, {60, 1, 52}}, Visibility::Clipped},
	    {{{-1, -1, 99}, {1, 1, 101}}, Visibility::Clipped},
	    {{{-1, -1, 101}, {1, 1, 102}}, Visibility::Outside},
	    {{{0, 0, 0.5f}, {0, 0, 0.9f}}, Visibility::Outside}, // a point-like box before the near plane
	};
	for (const auto &c : boxes)
		EXPECT_EQ(qn::TestVisibility(planes, c.box), c.expected) << c.box.min.x << " " << c.box.min.z;
}

TEST(MathFrustum, PointSets) {
	const FrustumPlanes planes(kPerspective);
	// A count of 0 allows a null array and reads as not visible.
	EXPECT_EQ(qn::TestVisibility(planes, 0, nullptr, 0), Visibility::Outside);
	const Vector3 inside[2] = {{0, 0, 50}, {1, 1, 10}};
	EXPECT_EQ(qn::TestVisibility(planes, 2, inside, 0), Visibility::Inside);
	const Vector3 mixed[2] = {{0, 0, 50}, {0, 0, 200}};
	EXPECT_EQ(qn::TestVisibility(planes, 2, mixed, 0), Visibility::Clipped);
	const Vector3 behind[2] = {{0, 0, -1}, {5, 0, -50}};
	EXPECT_EQ(qn::TestVisibility(planes, 2, behind, 0), Visibility::Outside);
	// A threshold moves the planes outward.
	const Vector3 near_miss[1] = {{0, 0, 0.9f}};
	EXPECT_EQ(qn::TestVisibility(planes, 1, near_miss, 0), Visibility::Outside);
	// The point is 0.1 in front of the near plane, so a threshold of 0.2 takes it in.
	EXPECT_EQ(qn::TestVisibility(planes, 1, near_miss, 0.2f), Visibility::Inside);
	// A point exactly at the threshold distance of every plane is not beyond it.
	FrustumPlanes cube;
	const Vector3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
	for (int i = 0; i < 6; ++i)
		cube.planes[i] = qn::MakePlane(normals[i], normals[i]); // the cube [-1, 1]^3
	const Vector3 origin[1] = {{0, 0, 0}};
	// Each plane distance is -1 at the center. A negative threshold shrinks the volume, and the
	// comparison is strict, so -1 still passes while -1.0001 does not.
	EXPECT_EQ(qn::TestVisibility(cube, 1, origin, -1), Visibility::Inside);
	EXPECT_EQ(qn::TestVisibility(cube, 1, origin, -1.0001f), Visibility::Outside);
}

TEST(MathFrustum, PlanesFromViewProjection) {
	const Matrix44 proj = qn::ComputePerspectiveProjectionMatrix(1, 100, 1, {1, 1});
	const FrustumPlanes planes(proj);
	// The near plane is the clip plane z = -w, at n f / (2 f - n) = 0.5025.
	const struct {
		Vector3 point;
		bool inside_near;
	} cases[] = {{{0, 0, 0.6f}, true}, {{0, 0, 0.4f}, false}, {{0, 0, 0.51f}, true}, {{0, 0, 0.5f}, false}};
	// These points lie on the axis, away from the sides and the far plane, so the near plane alone
	// decides the answer.
	for (const auto &c : cases) {
		EXPECT_EQ(qn::DistanceToPlane(planes.planes[4], c.point) <= 0, c.inside_near) << c.point.z;
		const Vector3 pts[1] = {c.point};
		EXPECT_EQ(qn::TestVisibility(planes, 1, pts, 0), c.inside_near ? Visibility::Inside : Visibility::Outside);
	}
	// Unit normals; order bottom, top, left, right, near, far.
	for (const Vector4 &p : planes.planes)
		EXPECT_NEAR(Vector3(p).Len(), 1, 1e-6f);
	// Each of these points lies beyond the named side, which ties that side to its index.
	EXPECT_GT(qn::DistanceToPlane(planes.planes[0], {0, -50, 10}), 0);
	EXPECT_GT(qn::DistanceToPlane(planes.planes[1], {0, 50, 10}), 0);
	EXPECT_GT(qn::DistanceToPlane(planes.planes[2], {-50, 0, 10}), 0);
	EXPECT_GT(qn::DistanceToPlane(planes.planes[3], {50, 0, 10}), 0);
	EXPECT_GT(qn::DistanceToPlane(planes.planes[5], {0, 0, 101}), 0);

	// With a view matrix: the same answers as the frustum record of the camera.
	const Matrix4 camera = Matrix4::TransformationMatrix({10, 0, -5}, qn::Matrix3::LookAt({1, 0, 1}), {1, 1, 1});
	// The inverse camera takes world points into camera space before projection, so the extracted
	// planes are in world space. InverseOrthogonal suits this camera because its scale is 1.
	const FrustumPlanes world_planes(proj * camera.InverseOrthogonal());
	const FrustumPlanes record(qn::MakePerspectiveFrustum(1, 100, qn::HalfPi, {1, 1}, camera));
	qn_test::Random rnd(17);
	for (int n = 0; n < 200; ++n) {
		const Vector3 p = camera * rnd.Vec3(-60, 60);
		// Back in camera space the side planes are |x| = z and |y| = z, which makes closeness to
		// them a plain comparison.
		const Vector3 local = camera.InverseOrthogonal() * p;
		if (local.z < 1.01f || std::fabs(local.z - 100) < 0.5f || std::fabs(std::fabs(local.x) - local.z) < 0.1f ||
		    std::fabs(std::fabs(local.y) - local.z) < 0.1f)
			continue; // too close to a plane, or between the two near planes
		EXPECT_EQ(qn::TestVisibility(world_planes, p, 0), qn::TestVisibility(record, p, 0));
	}
}

TEST(MathFrustum, Corners) {
	Vector3 pts[8];
	qn::GetFrustumPoints(qn::MakeOrthographicFrustum(0, 10, 2, {1, 1}, Matrix4::Identity), pts);
	// Corners run top left, top right, bottom right, bottom left on the near face, then repeat on
	// the far one.
	const Vector3 ortho[8] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {-1, 1, 10}, {1, 1, 10}, {1, -1, 10}, {-1, -1, 10}};
	for (int i = 0; i < 8; ++i)
		EXPECT_TRUE(Near(pts[i], ortho[i])) << i;

	const Frustum moved = qn::MakePerspectiveFrustum(1, 100, qn::HalfPi, {2, 1}, Matrix4::TranslationMatrix({0, 5, 0}));
	qn::GetFrustumPoints(moved, pts);
	// Aspect 2 gives a half width of 2 and a half height of 1 at depth 1; the shift of 5 lifts the
	// top to 6. At depth 100 the bottom is -100 + 5 = -95.
	EXPECT_TRUE(Near(pts[0], Vector3(-2, 6, 1)));
	EXPECT_TRUE(Near(pts[6], Vector3(200, -95, 100), 1e-3f));
	// Every corner lies on three planes of its frustum.
	const FrustumPlanes planes(moved);
	for (const Vector3 &p : pts)
		EXPECT_NE(qn::TestVisibility(planes, p, 1e-3f), Visibility::Outside);

	Frustum bad = moved;
	bad.kind = 7;
	// pts still holds the previous corners, so zeros here prove that an unknown kind overwrites
	// the array.
	qn::GetFrustumPoints(bad, pts);
	for (const Vector3 &p : pts)
		EXPECT_EQ(p, Vector3(0, 0, 0));
}

} // namespace
