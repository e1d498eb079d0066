// A program with two variants for the GLSL generator's whole-text comparisons.

in {
	float u_scale = 2.0;
	vec4 u_tint = vec4(1.0, 0.5, 0.25, 1.0) [hint: color];
	mat4 u_bones[4];
	tex2D u_albedo = "maps/albedo.png" [filter: nearest];
	texExternal u_camera;
}

surface { blend: alpha }

variant {
	head { require-extension: GL_OES_standard_derivatives;require-extension:GL_EXT_frag_depth }

	vertex {
		out {
			vec2 v_uv;
			vec3 v_normal;
		}

		global %{
vec3 skin(vec3 p) { return (vBoneMatrix[0] * vec4(p, 1.0)).xyz; }
		%}

		source %{
	// vColor0 is named only in this comment
	v_uv = vUV0 * u_scale;
	v_normal = %normal%;
	%position% = skin(vPosition);
	%out.position% = _mtx_mul(vModelViewProjectionMatrix, vec4(%position%, 1.0));
		%}
	}

	pixel {
		in {
			vec2 v_uv;
			vec3 v_normal;
		}

		source %{
	vec4 base = texture2D(u_albedo, v_uv) * u_tint;
	float lit = shadow2D(vLightShadowMap, vec3(v_uv, 0.5)).r;
	%out.color% = base * lit;
	%out.color1% = vec4(normalize(v_normal), 1.0);
	%out.depth% = %in.fragcoord%.z;
		%}
	}
}

variant {
	pixel {
		source %{
	%out.color0% = vec4(vFogColor, 1.0); // texExternal
		%}
	}
}
