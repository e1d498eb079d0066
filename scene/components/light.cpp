#include "scene/components/light.h"

#include "scene/components/member_setter.h"
#include "scene/components/transform.h"

namespace qn {

void Light::SetModel(Model value) { SetMemberOrQueue(*this, &Light::model, value); }
void Light::SetShadow(Shadow value) { SetMemberOrQueue(*this, &Light::shadow, value); }
void Light::SetShadowCastAll(bool value) { SetMemberOrQueue(*this, &Light::shadow_cast_all, value); }
void Light::SetShadowRange(float value) { SetMemberOrQueue(*this, &Light::shadow_range, value); }
void Light::SetShadowBias(float value) { SetMemberOrQueue(*this, &Light::shadow_bias, value); }
void Light::SetShadowDistribution(const Vector4 & value) { SetMemberOrQueue(*this, &Light::shadow_distribution, value); }
void Light::SetZNear(float value) { SetMemberOrQueue(*this, &Light::z_near, value); }
void Light::SetRange(float value) { SetMemberOrQueue(*this, &Light::range, value); }
void Light::SetClipDistance(float value) { SetMemberOrQueue(*this, &Light::clip_distance, value); }
void Light::SetDiffuseColor(const Color & value) { SetMemberOrQueue(*this, &Light::diffuse_color, value); }
void Light::SetSpecularColor(const Color & value) { SetMemberOrQueue(*this, &Light::specular_color, value); }
void Light::SetShadowColor(const Color & value) { SetMemberOrQueue(*this, &Light::shadow_color, value); }
void Light::SetDiffuseIntensity(float value) { SetMemberOrQueue(*this, &Light::diffuse_intensity, value); }
void Light::SetSpecularIntensity(float value) { SetMemberOrQueue(*this, &Light::specular_intensity, value); }
void Light::SetConeAngle(float value) { SetMemberOrQueue(*this, &Light::cone_angle, value); }
void Light::SetEdgeAngle(float value) { SetMemberOrQueue(*this, &Light::edge_angle, value); }
void Light::SetProjectionTexture(const std::shared_ptr<Texture> & value) { SetMemberOrQueue(*this, &Light::projection_texture, value); }

Frustum ComputeSpotLightFrustum(const Transform &transform, const Light &light) {
	return MakePerspectiveFrustum(light.z_near, light.GetEffectiveRange(), 2.f * (light.cone_angle + light.edge_angle),
		Vector2(1.f, 1.f), transform.GetWorld());
}

} // namespace qn
