// One direction of the obscurance blur: a Gaussian whose taps lose weight with their depth's
// distance from the centre's, so that obscurance does not bleed across silhouettes. Taps between
// two texels let the linear filter average both.

in {
	tex2D u_ao_depth;
	vec2 u_direction;
	float u_sharpness = 1.0;
}

variant {
	vertex {
		source %{
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		global %{
const float kSigma = 4.5;

float BlurWeight(float d, float z, float z_centre) {
	float dz = (z - z_centre) * u_sharpness;
	return exp2(-d * d / (2.0 * kSigma * kSigma) - dz * dz);
}
		%}

		source %{
			// The fragment coordinate is already the pixel's centre.
			vec2 uv = %in.fragcoord%.xy * vInverseInternalResolution.xy;
			vec2 centre = texture2D(u_ao_depth, uv).xy;
			float sum = centre.x;
			float weight_sum = 1.0;
			// Offsets 1.5 to 4.5, then 6 and 8: the kernel's radius of 8 in eight taps a side.
			const float offsets[6] = float[6](1.5, 2.5, 3.5, 4.5, 6.0, 8.0);
			const float distances[6] = float[6](1.0, 2.0, 3.0, 4.0, 5.0, 7.0);
			for (int i = 0; i < 6; ++i) {
				for (int side = -1; side <= 1; side += 2) {
					vec2 tap = texture2D(u_ao_depth, uv + float(side) * offsets[i] * u_direction).xy;
					float w = BlurWeight(distances[i], tap.y, centre.y);
					sum += tap.x * w;
					weight_sum += w;
				}
			}
			%out.color% = vec4(sum / (weight_sum + 0.0001), centre.y, 0.0, 1.0);
		%}
	}
}
