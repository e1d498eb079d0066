/*
 * Holds one constant table of the names, types and array sizes of the built-in shader variables
 * and looks entries up by id or by name. The position in the table is the id, with the attributes
 * first and the uniforms after them. The name getters go through GetBuiltinVariable, and
 * FindBuiltinUniform searches by calling GetBuiltinUniformName for one index after another.
 */
#include "engine/shader/shader_builtins.h"

namespace qn {

namespace {

using T = ShaderType;

// Moving or inserting a row renumbers the ids behind it. A new row needs kBuiltinCount raised, and
// a new attribute kBuiltinAttributeCount too; a count above the number of rows would leave entries
// with a null name. vClock, the eighteenth row, has id 17 and so uniform index 0.
const BuiltinShaderVariable kBuiltins[kBuiltinCount] = {
	{"vPosition", T::vec3, 0},
	{"vNormal", T::vec3, 0},
	{"vUV0", T::vec2, 0},
	{"vUV1", T::vec2, 0},
	{"vUV2", T::vec2, 0},
	{"vUV3", T::vec2, 0},
	{"vColor0", T::vec4, 0},
	{"vColor1", T::vec4, 0},
	{"vColor2", T::vec4, 0},
	{"vColor3", T::vec4, 0},
	{"vTangent", T::vec3, 0},
	{"vBitangent", T::vec3, 0},
	{"vBoneIndex", T::vec4, 0},
	{"vBoneWeight", T::vec4, 0},
	{"vInstanceModelMatrix", T::mat4, 0},
	{"vInstancePreviousModelMatrix", T::mat4, 0},
	{"vInstancePickingId", T::vec4, 0},
	{"vClock", T::float_, 0},
	{"vViewport", T::vec4, 0},
	{"vTechniqueIsForward", T::int_, 0},
	{"vFxScale", T::int_, 0},
	{"vInverseInternalResolution", T::vec4, 0},
	{"vInverseViewportSize", T::vec4, 0},
	{"vAmbientColor", T::vec3, 0},
	{"vFogColor", T::vec3, 0},
	{"vFogState", T::vec3, 0},
	{"vDepthBuffer", T::tex2D, 0},
	{"vFrameBuffer", T::tex2D, 0},
	{"vGBuffer0", T::tex2D, 0},
	{"vGBuffer1", T::tex2D, 0},
	{"vGBuffer2", T::tex2D, 0},
	{"vGBuffer3", T::tex2D, 0},
	{"vViewVector", T::vec3, 0},
	{"vViewPosition", T::vec4, 0},
	{"vViewState", T::vec4, 0},
	{"vModelMatrix", T::mat4, 0},
	{"vInverseModelMatrix", T::mat4, 0},
	{"vNormalMatrix", T::mat3, 0},
	{"vPreviousModelMatrix", T::mat4, 0},
	{"vViewMatrix", T::mat4, 0},
	{"vInverseViewMatrix", T::mat4, 0},
	{"vModelViewMatrix", T::mat4, 0},
	{"vNormalViewMatrix", T::mat3, 0},
	{"vProjectionMatrix", T::mat4, 0},
	{"vViewProjectionMatrix", T::mat4, 0},
	{"vModelViewProjectionMatrix", T::mat4, 0},
	{"vInverseViewProjectionMatrix", T::mat4, 0},
	{"vInverseViewProjectionMatrixAtOrigin", T::mat4, 0},
	{"vPreviousViewMatrix", T::mat4, 0},
	{"vInversePreviousViewMatrix", T::mat4, 0},
	{"vLightState", T::vec4, 0},
	{"vLightDiffuseColor", T::vec3, 0},
	{"vLightSpecularColor", T::vec3, 0},
	{"vLightShadowColor", T::vec3, 0},
	{"vLightViewPosition", T::vec3, 0},
	{"vLightViewDirection", T::vec3, 0},
	{"vLightShadowMatrix", T::mat4, 6},
	{"vInverseShadowMapSize", T::float_, 0},
	{"vLightShadowMap", T::texShadow, 0},
	{"vLightPSSMSliceDistance", T::vec4, 0},
	{"vViewToLightMatrix", T::mat4, 0},
	{"vLightProjectionMap", T::tex2D, 0},
	{"vBoneMatrix", T::mat4, 48},
	{"vPreviousBoneMatrix", T::mat4, 48},
	{"vPickingId", T::vec4, 0},
	{"vTerrainHeightmap", T::tex2D, 0},
	{"vTerrainHeightmapSize", T::vec2, 0},
	{"vTerrainSize", T::vec3, 0},
	{"vTerrainPatchOrigin", T::vec3, 0},
	{"vTerrainPatchSize", T::vec3, 0},
};

} // namespace

// An id of 70 or more gives entry 0, vPosition, so the reference is valid for any argument.
const BuiltinShaderVariable &GetBuiltinVariable(uint8_t id) { return kBuiltins[id < kBuiltinCount ? id : 0]; }

std::string GetBuiltinAttributeName(uint8_t id) { return GetBuiltinVariable(id).name; }

std::string GetBuiltinUniformName(uint8_t index) {
	// The cast keeps 8 bits: index 53 becomes id 70 and falls back to vPosition, while 255 + 17 =
	// 272 wraps to id 16.
	return GetBuiltinVariable(static_cast<uint8_t>(index + kBuiltinAttributeCount)).name;
}

uint8_t FindBuiltinUniform(std::string_view name) {
	// Attributes are not searched, so "vNormal" gives 0xff.
	for (uint8_t i = 0; i < kBuiltinUniformCount; ++i)
		if (GetBuiltinUniformName(i) == name)
			return i;
	return 0xff;
}

} // namespace qn
