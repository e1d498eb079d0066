// Bloom, going down the pyramid: each level the 4-tap mean of the one above.

in {
	tex2D u_source;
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
			%out.color% = BloomDownsample4(u_source, v_uv);
		%}
	}
}
