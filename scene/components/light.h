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

	std::string GetTypeName() const override { return "Light"; }
	QN_COMPONENT_SHARED_PTR

	// The stored range; 0 means unlimited.
	float GetRange() const { return range; }
	// How far the light reaches: the range, or 500000 for an unlimited one.
	float GetEffectiveRange() const { return range > 0.f ? range : 500000.f; }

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
	float edge_angle = 0.17453294f;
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
