#pragma once

#include "foundation/vector3.h"

#include <cstdint>

namespace qn {

// Order of the elementary rotations in an Euler rotation, named by its factors from left to
// right: with column vectors the rightmost acts first, so YXZ turns about z, then x, then y.
// Each factor takes its own angle component whatever the order.
enum class RotationOrder : uint8_t {
	ZYX = 0,
	YZX = 1,
	ZXY = 2,
	XZY = 3,
	YXZ = 4,
	XYZ = 5,
	XY = 6, // Rx x Ry; the z angle is ignored
	Default = YXZ,
};

// Translation axes, then rotation axes (physics joints and axis locks).
enum Axis : uint8_t {
	AxisX = 0,
	AxisY = 1,
	AxisZ = 2,
	AxisRotX = 3,
	AxisRotY = 4,
	AxisRotZ = 5,
	AxisLast = 6, // the number of axes, not an axis
};

// The same rotations applied in the opposite sequence (XY and unknown values give YXZ).
RotationOrder ReverseRotationOrder(RotationOrder order);

// The YXZ angles that turn +z onto the direction (no roll).
Vector3 EulerFromDirection(const Vector3 &direction);
// The same, with the roll taken from the angle between the turned x axis and up.
Vector3 EulerFromDirection(const Vector3 &direction, const Vector3 &up);

} // namespace qn
