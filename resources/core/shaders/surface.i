// The pass template of every surface program. The render system prefixes the defines of the
// surface, the pass and the variant, and puts the surface's own code where %shader_code% stands.
// Positions and normals reaching the pixel stage are in view space; vDepth is the view depth.

variant {
	vertex {
		out {
			float vDepth;
			vec3 vViewPos;
			vec3 vPixelPos;
			vec3 vPixelNormal;
			mat4 vSkinMatrix;
			mat3 vSkinNormalMatrix;
			vec4 vProjPos;
			vec4 vPrevProjPos;
			vec4 vPixelPickingId;
			vec2 vTerrainUV;
			mat3 vInstanceNormalMatrix;
			mat3 vInstanceNormalViewMatrix;
		}

		global %{
#ifdef IS_TERRAIN
// The patch's vertices span 0..1 over the patch; the heightmap covers the whole terrain.
vec2 TerrainUV(vec3 p) {
	return (vTerrainPatchOrigin.xz + p.xz * vTerrainPatchSize.xz) / vTerrainSize.xz;
}

float TerrainHeight(vec2 uv) {
	return texture2D(vTerrainHeightmap, uv).r * vTerrainSize.y;
}

vec3 TerrainPosition(vec3 p, vec2 uv) {
	return vec3(vTerrainPatchOrigin.x + p.x * vTerrainPatchSize.x, TerrainHeight(uv),
		vTerrainPatchOrigin.z + p.z * vTerrainPatchSize.z);
}

vec3 TerrainNormal(vec2 uv) {
	vec2 texel = 1.0 / max(vTerrainHeightmapSize, vec2(1.0, 1.0));
	float dx = TerrainHeight(uv + vec2(texel.x, 0.0)) - TerrainHeight(uv - vec2(texel.x, 0.0));
	float dz = TerrainHeight(uv + vec2(0.0, texel.y)) - TerrainHeight(uv - vec2(0.0, texel.y));
	vec2 step_size = 2.0 * texel * vTerrainSize.xz;
	return normalize(vec3(-dx / step_size.x, 1.0, -dz / step_size.y));
}
#endif

#ifdef USE_HW_INSTANCING
mat3 _InstanceNormalMatrix() {
	mat3 m = _mat4_to_mat3(vInstanceModelMatrix);
	return mat3(normalize(m[0]), normalize(m[1]), normalize(m[2]));
}

#define vModelMatrix vInstanceModelMatrix
#define vPreviousModelMatrix vInstancePreviousModelMatrix
#define vPickingId vInstancePickingId
#define vNormalMatrix _InstanceNormalMatrix()
#define vNormalViewMatrix (_mtx_mul(_mat4_to_mat3(vViewMatrix), _InstanceNormalMatrix()))
#define vModelViewMatrix (_mtx_mul(vViewMatrix, vInstanceModelMatrix))
#define vModelViewProjectionMatrix (_mtx_mul(vViewProjectionMatrix, vInstanceModelMatrix))
#endif
		%}

		source %{
	vec3 %position%;
	vec3 %normal%;
#ifdef IS_TERRAIN
	vTerrainUV = TerrainUV(vPosition);
#endif
#ifndef VERTEX_SHADER_WRITES_TO_POSITION
#ifdef IS_TERRAIN
	%position% = TerrainPosition(vPosition, vTerrainUV);
#else
	%position% = vPosition;
#endif
#endif
#ifndef VERTEX_SHADER_WRITES_TO_NORMAL
#ifdef IS_TERRAIN
	%normal% = TerrainNormal(vTerrainUV);
#else
	%normal% = vNormal;
#endif
#endif
#ifdef USE_SKINNING
	vSkinMatrix = BuildSkinMatrix();
	vSkinNormalMatrix = _mat4_to_mat3(vSkinMatrix);
#endif
#ifdef USE_HW_INSTANCING
	vInstanceNormalMatrix = vNormalMatrix;
	vInstanceNormalViewMatrix = vNormalViewMatrix;
#endif

%shader_code%

	vec3 rest_position = %position%;
#ifdef USE_SKINNING
	%position% = _mtx_mul(vSkinMatrix, vec4(%position%, 1.0)).xyz;
	%normal% = _mtx_mul(vSkinNormalMatrix, %normal%);
#endif
	vec4 view_position = _mtx_mul(vModelViewMatrix, vec4(%position%, 1.0));
	vViewPos = view_position.xyz;
	vDepth = view_position.z;
#ifdef PIXEL_SHADER_REQUIRES_VPIXELPOS
	vPixelPos = view_position.xyz;
#endif
#ifdef PIXEL_SHADER_REQUIRES_VPIXELNORMAL
	vPixelNormal = _mtx_mul(vNormalViewMatrix, %normal%);
#endif
	%out.position% = _mtx_mul(vModelViewProjectionMatrix, vec4(%position%, 1.0));
#ifdef IS_POSTPROCESS_VELOCITY_PASS
	vProjPos = %out.position%;
	vec3 previous_position = %position%;
#ifdef USE_SKINNING
	previous_position = _mtx_mul(BuildPreviousSkinMatrix(), vec4(rest_position, 1.0)).xyz;
#endif
	vPrevProjPos = _mtx_mul(vProjectionMatrix, _mtx_mul(vPreviousViewMatrix, _mtx_mul(vPreviousModelMatrix, vec4(previous_position, 1.0))));
#endif
#ifdef IS_PICKING_PASS
	vPixelPickingId = vPickingId;
#endif
		%}
	}

	pixel {
		global %{
#ifdef USE_HW_INSTANCING
mat3 _Renormalise(mat3 m) {
	return mat3(normalize(m[0]), normalize(m[1]), normalize(m[2]));
}

#define vNormalMatrix _Renormalise(vInstanceNormalMatrix)
#define vNormalViewMatrix _Renormalise(vInstanceNormalViewMatrix)
#endif
		%}

		source %{
#if defined(PIXEL_SHADER_REQUIRES_VPIXELNORMAL) && !defined(PIXEL_SHADER_WRITES_TO_NORMAL)
	vec3 %normal% = normalize(vPixelNormal);
#else
	vec3 %normal% = vec3(0.0, 0.0, -1.0);
#endif
	vec3 %diffuse% = vec3(1.0, 1.0, 1.0);
	vec3 %specular% = vec3(0.0, 0.0, 0.0);
	float %glossiness% = 0.25;
	vec3 %constant% = vec3(0.0, 0.0, 0.0);
	float %opacity% = 1.0;

%shader_code%

#ifdef ALPHA_TEST_THRESHOLD
	if (%opacity% < ALPHA_TEST_THRESHOLD)
		discard;
#endif
#ifndef PIXEL_SHADER_WRITES_TO_FRAGMENT
#ifdef IS_DEPTH_PASS
	%out.color% = vec4(gl_FragCoord.z, gl_FragCoord.z, gl_FragCoord.z, 1.0);
#if GLSL_API != 100
	%out.depth% = gl_FragCoord.z;
#endif
#endif
#ifdef IS_FORWARD_CONSTANT_PASS
	vec3 lit_constant = %diffuse% * vAmbientColor + %constant%;
	%out.color% = vec4(mix(lit_constant, vFogColor, ComputeFogFactor(vDepth)), %opacity%);
#endif
#ifdef IS_FORWARD_LIGHT_CONTRIBUTION_PASS
	vec3 to_light;
	float attenuation = 1.0;
#ifdef LINEAR_LIGHT_MODEL
	to_light = -vLightViewDirection;
#else
	to_light = vLightViewPosition - vViewPos;
	attenuation = ComputeLightAttenuation(length(to_light));
#endif
#ifdef SPOT_LIGHT_MODEL
	attenuation *= ComputeSpotFactor(to_light);
#endif
	LightModelOut light_model = ComputeLightModel(vViewPos, %normal%, to_light, %glossiness% * 96.0);
	vec3 light_diffuse = vLightDiffuseColor;
#ifdef USE_PROJECTION_MAP
	vec4 projected = _mtx_mul(vLightShadowMatrix[0], vec4(vViewPos, 1.0));
	light_diffuse *= texture2D(vLightProjectionMap, projected.xy / projected.w).rgb;
#endif
	vec3 light_color = (%diffuse% * light_diffuse * light_model.diffuse +
		%specular% * vLightSpecularColor * light_model.specular) * attenuation;
#ifdef LIGHT_CAST_SHADOW
#ifdef POINT_LIGHT_MODEL
	float lit = ComputePointLightShadowPCF(vViewPos);
#endif
#ifdef LINEAR_LIGHT_MODEL
	float lit = ComputeLinearLightShadowPCF(vViewPos);
#endif
#ifdef SPOT_LIGHT_MODEL
	float lit = ComputeShadowPCF(vViewPos);
#endif
	light_color *= mix(vLightShadowColor, vec3(1.0, 1.0, 1.0), lit);
#endif
	%out.color% = vec4(light_color, %opacity% * (1.0 - ComputeFogFactor(vDepth)));
#endif
#ifdef IS_DEFERRED_ATTRIBUTE_PASS
	%out.color0% = PackNormalDepth(%normal%, vDepth);
	%out.color1% = vec4(%diffuse%, %opacity%);
	%out.color2% = vec4(%specular%, %glossiness%);
	%out.color3% = vec4(%constant%, 1.0);
#endif
#ifdef IS_POSTPROCESS_NORMALDEPTH_PASS
	%out.color% = PackNormalDepth(%normal%, vDepth);
#endif
#ifdef IS_POSTPROCESS_VELOCITY_PASS
	%out.color% = vec4(vProjPos.xy / vProjPos.w - vPrevProjPos.xy / vPrevProjPos.w, 0.0, 1.0);
#endif
#ifdef IS_PICKING_PASS
	%out.color% = vPixelPickingId;
#endif
#endif
		%}
	}
}
