// Ambient obscurance: how much of a sphere of u_radius around each pixel's view position is
// hidden by the surface around it, estimated from a spiral of samples of the normal and depth
// texture. Writes the obscurance in R and the pixel's view depth in G, which the blur and the
// upsample pass use to keep edges apart.

in {
	tex2D u_normal_depth;
	vec2 u_scale;
	float u_bias;
	float u_radius;
	float u_distance_scale;
	int u_sample_count;
}

variant {
	vertex {
		source %{
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		global %{
%include("@core/shaders/common.i")

// The view position seen at screen position s (0 to 1) at view depth z.
vec3 ViewPositionAt(vec2 s, float z) {
	return vec3(z * (2.0 * s - 1.0) / vec2(vProjectionMatrix[0][0], vProjectionMatrix[1][1]), z);
}
		%}

		source %{
			ivec2 ip = ivec2(%in.fragcoord%.xy);
			vec2 p = vec2(ip);
			// A per-pixel rotation of the spiral: neighbouring pixels sample different
			// directions, which the blur then averages into a smooth result.
			float jitter = float(((3 * ip.x) ^ (ip.y + ip.x * ip.y)) * 10);

			vec3 n;
			float z;
			UnpackNormalDepth(texture2D(u_normal_depth, (p + 0.5) * u_scale), n, z);
			vec3 c = ViewPositionAt((p + 0.5) * vInverseViewportSize.xy, z);
			n = faceforward(n, c, n);

			float r2 = u_radius * u_radius;
			float disc_radius = -u_radius * u_distance_scale / c.z;
			float n_samples = float(u_sample_count);
			float sum = 0.0;
			for (int i = 0; i < u_sample_count; ++i) {
				float a = (float(i) + 0.5) / n_samples;
				float angle = a * 7.0 * 6.28 + jitter;
				vec2 sample_pixel = p + vec2(cos(angle), sin(angle)) * a * disc_radius;
				vec2 s = sample_pixel * vInverseViewportSize.xy;
				vec3 sn;
				float sz;
				UnpackNormalDepth(texture2D(u_normal_depth, sample_pixel * u_scale), sn, sz);
				// Off-screen samples read whatever the border holds: pushed far away they can
				// hide nothing.
				if (s.x < 0.0 || s.x > 1.0 || s.y < 0.0 || s.y > 1.0)
					sz += 100000000.0;
				vec3 q = ViewPositionAt(s, sz) + 0.0001 * n;
				vec3 v = q - c;
				float vv = dot(v, v);
				float f = max(r2 - vv, 0.0);
				sum += f * f * f * max(0.0, (dot(v, n) - u_bias) / (0.001 + vv));
			}
			float r6 = r2 * r2 * r2;
			float obscurance = max(0.0, 1.0 - sum * (5.0 / n_samples) / r6);
			obscurance = mix(obscurance, 1.0, ComputeFogFactor(c.z));
			%out.color% = vec4(obscurance, c.z, 0.0, 1.0);
		%}
	}
}
