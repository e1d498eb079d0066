#pragma once

#include "foundation/matrix44.h"
#include "foundation/min_max.h"

#include <cstdint>

namespace qn {

// View space: x to the right, y up, looking along +z. Clip space is M x (x, y, z, 1); after
// the division by w, x and y run from -1 to 1 and depth from 0 (near) to 1 (far).

Matrix44 ComputePerspectiveProjectionMatrix(float znear, float zfar, float zoom, const Vector2 &aspect);
Matrix44 ComputeOrthographicProjectionMatrix(float znear, float zfar, float size, const Vector2 &aspect);
// Pixel coordinates to clip space: with y_up the pixel (0, 0) is the bottom-left corner, else
// the top-left one with y growing downward.
Matrix44 Compute2DProjectionMatrix(float znear, float zfar, float width, float height, bool y_up);
// Exact for the perspective form; for the orthographic form only znear comes back right.
void ExtractZRangeFromProjectionMatrix(const Matrix44 &m, float &znear, float &zfar);
float ExtractZoomFactorFromProjectionMatrix(const Matrix44 &m);
// The field of view is clamped to [0.1, 179.9] degrees.
float FovToZoomFactor(float fov);
float ZoomFactorToFov(float zoom);

// A plane is (a, b, c, d): normal (a, b, c), not necessarily of unit length, and offset d.
// Points with a positive distance are in front of it.
inline float DistanceToPlane(const Vector4 &plane, const Vector3 &p) {
	return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}
Vector4 MakePlane(const Vector3 &point, const Vector3 &normal);
// The point and the normal are taken through world first (the normal by the 3x3 part, not
// normalised).
Vector4 MakePlane(const Vector3 &point, const Vector3 &normal, const Matrix4 &world);
// Normal Cross(p1 - p0, p2 - p0), not normalised, through p0.
Vector4 MakePlane(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2);
Vector4 MakePlane(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, const Matrix4 &world);

// The view volume of a camera or light.
struct Frustum {
	enum : int32_t { Perspective = 0, Orthographic = 1 };

	int32_t kind = Perspective;
	float fov_or_size = 0.0f; // perspective: field of view in radians; orthographic: size
	Vector2 aspect{1.0f, 1.0f}; // multipliers of the half extent in x and y
	float znear = 0.0f;
	float zfar = 0.0f;
	Matrix4 world; // view space to world space
};

Frustum MakePerspectiveFrustum(float znear, float zfar, float fov, const Vector2 &aspect, const Matrix4 &world);
Frustum MakeOrthographicFrustum(float znear, float zfar, float size, const Vector2 &aspect, const Matrix4 &world);

// Six planes whose normals point out of the volume: a point is inside when every distance is
// zero or negative.
struct FrustumPlanes {
	Vector4 planes[6];

	FrustumPlanes() = default;
	explicit FrustumPlanes(const Frustum &frustum);
	explicit FrustumPlanes(const Matrix44 &view_projection);
};

// Order top, bottom, left, right, near, far. A kind other than perspective or orthographic
// gives six zero planes.
FrustumPlanes BuildFrustumPlanes(const Frustum &frustum);
// Order bottom, top, left, right, near, far. The near plane is the clip plane z = -w, which
// with depth 0 at znear lies nearer the eye than znear: culling against it is conservative.
FrustumPlanes BuildFrustumPlanes(const Matrix44 &view_projection);

// Near corners then far corners, each top-left, top-right, bottom-right, bottom-left, in world
// space.
void GetFrustumPoints(const Frustum &frustum, Vector3 *out);

enum class Visibility : int32_t { Outside = 0, Inside = 1, Clipped = 2 };

Visibility TestVisibility(const FrustumPlanes &planes, const MinMax &box);
Visibility TestVisibility(const FrustumPlanes &planes, const Vector3 &center, float radius);
// A point counts as outside a plane when its distance exceeds threshold. No points: Outside.
Visibility TestVisibility(const FrustumPlanes &planes, size_t count, const Vector3 *points, float threshold);

} // namespace qn
