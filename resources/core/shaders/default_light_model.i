// Lambert diffuse and Blinn-Phong specular, in view space (the eye at the origin).

LightModelOut ComputeLightModel(vec3 view_position, vec3 normal, vec3 to_light, float specular_exponent) {
	LightModelOut result;
	vec3 n = normalize(normal);
	vec3 l = normalize(to_light);
	float n_dot_l = dot(n, l);
	result.diffuse = max(n_dot_l, 0.0);
	vec3 h = normalize(l - normalize(view_position));
	result.specular = n_dot_l > 0.0 ? pow(max(dot(n, h), 0.0), max(specular_exponent, 1.0)) : 0.0;
	return result;
}

// Fall-off of point and spot lights with distance; none for a light without range.
float ComputeLightAttenuation(float distance_to_light) {
	if (vLightState.x <= 0.0)
		return 1.0;
	return max(1.0 - distance_to_light / vLightState.x, 0.0);
}

// 1 inside the spot's cone, 0 outside its edge, smooth in between.
float ComputeSpotFactor(vec3 to_light) {
	float c = dot(normalize(-to_light), normalize(vLightViewDirection));
	return smoothstep(vLightState.z, max(vLightState.y, vLightState.z + 0.0001), c);
}
