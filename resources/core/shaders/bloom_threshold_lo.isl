// Bloom, first pass: the bright part of the frame at half resolution (4-tap downsample).

in {
	float u_threshold;
	float u_knee;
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
			%out.color% = BloomQuadraticThreshold(BloomDownsample4(u_source, v_uv), u_threshold, u_knee);
		%}
	}
}
