// The frame's colour darkened by the blurred obscurance, u_strength of the way.

in {
	tex2D u_ao_depth;
	tex2D u_source;
	float u_strength;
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
			vec4 ao = texture2D(u_ao_depth, v_uv);
			%out.color% = texture2D(u_source, v_uv) * mix(vec4(1.0), vec4(ao.x, ao.x, ao.x, ao.w), u_strength);
		%}
	}
}
