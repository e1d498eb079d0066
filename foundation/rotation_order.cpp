/*
 * Converts between Euler angles in radians and rotation matrices, and turns directions into
 * angles. The FromEuler variants are written-out products of the three elementary rotations, and
 * ToEuler picks single elements of those products to recover the angles. A change to one order's
 * closed form must therefore be matched in its ToEuler case. The Matrix4 functions delegate to the
 * Matrix3 ones.
 */
#include "foundation/rotation_order.h"

#include "foundation/matrix4.h"

namespace qn {

// The constructor takes its values column by column: (0, c, s) is the second column, so a positive
// angle turns +y towards +z.
Matrix3 Matrix3::RotationX(float a) {
	const float c = Cos(a), s = Sin(a);
	return Matrix3(1, 0, 0, 0, c, s, 0, -s, c);
}

Matrix3 Matrix3::RotationY(float a) {
	const float c = Cos(a), s = Sin(a);
	return Matrix3(c, 0, -s, 0, 1, 0, s, 0, c);
}

Matrix3 Matrix3::RotationZ(float a) {
	const float c = Cos(a), s = Sin(a);
	return Matrix3(c, s, 0, -s, c, 0, 0, 0, 1);
}

namespace {

// The six sines and cosines, each in double precision, converted to float. Most transforms turn
// about one axis or none: a zero angle (of either sign) skips the library calls, whose results
// for it are exact (sin(+-0) = +-0, cos(+-0) = 1), so the matrices are bit for bit the same.
struct EulerTrig {
	float cx, sx, cy, sy, cz, sz;
	EulerTrig(float x, float y, float z) {
		SinCos(x, sx, cx);
		SinCos(y, sy, cy);
		SinCos(z, sz, cz);
	}
	static void SinCos(float angle, float &s, float &c) {
		if (angle == 0.f) {
			s = angle;
			c = 1.f;
		} else {
			s = Sin(angle);
			c = Cos(angle);
		}
	}
};

// Takes the elements row by row and reorders them for the column-wise constructor. Passed on
// unchanged they would form the transpose, which for a rotation is its inverse.
Matrix3 FromRows(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
	return Matrix3(a, d, g, b, e, h, c, f, i);
}

} // namespace

// Closed forms of the products, in float.

Matrix3 Matrix3::FromEulerZYX(float x, float y, float z) { // Rz Ry Rx
	const EulerTrig t(x, y, z);
	return FromRows(t.cz * t.cy, t.cz * t.sy * t.sx - t.sz * t.cx, t.cz * t.sy * t.cx + t.sz * t.sx,
	                t.sz * t.cy, t.sz * t.sy * t.sx + t.cz * t.cx, t.sz * t.sy * t.cx - t.cz * t.sx,
	                -t.sy, t.cy * t.sx, t.cy * t.cx);
}

Matrix3 Matrix3::FromEulerYZX(float x, float y, float z) { // Ry Rz Rx
	const EulerTrig t(x, y, z);
	return FromRows(t.cy * t.cz, -t.cy * t.sz * t.cx + t.sy * t.sx, t.cy * t.sz * t.sx + t.sy * t.cx,
	                t.sz, t.cz * t.cx, -t.cz * t.sx,
	                -t.sy * t.cz, t.sy * t.sz * t.cx + t.cy * t.sx, -t.sy * t.sz * t.sx + t.cy * t.cx);
}

Matrix3 Matrix3::FromEulerZXY(float x, float y, float z) { // Rz Rx Ry
	const EulerTrig t(x, y, z);
	return FromRows(t.cz * t.cy - t.sz * t.sx * t.sy, -t.sz * t.cx, t.cz * t.sy + t.sz * t.sx * t.cy,
	                t.sz * t.cy + t.cz * t.sx * t.sy, t.cz * t.cx, t.sz * t.sy - t.cz * t.sx * t.cy,
	                -t.cx * t.sy, t.sx, t.cx * t.cy);
}

Matrix3 Matrix3::FromEulerXZY(float x, float y, float z) { // Rx Rz Ry
	const EulerTrig t(x, y, z);
	return FromRows(t.cz * t.cy, -t.sz, t.cz * t.sy,
	                t.cx * t.sz * t.cy + t.sx * t.sy, t.cx * t.cz, t.cx * t.sz * t.sy - t.sx * t.cy,
	                t.sx * t.sz * t.cy - t.cx * t.sy, t.sx * t.cz, t.sx * t.sz * t.sy + t.cx * t.cy);
}

Matrix3 Matrix3::FromEulerYXZ(float x, float y, float z) { // Ry Rx Rz
	const EulerTrig t(x, y, z);
	// The third column, (sin y cos x, -sin x, cos y cos x), is where +z lands; EulerFromDirection
	// solves it for x and y.
	return FromRows(t.cy * t.cz + t.sy * t.sx * t.sz, -t.cy * t.sz + t.sy * t.sx * t.cz, t.sy * t.cx,
	                t.cx * t.sz, t.cx * t.cz, -t.sx,
	                -t.sy * t.cz + t.cy * t.sx * t.sz, t.sy * t.sz + t.cy * t.sx * t.cz, t.cy * t.cx);
}

Matrix3 Matrix3::FromEulerXYZ(float x, float y, float z) { // Rx Ry Rz
	const EulerTrig t(x, y, z);
	return FromRows(t.cy * t.cz, -t.cy * t.sz, t.sy,
	                t.sx * t.sy * t.cz + t.cx * t.sz, -t.sx * t.sy * t.sz + t.cx * t.cz, -t.sx * t.cy,
	                -t.cx * t.sy * t.cz + t.sx * t.sz, t.cx * t.sy * t.sz + t.sx * t.cz, t.cx * t.cy);
}

Matrix3 Matrix3::FromEulerXY(float x, float y) { // Rx Ry
	const float cx = Cos(x), sx = Sin(x), cy = Cos(y), sy = Sin(y);
	return FromRows(cy, 0, sy, sx * sy, cx, -sx * cy, -cx * sy, sx, cx * cy);
}

Matrix3 Matrix3::FromEuler(float x, float y, float z, RotationOrder order) {
	switch (order) {
	case RotationOrder::ZYX: return FromEulerZYX(x, y, z);
	case RotationOrder::YZX: return FromEulerYZX(x, y, z);
	case RotationOrder::ZXY: return FromEulerZXY(x, y, z);
	case RotationOrder::XZY: return FromEulerXZY(x, y, z);
	case RotationOrder::YXZ: return FromEulerYXZ(x, y, z);
	case RotationOrder::XYZ: return FromEulerXYZ(x, y, z);
	case RotationOrder::XY: return FromEulerXY(x, y);
	}
	// Reached only for values outside the enumeration; ToEuler reads such values as YXZ instead.
	return Identity;
}

// In the three-axis orders the middle angle stands alone in one element, so ASin gives it within a
// quarter turn either way. The other two come from element pairs that share the cosine of the
// middle angle, which cancels in ATan2: for ZYX, m[2][1] / m[2][2] = (cos y sin x) / (cos y cos x)
// = tan x. Near a middle angle of +-Pi/2 that cosine vanishes and the outer two angles can no
// longer be told apart.
Vector3 Matrix3::ToEuler(RotationOrder order) const {
	Vector3 e(0, 0, 0);
	switch (order) {
	case RotationOrder::ZYX:
		e.y = ASin(-m[2][0]);
		e.z = ATan2(m[1][0], m[0][0]);
		e.x = ATan2(m[2][1], m[2][2]);
		break;
	case RotationOrder::YZX:
		e.z = ASin(m[1][0]);
		e.x = ATan2(-m[1][2], m[1][1]);
		e.y = ATan2(-m[2][0], m[0][0]);
		break;
	case RotationOrder::ZXY:
		e.x = ASin(m[2][1]);
		e.y = ATan2(-m[2][0], m[2][2]);
		e.z = ATan2(-m[0][1], m[1][1]);
		break;
	case RotationOrder::XZY:
		e.z = ASin(-m[0][1]);
		e.x = ATan2(m[2][1], m[1][1]);
		e.y = ATan2(m[0][2], m[0][0]);
		break;
	case RotationOrder::XYZ:
		e.y = ASin(m[0][2]);
		e.x = ATan2(-m[1][2], m[2][2]);
		e.z = ATan2(-m[0][1], m[0][0]);
		break;
	case RotationOrder::XY:
		// The XY matrix holds cos y and cos x alone on its diagonal, so both angles come back in 0
		// to Pi and z stays 0.
		e.y = ACos(m[0][0]);
		e.x = ACos(m[1][1]);
		break;
	case RotationOrder::YXZ:
	default:
		e.x = ASin(-m[1][2]);
		e.y = ATan2(m[0][2], m[2][2]);
		e.z = ATan2(m[1][0], m[1][1]);
		break;
	}
	return e;
}

Matrix4 Matrix4::TransformationMatrix(const Vector3 &position, const Vector3 &angles, const Vector3 &scale) {
	return TransformationMatrix(position, Matrix3::FromEuler(angles, RotationOrder::YXZ), scale);
}

Matrix4 Matrix4::FromEuler(const Vector3 &angles, RotationOrder order) {
	return Matrix4(Matrix3::FromEuler(angles, order));
}

void Matrix4::DecomposeEuler(Vector3 *position, Vector3 *scale, Vector3 *angles, RotationOrder order) const {
	if (!angles) {
		Decompose(position, scale, nullptr);
		return;
	}
	Matrix3 r;
	Decompose(position, scale, &r);
	*angles = r.ToEuler(order);
}

Vector3 Matrix4::GetRotation(RotationOrder order) const { return GetRotationMatrix().ToEuler(order); }

// Inverting a product reverses its factors, so the inverse of a three-axis rotation has the
// negated angles in the reversed order: (Rz Ry Rx)^-1 = Rx(-x) Ry(-y) Rz(-z).
RotationOrder ReverseRotationOrder(RotationOrder order) {
	switch (order) {
	case RotationOrder::ZYX: return RotationOrder::XYZ;
	case RotationOrder::XYZ: return RotationOrder::ZYX;
	case RotationOrder::YZX: return RotationOrder::XZY;
	case RotationOrder::XZY: return RotationOrder::YZX;
	case RotationOrder::ZXY: return RotationOrder::YXZ;
	case RotationOrder::YXZ: return RotationOrder::ZXY;
	default: return RotationOrder::YXZ;
	}
}

Vector3 EulerFromDirection(const Vector3 &d) {
	// Pitch is negated because a positive turn about x takes +z towards -y. The length is a
	// divisor, so d must not be the zero vector.
	const float x = -ASin(d.y / d.Len());
	const float h = Sqrt(d.x * d.x + d.z * d.z);
	// A nearly vertical direction has no usable heading, and dividing by h would magnify rounding
	// noise. The limit is absolute, not relative to the length of d.
	float y = h > 1e-5f ? ASin(d.x / h) : 0.0f;
	// ASin covers only the +z half, so directions with negative z are mirrored: (1, 0, -1) goes
	// from Pi/4 to 3Pi/4, and (-1, 0, -1) from -Pi/4 to -3Pi/4.
	if (d.z < 0.0f)
		y = y < 0.0f ? -(y + Pi) : Pi - y;
	return {x, y, 0.0f};
}

Vector3 EulerFromDirection(const Vector3 &d, const Vector3 &up) {
	Vector3 e = EulerFromDirection(d);
	// The x axis after the yaw and the pitch: (cos y, sin x sin y, -cos x sin y).
	const Vector3 a = Matrix3::RotationX(e.x) * (Matrix3::RotationY(e.y) * Vector3(1, 0, 0));
	const Vector3 n = up.Normalized();
	const float k = Dot(n, a);
	// Rounding can push the dot product of two unit vectors just past +-1, outside the domain of
	// the arc cosine.
	e.z = k >= 1.0f ? 0.0f : (k <= -1.0f ? Pi : ACos(k));
	// ACos cannot tell the two turning senses apart; the side of d on which the cross product lies
	// does. With d = +z, up = +y gives Pi/2 and up = -y gives 3Pi/2. A zero cross product also
	// takes this branch, so k = 1 yields TwoPi rather than 0.
	if (Dot(d, Cross(a, n)) <= 0.0f)
		e.z = TwoPi - e.z;
	return e;
}

} // namespace qn
