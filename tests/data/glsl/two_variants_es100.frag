/*
	Converted to GLSL from 'tests/data/glsl/two_variants.isl'
	Pixel shader using the 2 profile.
*/

#version 100

#define GLSL_API 100

#extension GL_EXT_shadow_samplers : require
#extension  GL_OES_standard_derivatives : require
#extension GL_EXT_frag_depth : require

#define HAS_SHADOW_SAMPLERS 1

precision highp float;

precision mediump int;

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
varying vec2 v_uv;
varying vec3 v_normal;

void main()
{

	vec4 base = texture2D(u_albedo, v_uv) * u_tint;
	float lit = shadow2D(vLightShadowMap, vec3(v_uv, 0.5)).r;
	gl_FragColor = base * lit;
	gl_FragData[1] = vec4(normalize(v_normal), 1.0);
	gl_FragDepth = gl_FragCoord.z;
		
}
