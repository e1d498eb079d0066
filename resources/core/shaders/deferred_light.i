// What the deferred light passes share: reading the G-buffer back into a view-space position
// and the surface values the attribute pass stored there.

struct GBufferSample {
	vec3 position; // view space
	vec3 normal;   // view space
	vec3 diffuse;
	vec3 specular;
	float glossiness;
	vec3 constant;
};

// The pixel's place in the G-buffer textures, which cover the internal resolution.
vec2 GBufferUV() {
	return gl_FragCoord.xy * vInverseInternalResolution.xy;
}

// False where the attribute pass wrote nothing: the G-buffer keeps its clear value there, and
// no unit normal packs to zero in all three channels (a normal facing the camera head-on packs
// to a zero z, so z alone cannot tell).
bool ReadGBuffer(out GBufferSample s) {
	vec2 uv = GBufferUV();
	vec4 packed_value = texture2D(vGBuffer0, uv);
	s.position = vec3(0.0, 0.0, 0.0);
	s.normal = vec3(0.0, 0.0, 1.0);
	s.diffuse = vec3(0.0, 0.0, 0.0);
	s.specular = vec3(0.0, 0.0, 0.0);
	s.glossiness = 0.0;
	s.constant = vec3(0.0, 0.0, 0.0);
	if (dot(packed_value.xyz, packed_value.xyz) == 0.0)
		return false;
	float depth;
	UnpackNormalDepth(packed_value, s.normal, depth);
	// Back through the projection at the stored view depth: the pixel's normalised device
	// coordinates fix x and y once z is known, whatever the projection's offsets.
	vec2 ndc = (gl_FragCoord.xy - vViewport.xy) * vInverseViewportSize.xy * 2.0 - 1.0;
	float w = vProjectionMatrix[2][3] * depth + vProjectionMatrix[3][3];
	float x = (ndc.x * w - vProjectionMatrix[2][0] * depth - vProjectionMatrix[3][0]) / vProjectionMatrix[0][0];
	float y = (ndc.y * w - vProjectionMatrix[2][1] * depth - vProjectionMatrix[3][1]) / vProjectionMatrix[1][1];
	s.position = vec3(x, y, depth);
	vec4 diffuse = texture2D(vGBuffer1, uv);
	vec4 specular = texture2D(vGBuffer2, uv);
	s.diffuse = diffuse.rgb;
	s.specular = specular.rgb;
	s.glossiness = specular.a;
	s.constant = texture2D(vGBuffer3, uv).rgb;
	return true;
}

// The light's colour on the stored surface, the same terms the forward light passes use.
vec3 ComputeDeferredLight(GBufferSample s, vec3 to_light, float attenuation) {
	LightModelOut light_model = ComputeLightModel(s.position, s.normal, to_light, s.glossiness * 96.0);
	return (s.diffuse * vLightDiffuseColor * light_model.diffuse +
		s.specular * vLightSpecularColor * light_model.specular) * attenuation;
}
