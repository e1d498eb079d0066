/*
 * Converts between axis-aligned and oriented boxes, bounds them after a transform, and intersects
 * rays and segments with axis-aligned ones. The two entry queries classify points by outcode,
 * settle the easy cases from the bits alone, and leave the rest to a shared search over the
 * candidate faces. The slab test works without outcodes: it narrows an interval of ray parameters
 * axis by axis and yields distances instead of a point and normal.
 */
#include "foundation/min_max.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace qn {

MinMax MinMax::FromOBB(const OBB &o) {
	const Vector3 h = o.scale * 0.5f;
	// Four corners are enough: the other four are their negatives and give the same absolute
	// values. For h = (1, 1, 0) turned 45 degrees about z, the first corner reaches y = 1.414 and
	// the second x = -1.414, so e is (1.414, 1.414, 0).
	const Vector3 offsets[4] = {{h.x, h.y, h.z}, {-h.x, h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, -h.z}};
	Vector3 e;
	for (const Vector3 &offset : offsets) {
		const Vector3 r = o.rotation * offset;
		e = {std::max(e.x, std::fabs(r.x)), std::max(e.y, std::fabs(r.y)), std::max(e.z, std::fabs(r.z))};
	}
	return {o.position - e, o.position + e};
}

void MinMax::GetCorners(Vector3 *out) const {
	out[0] = {min.x, min.y, min.z};
	out[1] = {max.x, min.y, min.z};
	out[2] = {max.x, max.y, min.z};
	out[3] = {min.x, max.y, min.z};
	out[4] = {min.x, min.y, max.z};
	out[5] = {max.x, min.y, max.z};
	out[6] = {max.x, max.y, max.z};
	out[7] = {min.x, max.y, max.z};
}

void MinMax::GetBoundingSphere(Vector3 &center, float &radius) const {
	center = (min + max) * 0.5f;
	// Half the diagonal, so the sphere passes through the corners: a box of size (2, 4, 4) has
	// diagonal 6 and radius 3.
	radius = Sqrt((max - min).Len2()) * 0.5f;
}

OBB OBB::FromMinMax(const MinMax &box) { return OBB((box.min + box.max) * 0.5f, box.max - box.min); }

void OBB::Transform(const Matrix4 &m) {
	position = m * position;
	rotation = Matrix3(m) * rotation;
}

OBB OBB::Transformed(const Matrix4 &m) const {
	OBB r = *this;
	r.Transform(m);
	return r;
}

MinMax operator*(const MinMax &b, const Matrix4 &m) {
	const Vector3 t = m.GetTranslation();
	float lo_out[3] = {t.x, t.y, t.z};
	float hi_out[3] = {t.x, t.y, t.z};
	const float bmin[3] = {b.min.x, b.min.y, b.min.z};
	const float bmax[3] = {b.max.x, b.max.y, b.max.z};
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j) {
			// The cell's sign decides which end of the box gives the smaller product. A cell of -2
			// over the range [1, 3] gives -2 and -6: -6 goes to the lower bound and -2 to the
			// upper. This finds the extremes without transforming eight corners.
			const float lo = m.m[i][j] * bmin[j];
			const float hi = m.m[i][j] * bmax[j];
			lo_out[i] += lo < hi ? lo : hi;
			hi_out[i] += lo < hi ? hi : lo;
		}
	return {{lo_out[0], lo_out[1], lo_out[2]}, {hi_out[0], hi_out[1], hi_out[2]}};
}

