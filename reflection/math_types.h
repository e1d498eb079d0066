/*
 * Ties the math types, and the vectors of most of them, to their registered names, and supplies
 * the static accessors that turn matrix cells into properties. GetTypeName yields ColorVector for
 * std::vector<qn::Color>, for example, and the Register functions pass that on as the name of the
 * sequence type.
 */
#pragma once

#include <vector>

#include "files/binary_data.h"
#include "foundation/color.h"
#include "foundation/matrix3.h"
#include "foundation/matrix4.h"
#include "foundation/matrix44.h"
#include "foundation/min_max.h"
#include "foundation/quaternion.h"
#include "foundation/rotation_order.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"
#include "reflection/type_registry.h"

// Type compares types by a hash of their name, so two entries here must not share one.
QN_TYPE_NAME(qn::BinaryData, "BinaryData")
QN_TYPE_NAME(qn::Color, "Color")
QN_TYPE_NAME(qn::Vector2, "Vector2")
QN_TYPE_NAME(qn::IntVector2, "IntVector2")
QN_TYPE_NAME(qn::Vector3, "Vector3")
QN_TYPE_NAME(qn::Vector4, "Vector4")
QN_TYPE_NAME(qn::Matrix3, "Matrix3")
QN_TYPE_NAME(qn::Matrix4, "Matrix4")
QN_TYPE_NAME(qn::Matrix44, "Matrix44")
QN_TYPE_NAME(qn::Quaternion, "Quaternion")
QN_TYPE_NAME(qn::MinMax, "MinMax")
QN_TYPE_NAME(qn::OBB, "OBB")
QN_TYPE_NAME(qn::RotationOrder, "RotationOrder")
QN_TYPE_NAME(qn::Axis, "Axis")
QN_TYPE_NAME(std::vector<qn::Color>, "ColorVector")
QN_TYPE_NAME(std::vector<qn::Vector2>, "Vector2Vector")
QN_TYPE_NAME(std::vector<qn::IntVector2>, "IntVector2Vector")
QN_TYPE_NAME(std::vector<qn::Vector3>, "Vector3Vector")
QN_TYPE_NAME(std::vector<qn::Vector4>, "Vector4Vector")
QN_TYPE_NAME(std::vector<qn::Matrix3>, "Matrix3Vector")
QN_TYPE_NAME(std::vector<qn::Matrix4>, "Matrix4Vector")
QN_TYPE_NAME(std::vector<qn::Matrix44>, "Matrix44Vector")
QN_TYPE_NAME(std::vector<qn::Quaternion>, "QuaternionVector")

namespace qn {

// Property accessors of one matrix cell (row R, column C).
template <int R, int C> struct Matrix3Accessor {
	// The indices are template arguments, so each cell gets its own pair of functions and no index
	// is passed at run time.
	static float read(const Matrix3 &m) { return m.m[R][C]; }
	static void write(Matrix3 &m, const float &v) { m.m[R][C] = v; }
};
// AddCells instantiates this for rows 0 to 2 and columns 0 to 3.
template <int R, int C> struct Matrix4Accessor {
	static float read(const Matrix4 &m) { return m.m[R][C]; }
	static void write(Matrix4 &m, const float &v) { m.m[R][C] = v; }
};
// Used for rows 0 to 3 and columns 0 to 3.
template <int R, int C> struct Matrix44Accessor {
	static float read(const Matrix44 &m) { return m.m[R][C]; }
	static void write(Matrix44 &m, const float &v) { m.m[R][C] = v; }
};

// Declares the math value types, their sequence types, the byte buffer and the rotation order
// and axis enums. Runs after the basic types.
void RegisterMathTypes(TypeRegistry &registry);

// RegisterMathTypes calls these in the order listed. A field's type is looked up at the moment the
// field is added, which is why MinMax and OBB come last.
void RegisterColorType(TypeRegistry &registry);
void RegisterVector2Types(TypeRegistry &registry);
void RegisterVector3Type(TypeRegistry &registry);
void RegisterVector4Type(TypeRegistry &registry);
void RegisterMatrix3Type(TypeRegistry &registry);
void RegisterMatrix4Type(TypeRegistry &registry);
void RegisterMatrix44Type(TypeRegistry &registry);
void RegisterQuaternionType(TypeRegistry &registry);
void RegisterMinMaxType(TypeRegistry &registry);
void RegisterOBBType(TypeRegistry &registry);

} // namespace qn
