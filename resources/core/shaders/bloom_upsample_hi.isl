// Bloom, coming back up: the smaller level spread with a tent filter, plus this level going down.

in {
	tex2D u_previous;
	tex2D u_source;
	float u_radius;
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

		global %{
%include("@core/shaders/bloom_filters.i")
		%}

		source %{
			%out.color% = BloomUpsampleTent(u_previous, v_uv, u_radius) + texture2D(u_source, v_uv);
		%}
	}
}
