/*
 * Converts rotations between quaternions, axis and angle, Euler angles and matrices, and blends
 * rotations and whole transforms. Euler angles are built up from single-axis quaternions but read
 * back through the matrix form. Transform blending joins the parts: it decomposes both matrices,
 * runs their rotations through Slerp and composes the result again.
 */
#include "foundation/quaternion.h"

#include <cmath>

namespace qn {

namespace {

Quaternion Normalize4(const Quaternion &q) {
	const float len = Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
	if (len == 0.0f)
		return {1, 1, 1, 1};
	const float k = 1.0f / len;
	return {q.x * k, q.y * k, q.z * k, q.w * k};
}

} // namespace

Quaternion Quaternion::Normalized() const { return Normalize4(*this); }

// The axis should have unit length: normalizing repairs the length of the result, but another axis
// length would change the angle. A quarter turn about z gives (0, 0, 0.707, 0.707).
Quaternion Quaternion::FromAxisAngle(float angle, const Vector3 &u) {
	const float h = angle * 0.5f;
	const float s = Sin(h), c = Cos(h);
	return Normalize4({u.x * s, u.y * s, u.z * s, c});
}

Quaternion Quaternion::FromEuler(float x, float y, float z, RotationOrder order) {
	const Quaternion qx = FromAxisAngle(x, {1, 0, 0});
	const Quaternion qy = FromAxisAngle(y, {0, 1, 0});
	const Quaternion qz = FromAxisAngle(z, {0, 0, 1});
	Quaternion q;
	// XY leaves the z angle out, and a value not listed is treated as YXZ.
	switch (order) {
	case RotationOrder::ZYX: q = qz * qy * qx; break;
	case RotationOrder::YZX: q = qy * qz * qx; break;
	case RotationOrder::ZXY: q = qz * qx * qy; break;
	case RotationOrder::XZY: q = qx * qz * qy; break;
	case RotationOrder::XYZ: q = qx * qy * qz; break;
	case RotationOrder::XY: q = qx * qy; break;
	case RotationOrder::YXZ:
	default: q = qy * qx * qz; break;
	}
	return Normalize4(q);
}

// Expects a pure rotation, without scale. There the trace plus 1 equals 4w², so s is 2w and the
// off-diagonal differences, each 4w times a component, yield x, y and z.
Quaternion Quaternion::FromMatrix3(const Matrix3 &mat) {
	const auto &m = mat.m;
	const float tr = m[0][0] + m[1][1] + m[2][2];
	if (tr > 0.0f) {
		const float s = Sqrt(tr + 1.0f);
		const float f = 0.5f / s;
		return {(m[2][1] - m[1][2]) * f, (m[0][2] - m[2][0]) * f, (m[1][0] - m[0][1]) * f, 0.5f * s};
	}
	// With w small or zero, the largest diagonal cell picks the largest of x, y and z, which keeps
	// s well away from 0. A half turn about x has the diagonal (1, -1, -1): i = 0, s = 2 and x =
	// 1.
	int i = m[1][1] > m[0][0] ? 1 : 0;
	if (m[2][2] > m[i][i])
		i = 2;
	const int j = (i + 1) % 3, k = (i + 2) % 3;
	const float s = Sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
	const float f = 0.5f / s;
	float v[3];
	v[i] = 0.5f * s;
	v[j] = (m[i][j] + m[j][i]) * f;
	v[k] = (m[i][k] + m[k][i]) * f;
	return {v[0], v[1], v[2], (m[k][j] - m[j][k]) * f};
}

Quaternion Quaternion::LookAt(const Vector3 &direction) { return FromMatrix3(Matrix3::LookAt(direction)); }

// Dividing by the squared length gives a pure rotation even from a quaternion that is not
// normalized; it must not be zero.
Matrix3 Quaternion::ToMatrix3() const {
	const float n = 1.0f / (x * x + y * y + z * z + w * w);
	Matrix3 r;
	r.SetRow(0, {(x * x - y * y - z * z + w * w) * n, 2 * (x * y - z * w) * n, 2 * (x * z + y * w) * n});
	r.SetRow(1, {2 * (x * y + z * w) * n, (y * y - x * x - z * z + w * w) * n, 2 * (y * z - x * w) * n});
	r.SetRow(2, {2 * (x * z - y * w) * n, 2 * (y * z + x * w) * n, (z * z - x * x - y * y + w * w) * n});
	return r;
}

Vector3 Quaternion::ToEuler(RotationOrder order) const { return ToMatrix3().ToEuler(order); }

Quaternion Quaternion::Inversed() const {
	const float n = x * x + y * y + z * z + w * w;
	if (!(n > 0.0f))
		return *this;
	const float k = 1.0f / n;
	return {-x * k, -y * k, -z * k, w * k};
}

Quaternion Slerp(float t, const Quaternion &a, const Quaternion &b) {
	const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
	// q and -q are the same rotation, so a negative dot product flips b's weight to take the
	// shorter arc.
	const bool flip = d < 0.0f;
	const float c = std::fabs(d);
	float wa, wb;
	// Sin(theta) nears 0 here, so linear weights replace the division. A dot product rounded
	// slightly above 1 also lands here and never reaches ACos.
	if (1.0f - c < 1e-6f) {
		wa = 1.0f - t;
		wb = t;
	} else {
		const float theta = ACos(c);
		const float k = 1.0f / Sin(theta);
		wa = Sin((1.0f - t) * theta) * k;
		wb = Sin(t * theta) * k;
	}
	if (flip)
		wb = -wb;
	return {wb * b.x + wa * a.x, wb * b.y + wa * a.y, wb * b.z + wa * a.z, wb * b.w + wa * a.w};
}

// Plain distance in four dimensions: q and -q lie 2 apart at unit length although they turn alike.
float Dist(const Quaternion &a, const Quaternion &b) {
	const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
	return Sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

Matrix4 InterpolateTransform(const Matrix4 &a, const Matrix4 &b, float t, bool linear) {
	// Cell by cell, the axes can shrink on the way: halfway from the identity to a half turn about
	// z, the x and y axes are zero.
	if (linear) {
		Matrix4 r;
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 4; ++j)
				r.m[i][j] = (b.m[i][j] - a.m[i][j]) * t + a.m[i][j];
		return r;
	}
	Vector3 pa, pb, sa, sb;
	Matrix3 ra, rb;
	// A mirrored basis puts its sign into the x scale, which leaves a proper rotation for
	// FromMatrix3.
	a.Decompose(&pa, &sa, &ra);
	b.Decompose(&pb, &sb, &rb);
	const Quaternion q = Slerp(t, Quaternion::FromMatrix3(ra), Quaternion::FromMatrix3(rb));
	const Vector3 s = (sb - sa) * t + sa;
	const Vector3 p = (pb - pa) * t + pa;
	return (Matrix4::TranslationMatrix(p) * Matrix4(q.ToMatrix3())) * Matrix4::ScaleMatrix(s);
}

} // namespace qn
