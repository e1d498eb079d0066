// The renderer's default 2D shader: copies a texture onto a quad given in clip space, with
// no transformation (used to present a frame's colour target).

in {
	tex2D u_tex;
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
			%out.color% = texture2D(u_tex, v_uv);
		%}
	}
}
