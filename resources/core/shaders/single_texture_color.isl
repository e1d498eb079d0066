// Immediate drawing with a texture modulated by the vertex colour.

in {
	tex2D u_tex;
}

variant {
	vertex {
		out {
			vec2 v_uv;
			vec4 v_color;
		}

		source %{
			v_uv = vUV0;
			v_color = vColor0;
			%out.position% = _mtx_mul(vModelViewProjectionMatrix, vec4(vPosition, 1.0));
		%}
	}

	pixel {
		in {
			vec2 v_uv;
			vec4 v_color;
		}

		source %{
			%out.color% = texture2D(u_tex, v_uv) * v_color;
		%}
	}
}
