/*
 * Builds projection matrices, turns view volumes into six outward-facing planes and classifies
 * boxes, spheres and point sets against them. Planes come either from a Frustum, whose view-space
 * points and normals are moved by its world matrix, or from the rows of a matrix. The two routes
 * order top and bottom differently, which the visibility tests don't notice because they treat the
 * planes alike. Plane building and corner computation share the same half angles, so both describe
 * one volume. No state is kept between calls.
 */
#include "foundation/frustum.h"

#include <cmath>

namespace qn {

namespace {

Matrix44 Zero44() {
	Matrix44 m;
	for (auto &row : m.m)
		for (float &c : row)
			c = 0.0f;
	return m;
}

} // namespace

Matrix44 ComputePerspectiveProjectionMatrix(float n, float f, float k, const Vector2 &a) {
	Matrix44 m = Zero44();
	m.m[0][0] = k / a.x;
	m.m[1][1] = k / a.y;
	// Depth is scaled so that the later division by w gives 0 at n and 1 at f. With n = 1 and f =
	// 101 the terms are 1.01 and -1.01: z = 101 gives 101 / 101 = 1.
	m.m[2][2] = f / (f - n);
	m.m[2][3] = -(m.m[2][2] * n);
	// Copies view z into w, so the division by w shrinks distant points.
	m.m[3][2] = 1.0f;
	return m;
}

Matrix44 ComputeOrthographicProjectionMatrix(float n, float f, float size, const Vector2 &a) {
	Matrix44 m = Zero44();
	m.m[0][0] = (2.0f / size) / a.x;
	m.m[1][1] = (2.0f / size) / a.y;
	m.m[2][2] = 1.0f / (f - n);
	m.m[2][3] = -(m.m[2][2] * n);
	m.m[3][3] = 1.0f;
	return m;
}

Matrix44 Compute2DProjectionMatrix(float n, float f, float width, float height, bool y_up) {
	Matrix44 m = Zero44();
	m.m[0][0] = 2.0f / width;
	m.m[0][3] = -1.0f;
	m.m[1][1] = y_up ? 2.0f / height : -(2.0f / height);
	m.m[1][3] = y_up ? -1.0f : 1.0f;
	m.m[2][2] = 1.0f / (f - n);
	m.m[2][3] = -(m.m[2][2] * n);
	m.m[3][3] = 1.0f;
	return m;
}

void ExtractZRangeFromProjectionMatrix(const Matrix44 &m, float &znear, float &zfar) {
	// Both projection forms store -(m22 * n) in this cell, so the quotient gives n back.
	znear = -(m.m[2][3] / m.m[2][2]);
	// Solves m22 = f / (f - n) for f: with n = 1 and m22 = 1.01, 1.01 / 0.01 = 101.
	zfar = (znear * m.m[2][2]) / (m.m[2][2] - 1.0f);
}

// This is zoom / aspect.y for a perspective matrix, so it equals the zoom only when aspect.y is 1.
float ExtractZoomFactorFromProjectionMatrix(const Matrix44 &m) { return m.m[1][1]; }

float FovToZoomFactor(float fov) {
	constexpr float kMin = 0.0017453294f; // 0.1 degrees
	constexpr float kMax = 3.1398473f;    // 179.9 degrees
	// Keeps the tangent below away from zero and from its pole at 90 degrees. A NaN fails both
	// comparisons and ends up as kMax.
	const float clamped = fov < kMin ? kMin : (fov < kMax ? fov : kMax);
	return 1.0f / Tan(clamped * 0.5f);
}

float ZoomFactorToFov(float zoom) { return ATan(1.0f / zoom) * 2.0f; }

Vector4 MakePlane(const Vector3 &p, const Vector3 &n) { return {n.x, n.y, n.z, -Dot(n, p)}; }

Vector4 MakePlane(const Vector3 &point, const Vector3 &normal, const Matrix4 &world) {
	return MakePlane(world * point, world.Rotate(normal));
}

Vector4 MakePlane(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2) {
	return MakePlane(p0, Cross(p1 - p0, p2 - p0));
}

Vector4 MakePlane(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Matrix4 &world) {
	return MakePlane(p0, Cross(p1 - p0, p2 - p0), world);
}

Frustum MakePerspectiveFrustum(float znear, float zfar, float fov, const Vector2 &aspect, const Matrix4 &world) {
	return Frustum{Frustum::Perspective, fov, aspect, znear, zfar, world};
}

Frustum MakeOrthographicFrustum(float znear, float zfar, float size, const Vector2 &aspect, const Matrix4 &world) {
	return Frustum{Frustum::Orthographic, size, aspect, znear, zfar, world};
}

FrustumPlanes::FrustumPlanes(const Frustum &frustum) : FrustumPlanes(BuildFrustumPlanes(frustum)) {}
FrustumPlanes::FrustumPlanes(const Matrix44 &view_projection) : FrustumPlanes(BuildFrustumPlanes(view_projection)) {}

namespace {

struct HalfAngles {
	float ch, sh, cv, sv;
};

// The aspect multiplies the tangent, not the angle: a 90 degree field with aspect.x = 2 has a
// horizontal half angle of atan(2), about 63.4 degrees, not 90.
HalfAngles PerspectiveHalfAngles(const Frustum &f) {
	const float t = Tan(f.fov_or_size * 0.5f);
	const float h = ATan(f.aspect.x * t);
	const float v = ATan(f.aspect.y * t);
	return {Cos(h), Sin(h), Cos(v), Sin(v)};
}

} // namespace

FrustumPlanes BuildFrustumPlanes(const Frustum &f) {
	FrustumPlanes out;
	Vector3 points[6];
	Vector3 normals[6];
	if (f.kind == Frustum::Perspective) {
		const HalfAngles a = PerspectiveHalfAngles(f);
		// Each side normal is perpendicular to its edge ray: the top ray (0, sv, cv) dotted with
		// (0, cv, -sv) is zero.
		normals[0] = {0, a.cv, -a.sv};
		normals[1] = {0, -a.cv, -a.sv};
		normals[2] = {-a.ch, 0, -a.sh};
		normals[3] = {a.ch, 0, -a.sh};
	} else if (f.kind == Frustum::Orthographic) {
		const float hw = f.aspect.x * f.fov_or_size * 0.5f;
		const float hh = f.aspect.y * f.fov_or_size * 0.5f;
		points[0] = {0, hh, 0};
		normals[0] = {0, 1, 0};
		points[1] = {0, -hh, 0};
		normals[1] = {0, -1, 0};
		points[2] = {-hw, 0, 0};
		normals[2] = {-1, 0, 0};
		points[3] = {hw, 0, 0};
		normals[3] = {1, 0, 0};
	} else {
		return out;
	}
	points[4] = {0, 0, f.znear};
	normals[4] = {0, 0, -1};
	points[5] = {0, 0, f.zfar};
	normals[5] = {0, 0, 1};
	for (int i = 0; i < 6; ++i)
		out.planes[i] = MakePlane(points[i], normals[i], f.world);
	return out;
}

FrustumPlanes BuildFrustumPlanes(const Matrix44 &m) {
	const Vector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
	// Clipping keeps -w <= x <= w, and likewise for y and z, so each row sum or difference is
	// positive inside.
	const Vector4 p[6] = {r3 + r1, r3 - r1, r3 + r0, r3 - r0, r3 + r2, r3 - r2};
	FrustumPlanes out;
	for (int i = 0; i < 6; ++i) {
		const float len = Sqrt(p[i].x * p[i].x + p[i].y * p[i].y + p[i].z * p[i].z);
		// Negation turns the inward normals outward; dividing all four components by the normal's
		// length makes plane distances true lengths.
		out.planes[i] = -(p[i] / len);
	}
	return out;
}

// The caller provides room for eight points, which are written for every kind.
void GetFrustumPoints(const Frustum &f, Vector3 *out) {
	float xn, yn, xf, yf;
	if (f.kind == Frustum::Perspective) {
		const HalfAngles a = PerspectiveHalfAngles(f);
		xn = (f.znear / a.ch) * a.sh;
		yn = (f.znear / a.cv) * a.sv;
		xf = (f.zfar / a.ch) * a.sh;
		yf = (f.zfar / a.cv) * a.sv;
	} else if (f.kind == Frustum::Orthographic) {
		xn = xf = f.aspect.x * f.fov_or_size * 0.5f;
		yn = yf = f.aspect.y * f.fov_or_size * 0.5f;
	} else {
		for (int i = 0; i < 8; ++i)
			out[i] = {0, 0, 0};
		return;
	}
	const Vector3 local[8] = {{-xn, yn, f.znear}, {xn, yn, f.znear}, {xn, -yn, f.znear}, {-xn, -yn, f.znear},
	                          {-xf, yf, f.zfar},  {xf, yf, f.zfar},  {xf, -yf, f.zfar},  {-xf, -yf, f.zfar}};
	for (int i = 0; i < 8; ++i)
		out[i] = f.world * local[i];
}

Visibility TestVisibility(const FrustumPlanes &planes, const MinMax &box) {
	// Twice the center and twice the half extent: no multiplication by one half needed.
	const Vector3 s = box.max + box.min;
	const Vector3 e = box.max - box.min;
	Visibility result = Visibility::Inside;
	for (const Vector4 &p : planes.planes) {
		// Both sides are doubled, matching s and e. For the plane x = 5 and a box from 4 to 8, dot
		// = 12, r = 4 and limit = 10: 8 is not beyond it but 16 is, so the box is clipped.
		const float dot = p.x * s.x + p.y * s.y + p.z * s.z;
		const float r = std::fabs(p.x) * e.x + std::fabs(p.y) * e.y + std::fabs(p.z) * e.z;
		const float limit = -2.0f * p.w;
		if (dot - r > limit)
			return Visibility::Outside;
		// The loop goes on, since a later plane may still exclude the box.
		if (dot + r > limit)
			result = Visibility::Clipped;
	}
	return result;
}

// The radius is compared with raw plane distances, so the normals must have unit length; a scaling
// world matrix in a Frustum breaks that.
Visibility TestVisibility(const FrustumPlanes &planes, const Vector3 &center, float radius) {
	Visibility result = Visibility::Inside;
	for (const Vector4 &p : planes.planes) {
		const float dist = DistanceToPlane(p, center);
		if (dist > radius)
			return Visibility::Outside;
		if (dist > -radius)
			result = Visibility::Clipped;
	}
	return result;
}

Visibility TestVisibility(const FrustumPlanes &planes, size_t count, const Vector3 *points, float threshold) {
	Visibility result = Visibility::Inside;
	for (const Vector4 &p : planes.planes) {
		size_t outside = 0;
		for (size_t i = 0; i < count; ++i)
			if (DistanceToPlane(p, points[i]) > threshold)
				++outside;
		// All points must be beyond the same plane; a set spread outside several planes is
		// reported as Clipped.
		if (outside == count)
			return Visibility::Outside;
		if (outside > 0)
			result = Visibility::Clipped;
	}
	return result;
}

} // namespace qn
