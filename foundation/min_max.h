#pragma once

#include "foundation/matrix4.h"

namespace qn {

struct OBB;

// Axis-aligned box. Valid when min <= max in every component (not checked here).
struct MinMax {
	Vector3 min;
	Vector3 max;

	constexpr MinMax() = default;
	constexpr MinMax(const Vector3 &min_, const Vector3 &max_) : min(min_), max(max_) {}

	// The smallest axis-aligned box around the oriented one.
	static MinMax FromOBB(const OBB &obb);

	// Corners 0-3 on the min.z face, 4-7 on the max.z face, each face in the order
	// (min.x, min.y), (max.x, min.y), (max.x, max.y), (min.x, max.y).
	void GetCorners(Vector3 *out) const;
	void GetBoundingSphere(Vector3 &center, float &radius) const;

	constexpr bool operator==(const MinMax &o) const { return min == o.min && max == o.max; }
	constexpr bool operator!=(const MinMax &o) const { return !(*this == o); }
};

// Oriented box: it covers position + rotation x (u scale / 2) for u in [-1, 1]^3.
struct OBB {
	Vector3 position;
	Vector3 scale{1, 1, 1}; // full size along the box's own axes
	Matrix3 rotation;       // after Transform it may hold scale and shear too

	constexpr OBB() = default;
	constexpr OBB(const Vector3 &position_, const Vector3 &scale_, const Matrix3 &rotation_ = Matrix3::Identity)
	    : position(position_), scale(scale_), rotation(rotation_) {}

	static OBB FromMinMax(const MinMax &box);

	// In place: the position goes through M (translation applied), the rotation is premultiplied
	// by M's 3x3 part, the scale is kept.
	void Transform(const Matrix4 &m);
	OBB Transformed(const Matrix4 &m) const;
};

// The axis-aligned box around the transformed box.
MinMax operator*(const MinMax &box, const Matrix4 &m);

// First point of the box along the ray and the normal of the face it enters through; an origin
// inside the box is its own entry point with a zero normal. The normal is written only when
// asked for.
bool RayMinMaxEntry(const MinMax &box, const Vector3 &origin, const Vector3 &direction, Vector3 &point,
                    Vector3 *normal = nullptr);
// The same for the segment from start to end; an end inside the box (start outside) is
// returned without a normal.
bool SegmentMinMaxEntry(const MinMax &box, const Vector3 &start, const Vector3 &end, Vector3 &point,
                        Vector3 *normal = nullptr);
// Slab test for the ray parameters t >= 0.
bool RayMinMaxTest(const MinMax &box, const Vector3 &origin, const Vector3 &direction);
bool RayMinMaxTest(const MinMax &box, const Vector3 &origin, const Vector3 &direction, float &t_enter,
                   float &t_exit);

} // namespace qn
