// Deferred fog: blends the fog colour over the lit scene by the stored view depth. Pixels the
// attribute pass left empty keep the clear colour, as in the forward technique.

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
			%out.color% = vec4(vFogColor, ComputeFogFactor(s.position.z));
		%}
	}
}
