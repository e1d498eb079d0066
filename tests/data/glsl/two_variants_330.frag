/*
	Converted to GLSL from 'tests/data/glsl/two_variants.isl'
	Pixel shader using the 1 profile.
*/

#version 330 core

#define GLSL_API 330

#define HAS_SHADOW_SAMPLERS 1

#define IS_PIXEL_SHADER


#define _mtx_mul(A, B) ((A)*(B))
mat3 _mat4_to_mat3(mat4 m) { return mat3(m[0].xyz, m[1].xyz, m[2].xyz); }
mat3 _build_mat3(vec3 a, vec3 b, vec3 c) { return mat3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z); }

uniform vec3 vFogColor;
uniform sampler2DShadow vLightShadowMap;

uniform float u_scale;
uniform vec4 u_tint;
uniform mat4 u_bones[4];
uniform sampler2D u_albedo;
uniform sampler2D u_camera;
in vec2 v_uv;
in vec3 v_normal;

layout(location = 0) out vec4 _o_out_color;
layout(location = 1) out vec4 _o_out_color1;
layout(location = 2) out vec4 _o_out_color2;
layout(location = 3) out vec4 _o_out_color3;

void main()
{

	vec4 base = texture(u_albedo, v_uv) * u_tint;
	float lit = texture(vLightShadowMap, vec3(v_uv, 0.5)).r;
	_o_out_color = base * lit;
	_o_out_color1 = vec4(normalize(v_normal), 1.0);
	gl_FragDepth = gl_FragCoord.z;
		
}
