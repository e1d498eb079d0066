// A surface that writes every output, samples a texture, is alpha-tested and skinned: the
// widest program the pass template has to accept.

in {
	tex2D diffuse_map;
	vec4 tint = vec4(1.0, 1.0, 1.0, 1.0);
}

surface {
	alpha-test: true,
	alpha-threshold: 0.5,
	skinned: true
}

variant {
	vertex {
		out { vec2 v_uv; }

		source %{
			v_uv = vUV0;
			%position% = vPosition * 1.0;
			%normal% = normalize(vNormal);
		%}
	}

	pixel {
		in { vec2 v_uv; }

		source %{
			vec4 texel = texture2D(diffuse_map, v_uv) * tint;
			%normal% = normalize(vPixelNormal);
			%diffuse% = texel.rgb;
			%specular% = vec3(0.5, 0.5, 0.5);
			%glossiness% = 0.5;
			%constant% = vPixelPos * 0.0;
			%opacity% = texel.a;
		%}
	}
}
