/*
 * Describes the scene's component classes to a type registry so that their fields can be read and
 * written by name. Two macros build accessor structs that pair a getter or a public member with
 * the class's setter, property wraps such a struct in a field, and the declare functions add those
 * fields to the class type and then declare its shared pointer type. The functions outside the
 * unnamed namespace are the entry points for the environment, the core components, the lights and
 * the metadata. Within the light one the enums must precede the fields that use them.
 */
#include "engine/render/render_types.h"
#include "engine/renderer/renderer_types.h"
#include "reflection/declare.h"
#include "reflection/math_types.h"
#include "scene/components/camera.h"
#include "scene/components/decorator.h"
#include "scene/components/environment.h"
#include "scene/components/instance.h"
#include "scene/components/light.h"
#include "scene/components/metadata.h"
#include "scene/components/object.h"
#include "scene/components/skybox.h"
#include "scene/components/target.h"
#include "scene/components/terrain.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"

// The property accessors: a read through the class's getter and a write through its deferred
// setter, so that a document read into a component in a scene waits for the commit like any other
// change. The registered field name, not the accessor's, is what documents use.
#define QN_PROPERTY_ACCESSOR(Accessor, C, V, Get, Set)                                             \
	struct Accessor {                                                                              \
		static V read(const C &object) { return object.Get(); }                                    \
		static void write(C &object, const V &value) { object.Set(value); }                        \
	};

// The same over a member the class keeps public (the light's values, which the render system
// reads directly).
#define QN_MEMBER_ACCESSOR(Accessor, C, V, member, Set)                                            \
	struct Accessor {                                                                              \
		static V read(const C &object) { return object.member; }                                   \
		static void write(C &object, const V &value) { object.Set(value); }                        \
	};

