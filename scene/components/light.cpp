/*
 * Stores a light's settings through deferred setters and derives the spot light's view volume from
 * them. A clamp that needs only the new value is taken before the change is queued; one that needs
 * another member runs inside the queued function, against what is stored by then. The order of
 * calls therefore matters: set the range before the near plane, and lower one spot angle before
 * raising the other.
 */
#include "scene/components/light.h"

#include "reflection/type_registry.h"
#include "scene/components/member_setter.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_type_names.h"

#include <algorithm>

namespace qn {

namespace {

// A right angle as a 32-bit float: the most a spot light's cone and edge angles may add up to.
constexpr float kRightAngle = 1.5707964f;

// Written as "greater than" so that NaN gives 0 as well.
float not_negative(float v) { return v > 0.f ? v : 0.f; }
float unit_interval(float v) { return v < 0.f ? 0.f : std::min(v, 1.f); }

} // namespace

Light::Light() {
	if (g_type_registry)
		type = g_type_registry->GetType<Light>();
}

void Light::SetModel(Model value) { SetMemberOrQueue(*this, &Light::model, value); }
void Light::SetShadow(Shadow value) { SetMemberOrQueue(*this, &Light::shadow, value); }
void Light::SetShadowCastAll(bool value) { SetMemberOrQueue(*this, &Light::shadow_cast_all, value); }
void Light::SetShadowRange(float value) { SetMemberOrQueue(*this, &Light::shadow_range, not_negative(value)); }
void Light::SetShadowBias(float value) { SetMemberOrQueue(*this, &Light::shadow_bias, not_negative(value)); }

void Light::SetShadowDistribution(const Vector4 &value) {
	// Each share is clamped by itself and the sum is not normalised: four shares of 0.5 are stored
	// unchanged.
	const Vector4 clamped(unit_interval(value.x), unit_interval(value.y), unit_interval(value.z), unit_interval(value.w));
	SetMemberOrQueue(*this, &Light::shadow_distribution, clamped);
}

// The clamps that depend on another value read it when the value is stored, not when it is set.
void Light::SetZNear(float value) {
	// With a range of 10, a value of 0 is stored as 0.001 and 25 as 10. With a range of 0 the
	// value is stored as given.
	ApplyOrQueue(*this, [value](Light &light) {
		// An unlimited light has no far plane to stay below.
		if (light.range > 0.001f)
			light.z_near = value < 0.001f ? 0.001f : std::min(value, light.range);
		else
			light.z_near = value;
	});
}

void Light::SetRange(float value) { SetMemberOrQueue(*this, &Light::range, not_negative(value)); }
void Light::SetClipDistance(float value) { SetMemberOrQueue(*this, &Light::clip_distance, std::max(value, 0.f)); }
void Light::SetDiffuseColor(const Color &value) { SetMemberOrQueue(*this, &Light::diffuse_color, value); }
void Light::SetSpecularColor(const Color &value) { SetMemberOrQueue(*this, &Light::specular_color, value); }
void Light::SetShadowColor(const Color &value) { SetMemberOrQueue(*this, &Light::shadow_color, value); }
void Light::SetDiffuseIntensity(float value) { SetMemberOrQueue(*this, &Light::diffuse_intensity, value); }
void Light::SetSpecularIntensity(float value) { SetMemberOrQueue(*this, &Light::specular_intensity, value); }

void Light::SetConeAngle(float value) {
	ApplyOrQueue(*this, [value](Light &light) {
		// With the default edge angle of 0.1745, a cone angle of 1.5 is cut to 1.5708 - 0.1745 =
		// 1.3963.
		light.cone_angle = value < 0.f ? 0.f : std::min(kRightAngle - light.edge_angle, value);
	});
}

void Light::SetEdgeAngle(float value) {
	ApplyOrQueue(*this, [value](Light &light) {
		light.edge_angle = value < 0.f ? 0.f : std::min(kRightAngle - light.cone_angle, value);
	});
}

void Light::SetProjectionTexture(const std::shared_ptr<Texture> &value) {
	SetMemberOrQueue(*this, &Light::projection_texture, value);
}

Frustum ComputeSpotLightFrustum(const Transform &transform, const Light &light) {
	// The cone and edge angles are measured from the light's axis, hence the doubling: the
	// defaults of 30 and 10 degrees give a field of view of 80.
	return MakePerspectiveFrustum(light.z_near, light.GetEffectiveRange(), 2.f * (light.cone_angle + light.edge_angle),
		Vector2(1.f, 1.f), transform.GetWorld());
}

} // namespace qn
