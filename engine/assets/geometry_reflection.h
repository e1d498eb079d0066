#pragma once

// The registered names and declarations of the asset types: polygons, skins, tangent frames, UV
// channel lists, the geometry flag, the geometry, the material, pictures, shader value types and
// texture sampling.

#include <memory>
#include <vector>

#include "engine/assets/geometry.h"
#include "engine/assets/material.h"
#include "picture/picture.h"
#include "reflection/basic_types.h"
#include "reflection/math_types.h"
#include "reflection/type_registry.h"

QN_TYPE_NAME(qn::Polygon, "Polygon")
QN_TYPE_NAME(std::vector<qn::Polygon>, "PolygonVector")
QN_TYPE_NAME(std::vector<qn::UVSet>, "UVSetVector")
QN_TYPE_NAME(qn::GeometrySkin, "GeometrySkin")
QN_TYPE_NAME(std::vector<qn::GeometrySkin>, "GeometrySkinVector")
QN_TYPE_NAME(qn::TangentFrame, "TangentFrame")
QN_TYPE_NAME(std::vector<qn::TangentFrame>, "TangentFrameVector")
QN_TYPE_NAME(qn::GeometryFlag, "GeometryFlag")
QN_TYPE_NAME(qn::Geometry, "Geometry")
QN_TYPE_NAME(std::shared_ptr<qn::Geometry>, "std::shared_ptr<Geometry>")
QN_TYPE_NAME(qn::Material, "Material")
QN_TYPE_NAME(std::shared_ptr<qn::Material>, "std::shared_ptr<Material>")
QN_TYPE_NAME(qn::Picture, "Picture")
QN_TYPE_NAME(std::shared_ptr<qn::Picture>, "std::shared_ptr<Picture>")

namespace qn {

// The reflected weight i and bone index i of a skin record.
template <int I> struct GeometrySkinWeightAccessor {
	static uint8_t read(const GeometrySkin &skin) { return skin.weight[I]; }
	static void write(GeometrySkin &skin, const uint8_t &value) { skin.weight[I] = value; }
};
template <int I> struct GeometrySkinBoneIndexAccessor {
	static uint16_t read(const GeometrySkin &skin) { return skin.bone_index[I]; }
	static void write(GeometrySkin &skin, const uint16_t &value) { skin.bone_index[I] = value; }
};

// Declares the asset types, after the basic and math types and before the renderer types:
// tangent frames, pictures, texture sampling, materials, geometry, shader value types, in that
// order (a defaulted field needs its value type declared first).
void RegisterGeometryReflection(TypeRegistry *registry);

// Installs the document serializers of "Geometry" and "Material", replacing any before them.
void RegisterGeometryMaterialSerializers(TypeRegistry *registry);

} // namespace qn
