// Sky background: two cube layers looked up along the view direction and blended by u_time
// (0 shows layer 0, 1 layer 1). Drawn as a quad given in clip space that covers the screen, at
// the far end of the depth range.

in {
	float u_time = 0.5;
	texCube u_layer0;
	texCube u_layer1;
}

variant {
	vertex {
		out { vec3 v_direction; }

		source %{
			// The camera's rotation without its position: the point on the far plane behind this
			// corner, seen from the origin, is the view direction.
			vec4 far_point = _mtx_mul(vInverseViewProjectionMatrixAtOrigin, vec4(vPosition.xy, 1.0, 1.0));
			v_direction = far_point.xyz / far_point.w;
			%out.position% = vec4(vPosition.xy, 1.0, 1.0);
		%}
	}

	pixel {
		in { vec3 v_direction; }

		global %{
#if GLSL_API >= 130
#define _sky_cube(layer, direction) texture(layer, direction)
#else
#define _sky_cube(layer, direction) textureCube(layer, direction)
#endif
		%}

		source %{
			vec3 direction = normalize(v_direction);
			vec4 sky = mix(_sky_cube(u_layer0, direction), _sky_cube(u_layer1, direction), clamp(u_time, 0.0, 1.0));
			%out.color% = vec4(sky.rgb, 1.0);
		%}
	}
}
