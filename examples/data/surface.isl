// The example host's surface: a texture's colour, matte, lit.
in { tex2D diffuse_map; }
variant {
	vertex {
		out { vec2 v_uv; }
		source %{
			v_uv = vUV0;
		%}
	}
	pixel {
		in { vec2 v_uv; }
		source %{
			%diffuse% = texture2D(diffuse_map, v_uv).rgb;
			%specular% = vec3(0.1, 0.1, 0.1);
		%}
	}
}
