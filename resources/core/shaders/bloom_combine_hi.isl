// Bloom, last pass: the glow (tent upsample) weighted and added to the frame.

in {
	tex2D u_previous;
	tex2D u_source;
	float u_radius;
	float u_intensity;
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
			%out.color% = u_intensity * BloomUpsampleTent(u_previous, v_uv, u_radius) + texture2D(u_source, v_uv);
		%}
	}
}
