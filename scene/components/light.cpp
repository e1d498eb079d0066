#include "scene/components/light.h"

#include "scene/components/transform.h"

namespace qn {

Frustum ComputeSpotLightFrustum(const Transform &transform, const Light &light) {
	return MakePerspectiveFrustum(light.z_near, light.GetEffectiveRange(), 2.f * (light.cone_angle + light.edge_angle),
		Vector2(1.f, 1.f), transform.GetWorld());
}

} // namespace qn
