// Chromatic dispersion post-process: red read u_width pixels to the left and blue as far to the
// right, so that the red image moves right and the blue one left; green stays.

in {
	float u_width = 1.0;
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
			vec2 shift = vec2(u_width, 0.0);
			vec4 r = texture2D(u_tex, (gl_FragCoord.xy - shift) * texel);
			vec4 g = texture2D(u_tex, gl_FragCoord.xy * texel);
			vec4 b = texture2D(u_tex, (gl_FragCoord.xy + shift) * texel);
			%out.color% = vec4(r.r, g.g, b.b, (r.a + g.a + b.a) / 3.0);
		%}
	}
}
