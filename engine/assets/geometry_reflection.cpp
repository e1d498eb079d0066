/*
 * Describes the asset structs to the reflection registry: which members are fields, under which
 * names, at which offsets and with which defaults. RegisterGeometryReflection runs the Declare
 * helpers in a fixed order on one registry, so later helpers can use the types that earlier ones
 * put there. RegisterGeometryMaterialSerializers is a separate step that looks up the geometry and
 * material types again and attaches their document serializers. The registry is the only state the
 * two share.
 */
#include "engine/assets/geometry_reflection.h"

#include <string>

#include "engine/assets/geometry_document.h"
#include "engine/assets/material_document.h"
#include "engine/shader/shader_types.h"
#include "reflection/declare.h"

namespace qn {

namespace {

void DeclareTangentFrames(TypeRegistry &registry) {
	using T = TangentFrame;
	Type *frame = registry.DeclareType<T>();
	frame->SetNativeName("qn::TangentFrame");
	// The first T is the alias for TangentFrame and the second is the member, so this takes the
	// offset of member T inside the struct.
	frame->AddField("T", new ClassField<T, Vector3>(QN_FIELD_OFFSET(T, T)));
	frame->AddField("B", new ClassField<T, Vector3>(QN_FIELD_OFFSET(T, B)));
	// DeclareGeometry uses this vector type for two defaulted fields, so it has to be registered
	// before that function runs.
	DeclareSequenceType<T>(registry, GetTypeName<std::vector<T>>())->SetNativeName("std::vector<qn::TangentFrame>");
}

void DeclarePictures(TypeRegistry &registry) {
	registry.DeclareType<Picture>()->SetNativeName("qn::Picture");
	registry.DeclareType<std::shared_ptr<Picture>>()
		->SetNativeName("std::shared_ptr<qn::Picture>")
		->SetSharedPtrAccessor<Picture>();
}

void DeclareMaterials(TypeRegistry &registry) {
	Type *material = registry.GetType<Material>();
	// Materials are named after the shader that draws them.
	material->SetNativeName("qn::Shader");
	// This is the only field the material gets here; name and values have none, so code that walks
	// the reflected fields alone does not see them.
	material->AddFieldWithDefault(
		"Shader", new ClassField<Material, std::string>(QN_FIELD_OFFSET(Material, shader), "file"), std::string());
	registry.DeclareType<std::shared_ptr<Material>>()
		->SetNativeName("std::shared_ptr<qn::Material>")
		->SetSharedPtrAccessor<Material>();
}

// Goes through accessors rather than offsets because each field is one element of the weight or
// bone_index array. AddSkinPair<2>, for example, adds "w2" with default 0 and "bone2" without a
// default.
template <int I> void AddSkinPair(Type *skin) {
	const std::string index = std::to_string(I);
	// Over the four calls the default weights are 255, 0, 0, 0, which puts the full weight on slot
	// 0.
	const uint8_t weight = I == 0 ? 255 : 0;
	skin->AddFieldWithDefault(
		"w" + index, new ClassProperty<GeometrySkin, uint8_t, GeometrySkinWeightAccessor<I>>(), weight);
	skin->AddField("bone" + index, new ClassProperty<GeometrySkin, uint16_t, GeometrySkinBoneIndexAccessor<I>>());
}

void DeclareGeometry(TypeRegistry &registry) {
	Type *polygon = registry.DeclareType<Polygon>();
	polygon->SetNativeName("qn::Polygon");
	// The default is a triangle. The corner count is a uint8_t, so no polygon can state more than
	// 255 corners.
	polygon->AddFieldWithDefault("Size", new ClassField<Polygon, uint8_t>(QN_FIELD_OFFSET(Polygon, size)), uint8_t(3));
	polygon->AddFieldWithDefault(
		"Material", new ClassField<Polygon, uint8_t>(QN_FIELD_OFFSET(Polygon, material)), uint8_t(0));
	DeclareSequenceType<Polygon>(registry, GetTypeName<std::vector<Polygon>>())
		->SetNativeName("std::vector<qn::Polygon>");
	DeclareSequenceType<UVSet>(registry, GetTypeName<std::vector<UVSet>>())->SetNativeName("std::vector<qn::UVSet>");

	Type *skin = registry.DeclareType<GeometrySkin>();
	skin->SetNativeName("qn::GeometrySkin");
	AddSkinPair<0>(skin);
	AddSkinPair<1>(skin);
	AddSkinPair<2>(skin);
	AddSkinPair<3>(skin);
	DeclareSequenceType<GeometrySkin>(registry, GetTypeName<std::vector<GeometrySkin>>());

	// Declared ahead of the geometry's fields because the default of "Flag" is a value of this
	// enum.
	Type *flag = DeclareEnumType<GeometryFlag>(registry, "qn::GeometryFlag");
	// Each value is registered under its decimal text, so 4 is named "4". The nonzero entries are
	// single bits; a combination such as 1 | 2 = 3 has no entry of its own.
	for (uint32_t value : {0u, 1u, 2u, 4u})
		flag->AddEnumValue(std::to_string(value), static_cast<int32_t>(value));

	using G = Geometry;
	Type *geometry = registry.GetType<G>();
	geometry->SetNativeName("qn::Geometry");
	geometry->AddField("Vertex", new ClassField<G, std::vector<Vector3>>(QN_FIELD_OFFSET(G, Vertex)));
	// The reflected name is independent of the member, here polygons: renaming the member leaves
	// the name alone, while editing the string changes it.
	geometry->AddField("Primitive", new ClassField<G, std::vector<Polygon>>(QN_FIELD_OFFSET(G, polygons)));
	geometry->AddField(
		"PrimitiveBinding", new ClassField<G, std::vector<uint32_t>>(QN_FIELD_OFFSET(G, PrimitiveBinding)));
	// The three fields above have no default; every field from here on has one, and for the arrays
	// it is the empty vector. The uv member gets no field.
	geometry->AddFieldWithDefault("PrimitiveNormal",
		new ClassField<G, std::vector<Vector3>>(QN_FIELD_OFFSET(G, PrimitiveNormal)), std::vector<Vector3>());
	geometry->AddFieldWithDefault("PrimitiveTangentFrame",
		new ClassField<G, std::vector<TangentFrame>>(QN_FIELD_OFFSET(G, PrimitiveTangentFrame)),
		std::vector<TangentFrame>());
	geometry->AddFieldWithDefault("VertexNormal",
		new ClassField<G, std::vector<Vector3>>(QN_FIELD_OFFSET(G, VertexNormal)), std::vector<Vector3>());
	geometry->AddFieldWithDefault("VertexTangentFrame",
		new ClassField<G, std::vector<TangentFrame>>(QN_FIELD_OFFSET(G, VertexTangentFrame)),
		std::vector<TangentFrame>());
	geometry->AddFieldWithDefault(
		"VertexColor", new ClassField<G, std::vector<Color>>(QN_FIELD_OFFSET(G, VertexColor)), std::vector<Color>());
	geometry->AddFieldWithDefault("VertexSkin",
		new ClassField<G, std::vector<GeometrySkin>>(QN_FIELD_OFFSET(G, VertexSkin)), std::vector<GeometrySkin>());
	geometry->AddFieldWithDefault("BoneName",
		new ClassField<G, std::vector<std::string>>(QN_FIELD_OFFSET(G, BoneName)), std::vector<std::string>());
	geometry->AddFieldWithDefault("BoneBindPose",
		new ClassField<G, std::vector<Matrix4>>(QN_FIELD_OFFSET(G, BoneBindPose)), std::vector<Matrix4>());
	geometry->AddFieldWithDefault(
		"LodProxy", new ClassField<G, std::string>(QN_FIELD_OFFSET(G, LodProxy), "geometry"), std::string());
	geometry->AddFieldWithDefault("LodDistance", new ClassField<G, float>(QN_FIELD_OFFSET(G, LodDistance)), 100.0f);
	geometry->AddFieldWithDefault(
		"ShadowProxy", new ClassField<G, std::string>(QN_FIELD_OFFSET(G, ShadowProxy), "geometry"), std::string());
	// The flags word is stored as 32-bit unsigned and reflected as the flag enum of that width.
	static_assert(sizeof(GeometryFlag) == sizeof(G::flags));
	geometry->AddFieldWithDefault("Flag", new ClassField<G, GeometryFlag>(QN_FIELD_OFFSET(G, flags)), GeometryFlag::None);
	registry.DeclareType<std::shared_ptr<G>>()->SetNativeName("std::shared_ptr<qn::Geometry>")->SetSharedPtrAccessor<G>();
}

} // namespace

void RegisterGeometryReflection(TypeRegistry *registry) {
	if (!registry)
		return;
	DeclareTangentFrames(*registry);
	DeclarePictures(*registry);
	RegisterTextureSamplingTypes(*registry);
	DeclareMaterials(*registry);
	DeclareGeometry(*registry);
	RegisterShaderValueType(*registry);
}

// Works on the same Type objects that DeclareMaterials and DeclareGeometry fill in, and changes
// only their serializer. A null registry is ignored.
void RegisterGeometryMaterialSerializers(TypeRegistry *registry) {
	if (!registry)
		return;
	registry->GetType<Geometry>()->SetSerializer(new GeometryTypeSerializer());
	registry->GetType<Material>()->SetSerializer(new MaterialTypeSerializer());
}

} // namespace qn
