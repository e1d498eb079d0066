// Deferred ambient pass: the light every stored surface receives before the lights add theirs.
// Pixels the attribute pass left empty keep the frame's clear colour.

variant {
	vertex {
		source %{
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		global %{
%include("@core/shaders/common.i")
%include("@core/shaders/default_light_model.i")
%include("@core/shaders/deferred_light.i")
		%}

		source %{
			GBufferSample s;
			if (!ReadGBuffer(s))
				discard;
			%out.color% = vec4(s.diffuse * vAmbientColor + s.constant, 1.0);
		%}
	}
}
