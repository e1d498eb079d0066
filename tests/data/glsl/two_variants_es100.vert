/*
	Converted to GLSL from 'tests/data/glsl/two_variants.isl'
	Vertex shader using the 2 profile.
*/

#version 100

#define GLSL_API 100

#extension GL_EXT_shadow_samplers : require
#extension  GL_OES_standard_derivatives : require
#extension GL_EXT_frag_depth : require

#define HAS_SHADOW_SAMPLERS 1

precision highp float;

precision mediump int;

#define IS_VERTEX_SHADER


#define _mtx_mul(A, B) ((A)*(B))
mat3 _mat4_to_mat3(mat4 m) { return mat3(m[0].xyz, m[1].xyz, m[2].xyz); }
mat3 _build_mat3(vec3 a, vec3 b, vec3 c) { return mat3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z); }

attribute vec3 vPosition;
attribute vec2 vUV0;
attribute vec4 vColor0;
uniform mat4 vModelViewProjectionMatrix;
uniform mat4 vBoneMatrix[48];

uniform float u_scale;
uniform vec4 u_tint;
uniform mat4 u_bones[4];
uniform sampler2D u_albedo;
uniform sampler2D u_camera;

vec3 skin(vec3 p) { return (vBoneMatrix[0] * vec4(p, 1.0)).xyz; }
		
varying vec2 v_uv;
varying vec3 v_normal;

void main()
{

	// vColor0 is named only in this comment
	v_uv = vUV0 * u_scale;
	v_normal = _o_normal;
	_o_position = skin(vPosition);
	gl_Position = _mtx_mul(vModelViewProjectionMatrix, vec4(_o_position, 1.0));
		
}
