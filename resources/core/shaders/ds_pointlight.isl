// Deferred point light, drawn as the box its range reaches: adds the
// light's share to the compose target from the G-buffer.

variant {
	vertex {
		source %{
			// A light with a range is drawn as its volume in world space; one without covers the
			// screen with corners already in clip space.
			if (vLightState.x > 0.0)
				%out.position% = _mtx_mul(vModelViewProjectionMatrix, vec4(vPosition, 1.0));
			else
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
			// Empty pixels get black, which adds nothing.
			vec3 light_color = vec3(0.0, 0.0, 0.0);
			GBufferSample s;
			if (ReadGBuffer(s)) {
				vec3 to_light = vLightViewPosition - s.position;
				light_color = ComputeDeferredLight(s, to_light, ComputeLightAttenuation(length(to_light)));
			}
			%out.color% = vec4(light_color, 1.0);
		%}
	}
}
