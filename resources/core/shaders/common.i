// Functions every surface program may call, in both stages unless marked otherwise.

struct LightModelOut {
	float diffuse;
	float specular;
};

// A view-space normal and a linear depth packed into one colour target, and back.
vec4 PackNormalDepth(vec3 normal, float depth) {
	return vec4(normalize(normal) * 0.5 + 0.5, depth);
}

void UnpackNormalDepth(vec4 packed_value, out vec3 normal, out float depth) {
	normal = packed_value.xyz * 2.0 - 1.0;
	depth = packed_value.w;
}

// 0 before the fog starts, 1 at and beyond its far distance; 0 with fog off.
float ComputeFogFactor(float depth) {
	if (vFogState.z <= 0.0)
		return 0.0;
	return clamp((depth - vFogState.x) * vFogState.z, 0.0, 1.0);
}

#ifdef IS_VERTEX_SHADER
// The blend of the current bones over the vertex's four bone slots.
mat4 BuildSkinMatrix() {
	return vBoneMatrix[int(vBoneIndex.x)] * vBoneWeight.x + vBoneMatrix[int(vBoneIndex.y)] * vBoneWeight.y +
		vBoneMatrix[int(vBoneIndex.z)] * vBoneWeight.z + vBoneMatrix[int(vBoneIndex.w)] * vBoneWeight.w;
}

// The same blend over the previous frame's bones, for motion vectors.
mat4 BuildPreviousSkinMatrix() {
	return vPreviousBoneMatrix[int(vBoneIndex.x)] * vBoneWeight.x + vPreviousBoneMatrix[int(vBoneIndex.y)] * vBoneWeight.y +
		vPreviousBoneMatrix[int(vBoneIndex.z)] * vBoneWeight.z + vPreviousBoneMatrix[int(vBoneIndex.w)] * vBoneWeight.w;
}
#endif
