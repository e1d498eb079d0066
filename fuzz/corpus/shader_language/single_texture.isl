// Immediate drawing with a texture and no vertex colour.

in {
	tex2D u_tex;
}

variant {
	vertex {
		out { vec2 v_uv; }

		source %{
			v_uv = vUV0;
			%out.position% = _mtx_mul(vModelViewProjectionMatrix, vec4(vPosition, 1.0));
		%}
	}

	pixel {
		in { vec2 v_uv; }

		source %{
			%out.color% = texture2D(u_tex, v_uv);
		%}
	}
}
