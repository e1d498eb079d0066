// Radial (zoom) blur post-process: 41 samples along the ray from u_center through the pixel,
// each weighted 0.025, their start jittered by a tiled noise texture so that the steps between
// samples do not show as rings. Works in the quad's UV space, in which the caller scales the
// centre.

in {
	float u_strength = 0.5;
	vec2 u_center = vec2(0.5, 0.5);
	tex2D u_in_map;
	tex2D u_noise_map = "@core/textures/noise.tga" [wrap: repeat, filter: nearest];
}

variant {
	vertex {
		out { vec2 v_uv; }

		source %{
			v_uv = vUV0;
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		in { vec2 v_uv; }

		source %{
			vec2 d = v_uv - u_center;
			// the noise texture is 128 pixels wide and repeats
			vec2 resolution = 1.0 / vInverseInternalResolution.xy;
			float n = texture2D(u_noise_map, d / 128.0 * resolution).r * 0.125;
			vec4 sum = vec4(0.0);
			for (float k = 0.0; k < 1.0; k += 0.025)
				sum += texture2D(u_in_map, d / (1.0 + (k + n) * u_strength) + u_center);
			%out.color% = sum * 0.025;
		%}
	}
}