namespace qn {

// For this line read returns GetBackgroundColor as a Color by value, and write passes the new
// value to SetBackgroundColor. The structs sit in qn itself, not in the unnamed namespace, so each
// name must be unique there: a different struct of the same name in another file would break the
// one-definition rule.
QN_PROPERTY_ACCESSOR(BackgroundColorAccessor, Environment, Color, GetBackgroundColor, SetBackgroundColor)
QN_PROPERTY_ACCESSOR(TimeOfDayAccessor, Environment, float, GetTimeOfDay, SetTimeOfDay)
QN_PROPERTY_ACCESSOR(AmbientColorAccessor, Environment, Color, GetAmbientColor, SetAmbientColor)
QN_PROPERTY_ACCESSOR(AmbientIntensityAccessor, Environment, float, GetAmbientIntensity, SetAmbientIntensity)
QN_PROPERTY_ACCESSOR(FogColorAccessor, Environment, Color, GetFogColor, SetFogColor)
QN_PROPERTY_ACCESSOR(FogNearAccessor, Environment, float, GetFogNear, SetFogNear)
QN_PROPERTY_ACCESSOR(FogFarAccessor, Environment, float, GetFogFar, SetFogFar)

QN_PROPERTY_ACCESSOR(TransformPositionAccessor, Transform, Vector3, GetPosition, SetPosition)
QN_PROPERTY_ACCESSOR(TransformRotationAccessor, Transform, Vector3, GetRotation, SetRotation)
QN_PROPERTY_ACCESSOR(TransformScaleAccessor, Transform, Vector3, GetScale, SetScale)

QN_PROPERTY_ACCESSOR(InstancePathAccessor, Instance, std::string, GetPath, SetPath)

QN_PROPERTY_ACCESSOR(TerrainHeightmapAccessor, Terrain, std::string, GetHeightmap, SetHeightmap)
QN_PROPERTY_ACCESSOR(TerrainHeightmapResolutionAccessor, Terrain, IntVector2, GetHeightmapResolution,
	SetHeightmapResolution)
QN_PROPERTY_ACCESSOR(TerrainHeightmapBppAccessor, Terrain, unsigned int, GetHeightmapBpp, SetHeightmapBpp)
QN_PROPERTY_ACCESSOR(TerrainSurfaceShaderAccessor, Terrain, std::string, GetSurfaceShader, SetSurfaceShader)
QN_PROPERTY_ACCESSOR(TerrainSizeAccessor, Terrain, Vector3, GetSize, SetSize)
QN_PROPERTY_ACCESSOR(TerrainPatchSubdivisionThresholdAccessor, Terrain, int, GetSubdivisionThreshold,
	SetSubdivisionThreshold)
QN_PROPERTY_ACCESSOR(TerrainMaxRecursionAccessor, Terrain, int, GetMaxRecursion, SetMaxRecursion)
QN_PROPERTY_ACCESSOR(TerrainMinPrecisionAccessor, Terrain, float, GetMinPrecision, SetMinPrecision)

QN_PROPERTY_ACCESSOR(DecoratorGeometryAccessor, Decorator, std::shared_ptr<RenderGeometry>, GetGeometry, SetGeometry)
QN_PROPERTY_ACCESSOR(DecoratorRangeAccessor, Decorator, float, GetRange, SetRange)
QN_PROPERTY_ACCESSOR(DecoratorDecimateAccessor, Decorator, bool, GetDecimate, SetDecimate)
QN_PROPERTY_ACCESSOR(DecoratorDecimationRangeStartAccessor, Decorator, float, GetDecimateRangeStart,
	SetDecimateRangeStart)

QN_PROPERTY_ACCESSOR(ShaderAccessor, Skybox, std::shared_ptr<GpuShader>, GetShader, SetShader)
QN_PROPERTY_ACCESSOR(LayerAAccessor, Skybox, std::shared_ptr<Texture>, GetLayerA, SetLayerA)
QN_PROPERTY_ACCESSOR(LayerBAccessor, Skybox, std::shared_ptr<Texture>, GetLayerB, SetLayerB)

QN_PROPERTY_ACCESSOR(GeometryAccessor, Object, std::shared_ptr<RenderGeometry>, GetGeometry, SetGeometry)

QN_PROPERTY_ACCESSOR(ZoomFactorAccessor, Camera, float, GetZoomFactor, SetZoomFactor)
QN_PROPERTY_ACCESSOR(ZNearAccessor, Camera, float, GetZNear, SetZNear)
QN_PROPERTY_ACCESSOR(ZFarAccessor, Camera, float, GetZFar, SetZFar)
QN_PROPERTY_ACCESSOR(IsOrthographicAccessor, Camera, bool, GetIsOrthographic, SetIsOrthographic)
QN_PROPERTY_ACCESSOR(OrthographicSizeAccessor, Camera, float, GetOrthographicSize, SetOrthographicSize)

QN_MEMBER_ACCESSOR(LightModelAccessor, Light, Light::Model, model, SetModel)
QN_MEMBER_ACCESSOR(LightShadowAccessor, Light, Light::Shadow, shadow, SetShadow)
QN_MEMBER_ACCESSOR(LightShadowCastAllAccessor, Light, bool, shadow_cast_all, SetShadowCastAll)
QN_MEMBER_ACCESSOR(LightShadowRangeAccessor, Light, float, shadow_range, SetShadowRange)
QN_MEMBER_ACCESSOR(LightShadowBiasAccessor, Light, float, shadow_bias, SetShadowBias)
QN_MEMBER_ACCESSOR(LightShadowSplitAccessor, Light, Vector4, shadow_distribution, SetShadowDistribution)
QN_MEMBER_ACCESSOR(LightZNearAccessor, Light, float, z_near, SetZNear)
// The stored range, 0 included: an unlimited light reads back as 0, not its effective reach.
QN_PROPERTY_ACCESSOR(LightRangeAccessor, Light, float, GetRange, SetRange)
QN_MEMBER_ACCESSOR(LightClipDistanceAccessor, Light, float, clip_distance, SetClipDistance)
QN_MEMBER_ACCESSOR(LightDiffuseColorAccessor, Light, Color, diffuse_color, SetDiffuseColor)
QN_MEMBER_ACCESSOR(LightSpecularColorAccessor, Light, Color, specular_color, SetSpecularColor)
QN_MEMBER_ACCESSOR(LightShadowColorAccessor, Light, Color, shadow_color, SetShadowColor)
QN_MEMBER_ACCESSOR(LightDiffuseIntensityAccessor, Light, float, diffuse_intensity, SetDiffuseIntensity)
QN_MEMBER_ACCESSOR(LightSpecularIntensityAccessor, Light, float, specular_intensity, SetSpecularIntensity)
QN_MEMBER_ACCESSOR(LightConeAngleAccessor, Light, float, cone_angle, SetConeAngle)
QN_MEMBER_ACCESSOR(LightEdgeAngleAccessor, Light, float, edge_angle, SetEdgeAngle)
QN_MEMBER_ACCESSOR(LightProjectionTextureAccessor, Light, std::shared_ptr<Texture>, projection_texture,
	SetProjectionTexture)

QN_PROPERTY_ACCESSOR(MetaDataPathAccessor, Metadata, std::string, GetData, SetData)

namespace {

// The class type of a component class C, linked to its base "Component".
template <typename C> Type *declare_component_class(TypeRegistry &registry) {
	// The returned type is what callers chain their AddField calls onto, so the base link is in
	// place before the first field. The template keyword is there because the expression depends
	// on C; it marks the angle bracket after AddBase as the start of an argument list.
	return registry.GetType<C>()->template AddBase<C, Component>();
}

// For a class that has nothing of its own to store: its type gets the base link and a pointer
// type, but no fields.
template <typename C> void declare_component_without_fields(TypeRegistry &registry) {
	declare_component_class<C>(registry);
	DeclareSharedPtrType<C>(registry);
}

template <typename C, typename V, typename A> TypeField *property(const std::string &hint = {}) {
	// Callers pass the new field to AddField or AddFieldWithDefault, and nothing here deletes it
	// afterwards. The hint is handed on to the property as it is; the declarations below use
	// "file" for paths and "data" for metadata.
	return new ClassProperty<C, V, A>(hint);
}

void declare_transform(TypeRegistry &registry) {
	using T = Transform;
	// The defaults form the identity transform. Scale therefore starts at 1 on each axis, as a
	// default of 0 would flatten whatever the node holds.
	declare_component_class<T>(registry)
		->AddFieldWithDefault("Position", property<T, Vector3, TransformPositionAccessor>(), Vector3(0.f, 0.f, 0.f))
		->AddFieldWithDefault("Rotation", property<T, Vector3, TransformRotationAccessor>(), Vector3(0.f, 0.f, 0.f))
		->AddFieldWithDefault("Scale", property<T, Vector3, TransformScaleAccessor>(), Vector3(1.f, 1.f, 1.f));
	// The class and the shared pointer to it are separate types to the registry, so each component
	// declares both. A new component class needs this second call as well as its fields.
	DeclareSharedPtrType<T>(registry);
}

void declare_instance(TypeRegistry &registry) {
	using T = Instance;
	// The default is an empty path, so an instance that names no file holds the default value.
	declare_component_class<T>(registry)->AddFieldWithDefault(
		"Path", property<T, std::string, InstancePathAccessor>("file"), std::string());
	DeclareSharedPtrType<T>(registry);
}

void declare_terrain(TypeRegistry &registry) {
	using T = Terrain;
	// The type is kept in a local, unlike in the other declarations, because the fields are added
	// over several statements and one of them gets its default separately.
	Type *type = declare_component_class<T>(registry);
	// Where the heights come from, how many and how large the ground is have no default: a
	// document always says them.
	type->AddField("Heightmap", property<T, std::string, TerrainHeightmapAccessor>("file"));
	type->AddField("HeightmapResolution", property<T, IntVector2, TerrainHeightmapResolutionAccessor>());
	TypeField *bpp = property<T, unsigned int, TerrainHeightmapBppAccessor>();
	// The field pointer is used again after AddField, so the field has to be still alive at that
	// point. Swapping in a call that consumed or replaced it would leave the next line writing to
	// a dead object.
	type->AddField("HeightmapBpp", bpp);
	// The u suffix makes the default an unsigned int, the value type of the property; a plain 16
	// would be an int.
	bpp->SetDefault(16u);
	type->AddField("SurfaceShader", property<T, std::string, TerrainSurfaceShaderAccessor>("file"));
	type->AddField("Size", property<T, Vector3, TerrainSizeAccessor>());
	// A document may leave these three out and then gets 16, 24 and 1. The literals follow the
	// value types of the properties, int for the first two and float for the last, and should keep
	// doing so when a number is changed.
	type->AddFieldWithDefault("SubdivisionThreshold", property<T, int, TerrainPatchSubdivisionThresholdAccessor>(), 16)
		->AddFieldWithDefault("MaxRecursion", property<T, int, TerrainMaxRecursionAccessor>(), 24)
		->AddFieldWithDefault("MinPrecision", property<T, float, TerrainMinPrecisionAccessor>(), 1.f);
	DeclareSharedPtrType<T>(registry);
}

void declare_decorator(TypeRegistry &registry) {
	using T = Decorator;
	// Four of the fields write through the setters of Decorator. DataPath has no accessor: it is
	// bound to the member data_path by its offset, so a write to it does not pass through a setter
	// and is not deferred by one. The default DecimateRangeStart of 250 lies inside the default
	// Range of 1000.
	declare_component_class<T>(registry)
		->AddFieldWithDefault("Geometry", property<T, std::shared_ptr<RenderGeometry>, DecoratorGeometryAccessor>(),
			std::shared_ptr<RenderGeometry>())
		->AddFieldWithDefault("Range", property<T, float, DecoratorRangeAccessor>(), 1000.f)
		->AddFieldWithDefault("Decimate", property<T, bool, DecoratorDecimateAccessor>(), true)
		->AddFieldWithDefault("DecimateRangeStart", property<T, float, DecoratorDecimationRangeStartAccessor>(), 250.f)
		->AddFieldWithDefault("DataPath",
			new ClassField<T, std::string>(QN_FIELD_OFFSET(T, data_path), "file"), std::string());
	DeclareSharedPtrType<T>(registry);
}

void declare_skybox(TypeRegistry &registry) {
	using T = Skybox;
	// No defaults: the sky's shader and layers are always written, empty or not.
	declare_component_class<T>(registry)
		->AddField("Shader", property<T, std::shared_ptr<GpuShader>, ShaderAccessor>())
		->AddField("LayerA", property<T, std::shared_ptr<Texture>, LayerAAccessor>())
		->AddField("LayerB", property<T, std::shared_ptr<Texture>, LayerBAccessor>());
	DeclareSharedPtrType<T>(registry);
}

void declare_object(TypeRegistry &registry) {
	using T = Object;
	// A null pointer is the default, so an object without geometry needs no entry for it, in
	// contrast to the skybox, whose empty pointers are written too.
	declare_component_class<T>(registry)->AddFieldWithDefault("Geometry",
		property<T, std::shared_ptr<RenderGeometry>, GeometryAccessor>(), std::shared_ptr<RenderGeometry>());
	DeclareSharedPtrType<T>(registry);
}

// The camera's setters clamp each plane against the other one as stored, so the order in which
// values arrive can matter. On a new camera, whose far plane is 50000, a near plane of 60000 set
// before a far plane of 70000 is stored as 50000; set after it, it is stored as 60000.
void declare_camera(TypeRegistry &registry) {
	using T = Camera;
	// A new camera holds 0.1 and 50000; these defaults are what a document that leaves the
	// planes out reads back.
	declare_component_class<T>(registry)
		->AddFieldWithDefault("ZoomFactor", property<T, float, ZoomFactorAccessor>(), 3.2f)
		->AddFieldWithDefault("ZNear", property<T, float, ZNearAccessor>(), 0.2f)
		->AddFieldWithDefault("ZFar", property<T, float, ZFarAccessor>(), 1000.f)
		->AddFieldWithDefault("IsOrthographic", property<T, bool, IsOrthographicAccessor>(), false)
		->AddFieldWithDefault("OrthographicSize", property<T, float, OrthographicSizeAccessor>(), 1.f);
	DeclareSharedPtrType<T>(registry);
}

// Both light enums are written as their value names; the native name is the registered one.
template <typename E> Type *declare_light_enum(TypeRegistry &registry) {
	// The type is returned so that the caller can chain one AddEnumValue per enumerator. An
	// enumerator added to either enum needs such a call too, or it has no name to be written
	// under.
	return DeclareEnumType<E>(registry, GetTypeName<E>());
}

} // namespace

void DeclareEnvironmentType(TypeRegistry &registry) {
	using T = Environment;
	// One colour serves as the default of the background, ambient and fog colours. Its alpha of 1
	// is part of that default, so black with an alpha of 0 is a different value.
	const Color black(0.f, 0.f, 0.f, 1.f);
	declare_component_class<T>(registry)
		->AddFieldWithDefault("BackgroundColor", property<T, Color, BackgroundColorAccessor>(), black)
		->AddFieldWithDefault("TimeOfDay", property<T, float, TimeOfDayAccessor>(), 0.5f)
		->AddFieldWithDefault("AmbientColor", property<T, Color, AmbientColorAccessor>(), black)
		->AddFieldWithDefault("AmbientIntensity", property<T, float, AmbientIntensityAccessor>(), 1.f)
		->AddFieldWithDefault("FogColor", property<T, Color, FogColorAccessor>(), black)
		->AddFieldWithDefault("FogNear", property<T, float, FogNearAccessor>(), 0.f)
		->AddFieldWithDefault("FogFar", property<T, float, FogFarAccessor>(), 0.f);
	DeclareSharedPtrType<T>(registry);
}

// Covers eight classes. No call uses the result of another, so a new component can be added
// anywhere in the list. Environment, Light and Metadata are not among them: each has an entry
// point of its own, which must be called as well if its type is needed.
void DeclareCoreComponentTypes(TypeRegistry &registry) {
	declare_transform(registry);
	// Target declares no fields, so the generic helper is enough; giving it one would call for a
	// declare function like those of its neighbours.
	declare_component_without_fields<Target>(registry);
	declare_instance(registry);
	declare_terrain(registry);
	declare_decorator(registry);
	declare_skybox(registry);
	declare_object(registry);
	declare_camera(registry);
}

// Range is the one light field read through a getter; the others read the public member, and all
// of them write through a setter. ShadowDistribution starts as four equal parts of 0.25, which add
// up to 1. The angles are in radians: 30 x pi / 180 is about 0.5236 and 10 x pi / 180 about
// 0.1745.
void DeclareLightTypes(TypeRegistry &registry) {
	// Before the fields: their defaults are made through the enums' factories.
	declare_light_enum<Light::Model>(registry)
		->AddEnumValue("Point", Light::Point)
		->AddEnumValue("Linear", Light::Linear)
		->AddEnumValue("Spot", Light::Spot);
	// Documents hold these strings and not the numbers behind them. Renumbering an enumerator
	// leaves existing documents readable, while changing a string such as "ShadowMap" cuts off
	// those that already use it.
	declare_light_enum<Light::Shadow>(registry)
		->AddEnumValue("None", Light::None)
		->AddEnumValue("ProjectionMap", Light::ProjectionMap)
		->AddEnumValue("ShadowMap", Light::ShadowMap);

	using T = Light;
	// Default of the specular and shadow colours; the diffuse colour starts white instead. A new
	// light thus has no specular part twice over, as the specular intensity also defaults to 0.
	const Color black(0.f, 0.f, 0.f, 1.f);
	// A new light holds a shadow range of 0; 100 is what a document that leaves it out reads.
	declare_component_class<T>(registry)
		->AddFieldWithDefault("Model", property<T, Light::Model, LightModelAccessor>(), Light::Point)
		->AddFieldWithDefault("Shadow", property<T, Light::Shadow, LightShadowAccessor>(), Light::None)
		->AddFieldWithDefault("ShadowCastAll", property<T, bool, LightShadowCastAllAccessor>(), false)
		->AddFieldWithDefault("ShadowRange", property<T, float, LightShadowRangeAccessor>(), 100.f)
		->AddFieldWithDefault("ShadowBias", property<T, float, LightShadowBiasAccessor>(), 0.01f)
		->AddFieldWithDefault("ShadowDistribution", property<T, Vector4, LightShadowSplitAccessor>(),
			Vector4(0.25f, 0.25f, 0.25f, 0.25f))
		->AddFieldWithDefault("ZNear", property<T, float, LightZNearAccessor>(), 0.01f)
		->AddFieldWithDefault("Range", property<T, float, LightRangeAccessor>(), 0.f)
		->AddFieldWithDefault("ClipDistance", property<T, float, LightClipDistanceAccessor>(), 250.f)
		->AddFieldWithDefault("DiffuseColor", property<T, Color, LightDiffuseColorAccessor>(), Color(1.f, 1.f, 1.f, 1.f))
		->AddFieldWithDefault("SpecularColor", property<T, Color, LightSpecularColorAccessor>(), black)
		->AddFieldWithDefault("ShadowColor", property<T, Color, LightShadowColorAccessor>(), black)
		->AddFieldWithDefault("DiffuseIntensity", property<T, float, LightDiffuseIntensityAccessor>(), 1.f)
		->AddFieldWithDefault("SpecularIntensity", property<T, float, LightSpecularIntensityAccessor>(), 0.f)
		// 30 and 10 degrees as the constructor stores them, so that a new light writes neither.
		->AddFieldWithDefault("ConeAngle", property<T, float, LightConeAngleAccessor>(), 0.52359879f)
		->AddFieldWithDefault("EdgeAngle", property<T, float, LightEdgeAngleAccessor>(), 0.17453292f)
		->AddFieldWithDefault("ProjectionTexture",
			property<T, std::shared_ptr<Texture>, LightProjectionTextureAccessor>(), std::shared_ptr<Texture>());
	DeclareSharedPtrType<T>(registry);
}

// The registered name is Data, although the accessor is called MetaDataPathAccessor; the value is
// the string that GetData returns, and it carries the hint "data" where path fields carry "file".
// An empty string is the default.
void DeclareMetadataType(TypeRegistry &registry) {
	using T = Metadata;
	declare_component_class<T>(registry)->AddFieldWithDefault(
		"Data", property<T, std::string, MetaDataPathAccessor>("data"), std::string());
	DeclareSharedPtrType<T>(registry);
}

} // namespace qn
