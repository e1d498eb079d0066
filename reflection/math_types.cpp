/*
 * Fills a TypeRegistry with descriptions of the color, vector, matrix, quaternion and box types,
 * so that generic code can walk their members by name. The Register functions for them share one
 * path: declare the type, set its native name, which also becomes an alias, add the members and,
 * for all but MinMax and OBB, declare a sequence type. Members with storage become ClassField
 * objects built from an offset, while matrix cells become properties that go through static
 * accessors. RegisterMathTypes drives the whole and puts Vector3 and Matrix3 ahead of the boxes
 * that have fields of those types.
 */
#include "reflection/math_types.h"

#include <utility>

#include "reflection/declare.h"

namespace qn {

namespace {

// The result is a raw pointer that still needs an owner. Type::AddField wraps its argument in a
// unique_ptr at once, so each result must go to one field of one type.
template <typename C, typename V> ClassField<C, V> *Member(uint32_t offset) { return new ClassField<C, V>(offset); }

// Adds the float fields "x", "y", "z" (and more) of a vector-like record without defaults.
template <typename C> void AddFloat(Type *type, const char *name, uint32_t offset) {
	type->AddField(name, Member<C, float>(offset));
}
// For members with a natural resting value, such as 1 for an alpha or a w. The default is passed
// by address and has the field's own type, float.
template <typename C> void AddFloat(Type *type, const char *name, uint32_t offset, float default_value) {
	type->AddFieldWithDefault(name, Member<C, float>(offset), &default_value);
}

// The cells "m<row><column>" of a matrix, each a property with the identity's value as default.
template <typename M, template <int, int> class Accessor, int Columns, size_t... I>
void AddCells(Type *type, std::index_sequence<I...>) {
	// The accessor class arrives wrapped in std::type_identity, an empty object that carries a
	// type as a value; one generic lambda can then recover it through decltype and create a
	// separate ClassProperty for each cell. The fold below calls it in rising index order, so
	// cells are added row by row. With Columns 4, index 7 gives row 7 / 4 = 1 and column 7 % 4 =
	// 3, the cell m13.
	auto add = [type](auto accessor, int row, int column) {
		using A = typename decltype(accessor)::type;
		const float identity = row == column ? 1.0f : 0.0f;
		// One character per digit, so row and column must stay below 10; the largest name used
		// here is m33.
		const std::string name = {'m', char('0' + row), char('0' + column)};
		type->AddFieldWithDefault(name, new ClassProperty<M, float, A>(), &identity);
	};
	(add(std::type_identity<Accessor<int(I) / Columns, int(I) % Columns>>{}, int(I) / Columns, int(I) % Columns),
	 ...);
}

} // namespace

void RegisterColorType(TypeRegistry &registry) {
	Type *type = registry.DeclareType<Color>();
	type->SetNativeName("qn::Color");
	AddFloat<Color>(type, "r", QN_FIELD_OFFSET(Color, r));
	AddFloat<Color>(type, "g", QN_FIELD_OFFSET(Color, g));
	AddFloat<Color>(type, "b", QN_FIELD_OFFSET(Color, b));
	// Alpha has a default of 1, whereas the three channels above are added without one.
	AddFloat<Color>(type, "a", QN_FIELD_OFFSET(Color, a), 1.0f);
	DeclareSequenceType<Color>(registry, GetTypeName<std::vector<Color>>());
}

void RegisterVector2Types(TypeRegistry &registry) {
	Type *type = registry.DeclareType<Vector2>();
	type->SetNativeName("qn::tVector2<float>");
	AddFloat<Vector2>(type, "x", QN_FIELD_OFFSET(Vector2, x));
	AddFloat<Vector2>(type, "y", QN_FIELD_OFFSET(Vector2, y));
	DeclareSequenceType<Vector2>(registry, GetTypeName<std::vector<Vector2>>());

	Type *int_type = registry.DeclareType<IntVector2>();
	int_type->SetNativeName("qn::tVector2<int>");
	// AddFloat is fixed to float, so the integer members are built with Member directly.
	int_type->AddField("x", Member<IntVector2, int32_t>(QN_FIELD_OFFSET(IntVector2, x)));
	int_type->AddField("y", Member<IntVector2, int32_t>(QN_FIELD_OFFSET(IntVector2, y)));
	DeclareSequenceType<IntVector2>(registry, GetTypeName<std::vector<IntVector2>>());
}

void RegisterVector3Type(TypeRegistry &registry) {
	// The method description needs the Type of its owner, fetched here before the declaration
	// below. AddMethod later hands the object to the type, which owns it from then on.
	auto *normalized = new ClassConstMethod<Vector3, Vector3>(registry.GetType<Vector3>(), &Vector3::Normalized);
	Type *type = registry.DeclareType<Vector3>();
	type->SetNativeName("qn::Vector3");
	AddFloat<Vector3>(type, "x", QN_FIELD_OFFSET(Vector3, x));
	AddFloat<Vector3>(type, "y", QN_FIELD_OFFSET(Vector3, y));
	AddFloat<Vector3>(type, "z", QN_FIELD_OFFSET(Vector3, z));
	type->AddMethod("Normalized", normalized);
	DeclareSequenceType<Vector3>(registry, GetTypeName<std::vector<Vector3>>());
}

void RegisterVector4Type(TypeRegistry &registry) {
	Type *type = registry.DeclareType<Vector4>();
	type->SetNativeName("qn::Vector4");
	AddFloat<Vector4>(type, "x", QN_FIELD_OFFSET(Vector4, x));
	AddFloat<Vector4>(type, "y", QN_FIELD_OFFSET(Vector4, y));
	AddFloat<Vector4>(type, "z", QN_FIELD_OFFSET(Vector4, z));
	AddFloat<Vector4>(type, "w", QN_FIELD_OFFSET(Vector4, w), 1.0f);
	DeclareSequenceType<Vector4>(registry, GetTypeName<std::vector<Vector4>>());
}

void RegisterMatrix3Type(TypeRegistry &registry) {
	Type *type = registry.DeclareType<Matrix3>();
	type->SetNativeName("qn::Matrix3");
	AddCells<Matrix3, Matrix3Accessor, 3>(type, std::make_index_sequence<9>());
	DeclareSequenceType<Matrix3>(registry, GetTypeName<std::vector<Matrix3>>());
}

void RegisterMatrix4Type(TypeRegistry &registry) {
	Type *type = registry.DeclareType<Matrix4>();
	type->SetNativeName("qn::Matrix4");
	// Twelve cells in four columns make three rows: index 11 is m23, and no m30 to m33 is
	// registered. The cells with a default of 1 are m00, m11 and m22.
	AddCells<Matrix4, Matrix4Accessor, 4>(type, std::make_index_sequence<12>());
	DeclareSequenceType<Matrix4>(registry, GetTypeName<std::vector<Matrix4>>());
}

void RegisterMatrix44Type(TypeRegistry &registry) {
	Type *type = registry.DeclareType<Matrix44>();
	type->SetNativeName("qn::Matrix44");
	AddCells<Matrix44, Matrix44Accessor, 4>(type, std::make_index_sequence<16>());
	DeclareSequenceType<Matrix44>(registry, GetTypeName<std::vector<Matrix44>>());
}

void RegisterQuaternionType(TypeRegistry &registry) {
	Type *type = registry.DeclareType<Quaternion>();
	type->SetNativeName("qn::Quaternion");
	AddFloat<Quaternion>(type, "x", QN_FIELD_OFFSET(Quaternion, x));
	AddFloat<Quaternion>(type, "y", QN_FIELD_OFFSET(Quaternion, y));
	AddFloat<Quaternion>(type, "z", QN_FIELD_OFFSET(Quaternion, z));
	AddFloat<Quaternion>(type, "w", QN_FIELD_OFFSET(Quaternion, w), 1.0f);
	DeclareSequenceType<Quaternion>(registry, GetTypeName<std::vector<Quaternion>>());
}

void RegisterMinMaxType(TypeRegistry &registry) {
	Type *type = registry.DeclareType<MinMax>();
	type->SetNativeName("qn::MinMax");
	const Vector3 zero(0, 0, 0);
	type->AddFieldWithDefault("min", Member<MinMax, Vector3>(QN_FIELD_OFFSET(MinMax, min)), &zero);
	type->AddFieldWithDefault("max", Member<MinMax, Vector3>(QN_FIELD_OFFSET(MinMax, max)), &zero);
}

void RegisterOBBType(TypeRegistry &registry) {
	Type *type = registry.DeclareType<OBB>();
	type->SetNativeName("qn::OBB");
	const Vector3 zero(0, 0, 0), one(1, 1, 1);
	type->AddFieldWithDefault("position", Member<OBB, Vector3>(QN_FIELD_OFFSET(OBB, position)), &zero);
	type->AddFieldWithDefault("scale", Member<OBB, Vector3>(QN_FIELD_OFFSET(OBB, scale)), &one);
	// The pointer is kept because the default is set after the field is added. AddField takes
	// ownership and resolves value_type, and the same object lives on inside the type, so it can
	// still be reached here.
	auto *rotation = Member<OBB, Matrix3>(QN_FIELD_OFFSET(OBB, rotation));
	type->AddField("rotation", rotation);
	rotation->SetDefault(Matrix3());
}

void RegisterMathTypes(TypeRegistry &registry) {
	registry.DeclareType<BinaryData>();
	RegisterColorType(registry);
	RegisterVector2Types(registry);
	RegisterVector3Type(registry);
	RegisterVector4Type(registry);
	RegisterMatrix3Type(registry);
	RegisterMatrix4Type(registry);
	RegisterMatrix44Type(registry);
	RegisterQuaternionType(registry);
	RegisterMinMaxType(registry);
	RegisterOBBType(registry);

	Type *order = DeclareEnumType<RotationOrder>(registry, "qn::RotationOrder");
	order->AddEnumValue("ZYX", 0)->AddEnumValue("YZX", 1)->AddEnumValue("ZXY", 2)->AddEnumValue("XZY", 3);
	// Default repeats the value of YXZ, so two names stand for 4. Enum values are stored by name,
	// which allows this.
	order->AddEnumValue("YXZ", 4)->AddEnumValue("XYZ", 5)->AddEnumValue("XY", 6)->AddEnumValue("Default", 4);

	Type *axis = DeclareEnumType<Axis>(registry, "qn::Axis");
	axis->AddEnumValue("AxisX", 0)->AddEnumValue("AxisY", 1)->AddEnumValue("AxisZ", 2);
	axis->AddEnumValue("AxisRotX", 3)->AddEnumValue("AxisRotY", 4)->AddEnumValue("AxisRotZ", 5);
	// One past the highest axis value, 5.
	axis->AddEnumValue("AxisLast", 6);
}

} // namespace qn