namespace {

// One bit for each side of the box, so a common bit in two codes means both lie beyond the same
// face.
enum : int {
	kAboveX = 0x01,
	kBelowX = 0x02,
	kAboveY = 0x04,
	kBelowY = 0x08,
	kBelowZ = 0x10,
	kAboveZ = 0x20,
};

// The comparisons are strict: a point on a face counts as inside, and code 0 means inside or on
// the surface.
int Outcode(const MinMax &box, const Vector3 &p) {
	int c = 0;
	if (p.x > box.max.x)
		c |= kAboveX;
	else if (p.x < box.min.x)
		c |= kBelowX;
	if (p.y > box.max.y)
		c |= kAboveY;
	else if (p.y < box.min.y)
		c |= kBelowY;
	if (p.z > box.max.z)
		c |= kAboveZ;
	else if (p.z < box.min.z)
		c |= kBelowZ;
	return c;
}

float Get(const Vector3 &v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

Vector3 Make(int axis, float a, float b, float c) {
	// a is the component on `axis`; b and c follow it cyclically.
	return axis == 0 ? Vector3(a, b, c) : (axis == 1 ? Vector3(c, a, b) : Vector3(b, c, a));
}

// Tries the entry faces selected by the outcode of p0, in the order x, y, z, along the line
// p0 + t d. Writes point (and the normal when asked) for every face tried.
bool EnterThroughFaces(const MinMax &box, int code, const Vector3 &p0, const Vector3 &d, Vector3 &point,
                       Vector3 *normal) {
	const int above[3] = {kAboveX, kAboveY, kAboveZ};
	const int below[3] = {kBelowX, kBelowY, kBelowZ};
	for (int axis = 0; axis < 3; ++axis) {
		if (!(code & (above[axis] | below[axis])))
			continue;
		const bool is_above = (code & above[axis]) != 0;
		const float face = is_above ? Get(box.max, axis) : Get(box.min, axis);
		if (normal)
			*normal = Make(axis, is_above ? 1.0f : -1.0f, 0.0f, 0.0f);
		const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
		// The line meets the face plane at t = dist / along; u and v are the other two coordinates
		// there.
		const float dist = face - Get(p0, axis);
		const float along = Get(d, axis);
		const float u = Get(d, a1) * dist / along + Get(p0, a1);
		const float v = Get(d, a2) * dist / along + Get(p0, a2);
		point = Make(axis, face, u, v);
		// Bounds are inclusive, so a line through an edge can fit two faces; the earlier axis then
		// supplies the normal.
		if (Get(box.min, a1) <= u && u <= Get(box.max, a1) && Get(box.min, a2) <= v && v <= Get(box.max, a2))
			return true;
	}
	return false;
}

} // namespace

bool RayMinMaxEntry(const MinMax &box, const Vector3 &o, const Vector3 &d, Vector3 &point, Vector3 *normal) {
	const int c = Outcode(box, o);
	if (c == 0) {
		point = o;
		if (normal)
			*normal = {0, 0, 0};
		return true;
	}
	// A zero component counts as heading down. An origin above the box on such an axis gets past
	// this test, but the division by zero then gives infinite or NaN coordinates, which fail the
	// face's range check.
	const int away = (d.x > 0 ? kAboveX : kBelowX) | (d.y > 0 ? kAboveY : kBelowY) | (d.z > 0 ? kAboveZ : kBelowZ);
	if (c & away)
		return false;
	return EnterThroughFaces(box, c, o, d, point, normal);
}

bool SegmentMinMaxEntry(const MinMax &box, const Vector3 &p0, const Vector3 &p1, Vector3 &point, Vector3 *normal) {
	const int c0 = Outcode(box, p0);
	if (c0 == 0) {
		point = p0;
		if (normal)
			*normal = {0, 0, 0};
		return true;
	}
	const int c1 = Outcode(box, p1);
	if (c1 == 0) {
		point = p1;
		return true;
	}
	// Past this test, the end is not beyond any face that will be tried, so each plane is met
	// within the segment and t needs no check against 1.
	if (c0 & c1)
		return false;
	return EnterThroughFaces(box, c0, p0, p1 - p0, point, normal);
}

// Parameters are in units of d, which need not be normalized. For x in [0, 1], an origin at -2 and
// d.x = 2, the slab spans t = 1 to 1.5. When the result is false, the outputs hold only the
// partial interval.
bool RayMinMaxTest(const MinMax &box, const Vector3 &o, const Vector3 &d, float &t_enter, float &t_exit) {
	t_enter = 0.0f;
	t_exit = FLT_MAX;
	for (int axis = 0; axis < 3; ++axis) {
		const float di = Get(d, axis), oi = Get(o, axis);
		const float lo = Get(box.min, axis), hi = Get(box.max, axis);
		// Nearly parallel to this slab: the division is avoided, and the origin alone decides
		// whether the ray can hit.
		if (std::fabs(di) <= 1e-6f) {
			if (oi < lo || oi > hi)
				return false;
			continue;
		}
		const float k = 1.0f / di;
		float t1 = (lo - oi) * k;
		float t2 = (hi - oi) * k;
		if (t1 > t2)
			std::swap(t1, t2);
		t_enter = t1 > t_enter ? t1 : t_enter;
		t_exit = t2 < t_exit ? t2 : t_exit;
		// Equal values pass, so touching an edge or corner is a hit.
		if (t_enter > t_exit)
			return false;
	}
	return true;
}

bool RayMinMaxTest(const MinMax &box, const Vector3 &o, const Vector3 &d) {
	float t_enter, t_exit;
	return RayMinMaxTest(box, o, d, t_enter, t_exit);
}

} // namespace qn
