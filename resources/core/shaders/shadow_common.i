// Shadow-map sampling for the light passes. Every light's splits live in one depth texture; the
// shadow matrices take a view-space position to that texture's coordinates and depth.

float SampleShadowTap(vec3 coord) {
#if GLSL_API == 330
	return shadow2D(vLightShadowMap, coord);
#else
	return shadow2D(vLightShadowMap, coord).r;
#endif
}

// The lit fraction over 5 x 5 compare taps around the position's texel in split `slice`.
float ComputeShadowSlicePCF(vec3 view_position, int slice) {
	vec4 p = _mtx_mul(vLightShadowMatrix[slice], vec4(view_position - vec3(0.0, 0.0, vLightState.w), 1.0));
	vec3 coord = p.xyz / p.w;
	float lit = 0.0;
	for (int y = -2; y <= 2; ++y) {
		for (int x = -2; x <= 2; ++x) {
			lit += SampleShadowTap(coord + vec3(float(x), float(y), 0.0) * vInverseShadowMapSize);
		}
	}
	return lit / 25.0;
}

// Spot lights: one split over the whole map.
float ComputeShadowPCF(vec3 view_position) {
	return ComputeShadowSlicePCF(view_position, 0);
}

// Point lights: the cube face the direction from the light points at (0 +z, 2 -z, 1 +x, 3 -x,
// 5 +y, 4 -y).
float ComputePointLightShadowPCF(vec3 view_position) {
	vec3 d = _mtx_mul(vViewToLightMatrix, vec4(view_position, 1.0)).xyz;
	vec3 a = abs(d);
	int face;
	if (a.z >= a.x && a.z >= a.y)
		face = d.z >= 0.0 ? 0 : 2;
	else if (a.x >= a.y)
		face = d.x >= 0.0 ? 1 : 3;
	else
		face = d.y >= 0.0 ? 5 : 4;
	return ComputeShadowSlicePCF(view_position, face);
}

// Linear lights: the cascade by view depth; the last one fades to unshadowed over its final
// quarter, and beyond it nothing is shadowed.
float ComputeLinearLightShadowPCF(vec3 view_position) {
	float depth = view_position.z;
	vec4 far_distance = vLightPSSMSliceDistance;
	if (depth < far_distance.x)
		return ComputeShadowSlicePCF(view_position, 0);
	if (depth < far_distance.y)
		return ComputeShadowSlicePCF(view_position, 1);
	if (depth < far_distance.z)
		return ComputeShadowSlicePCF(view_position, 2);
	if (depth >= far_distance.w)
		return 1.0;
	float fade_start = far_distance.w - (far_distance.w - far_distance.z) * 0.25;
	float fade = clamp((depth - fade_start) / max(far_distance.w - fade_start, 0.0001), 0.0, 1.0);
	return mix(ComputeShadowSlicePCF(view_position, 3), 1.0, fade);
}
