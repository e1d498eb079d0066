// Sharpening post-process: twice the pixel minus the mean of its eight neighbours (a 3 x 3
// kernel summing to 1), blended from the source by u_strength; above 1 the blend extrapolates.

in {
	float u_strength = 0.5;
	tex2D u_tex;
}

variant {
	vertex {
		source %{
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		source %{
			vec2 texel = vInverseInternalResolution.xy;
			vec2 uv = gl_FragCoord.xy * texel;
			vec4 c = texture2D(u_tex, uv);
			vec4 neighbours = texture2D(u_tex, uv + vec2(-1.0, -1.0) * texel) +
				texture2D(u_tex, uv + vec2(0.0, -1.0) * texel) +
				texture2D(u_tex, uv + vec2(1.0, -1.0) * texel) +
				texture2D(u_tex, uv + vec2(-1.0, 0.0) * texel) +
				texture2D(u_tex, uv + vec2(1.0, 0.0) * texel) +
				texture2D(u_tex, uv + vec2(-1.0, 1.0) * texel) +
				texture2D(u_tex, uv + vec2(0.0, 1.0) * texel) +
				texture2D(u_tex, uv + vec2(1.0, 1.0) * texel);
			vec4 sharpened = 2.0 * c - 0.125 * neighbours;
			%out.color% = mix(c, sharpened, u_strength);
		%}
	}
}
