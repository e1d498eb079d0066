// Deferred linear (directional) light, over the whole screen, shadowed through the shadow map: adds the
// light's share to the compose target from the G-buffer.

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
%include("@core/shaders/shadow_common.i")
%include("@core/shaders/deferred_light.i")
		%}

		source %{
			// Empty pixels get black, which adds nothing.
			vec3 light_color = vec3(0.0, 0.0, 0.0);
			GBufferSample s;
			if (ReadGBuffer(s)) {
				light_color = ComputeDeferredLight(s, -vLightViewDirection, 1.0);
				light_color *= mix(vLightShadowColor, vec3(1.0, 1.0, 1.0), ComputeLinearLightShadowPCF(s.position));
			}
			%out.color% = vec4(light_color, 1.0);
		%}
	}
}
