#pragma once

#include "engine/render/shadow_split.h"
#include "foundation/color.h"
#include "foundation/frustum.h"
#include "foundation/vector4.h"
#include "reflection/type_registry.h"
#include "scene/graph/component.h"

#include <memory>
#include <vector>

namespace qn {

class Texture;
class Transform;

// A light on a node: the values the render system reads, each with its deferred setter.
class Light : public Component, public std::enable_shared_from_this<Light> {
public:
	enum Model : int32_t { Point = 0, Linear = 1, Spot = 2 };
	enum Shadow : int32_t { None = 0, ProjectionMap = 1, ShadowMap = 2 };

	Light();

	std::string GetTypeName() const override { return "Light"; }
	std::string GetAspect() const override { return "Light"; }
	QN_COMPONENT_SHARED_PTR

	// Getters read at once.
	Model GetModel() const { return model; }
	Shadow GetShadow() const { return shadow; }
	bool GetShadowCastAll() const { return shadow_cast_all; }
	float GetShadowRange() const { return shadow_range; }
	float GetShadowBias() const { return shadow_bias; }
	const Vector4 &GetShadowDistribution() const { return shadow_distribution; }
	float GetZNear() const { return z_near; }
	// The stored range; 0 means unlimited.
	float GetRange() const { return range; }
	// How far the light reaches: the range, or 500000 for an unlimited one.
	float GetEffectiveRange() const { return range > 0.f ? range : 500000.f; }
	float GetClipDistance() const { return clip_distance; }
	const Color &GetDiffuseColor() const { return diffuse_color; }
	const Color &GetSpecularColor() const { return specular_color; }
	const Color &GetShadowColor() const { return shadow_color; }
	float GetDiffuseIntensity() const { return diffuse_intensity; }
	float GetSpecularIntensity() const { return specular_intensity; }
	float GetConeAngle() const { return cone_angle; }
	float GetEdgeAngle() const { return edge_angle; }
	const std::shared_ptr<Texture> &GetProjectionTexture() const { return projection_texture; }

	// Deferred setters (stored at once while no owner queue holds the light). Where a value is
	// clamped, the clamp is taken when the value is stored, against the other values then held:
	// the ranges, bias and clip distance are kept at 0 or above, the shadow distribution in
	// [0, 1], the near plane of a limited light in [0.001, Range], and each spot angle at 0 or
	// above with ConeAngle + EdgeAngle at most a right angle.
	void SetModel(Model value);
	void SetShadow(Shadow value);
	void SetShadowCastAll(bool value);
	void SetShadowRange(float value);
	void SetShadowBias(float value);
	// How the shadow range is split between the cascades.
	void SetShadowDistribution(const Vector4 &value);
	void SetZNear(float value);
	void SetRange(float value);
	void SetClipDistance(float value);
	void SetDiffuseColor(const Color &value);
	void SetSpecularColor(const Color &value);
	void SetShadowColor(const Color &value);
	void SetDiffuseIntensity(float value);
	void SetSpecularIntensity(float value);
	void SetConeAngle(float value);
	void SetEdgeAngle(float value);
	void SetProjectionTexture(const std::shared_ptr<Texture> &value);

	Model model = Point;
	Shadow shadow = None;
	bool shadow_cast_all = false;
	float shadow_range = 0.f; // a document that leaves it out reads 100 instead
	float shadow_bias = 0.01f;
	Vector4 shadow_distribution{0.25f, 0.25f, 0.25f, 0.25f};
	float z_near = 0.01f;
	float range = 0.f;
	float clip_distance = 250.f;
	Color diffuse_color{1.f, 1.f, 1.f, 1.f};
	Color specular_color{0.f, 0.f, 0.f, 1.f};
	Color shadow_color{0.f, 0.f, 0.f, 1.f};
	float diffuse_intensity = 1.f;
	float specular_intensity = 0.f;
	float cone_angle = 0.52359879f;
	float edge_angle = 0.17453292f; // 10 degrees
	std::shared_ptr<Texture> projection_texture;
	// Refilled by the render system whenever it draws the light's shadows; not a property.
	std::vector<ShadowSplit> shadow_splits;
};

// The spot light's view volume: field of view 2 x (cone + edge angle), aspect (1, 1), from its
// near plane to its effective range, placed by the transform's world matrix.
Frustum ComputeSpotLightFrustum(const Transform &transform, const Light &light);

} // namespace qn

QN_TYPE_NAME(qn::Light::Model, "LightModel")
QN_TYPE_NAME(qn::Light::Shadow, "LightShadow")
