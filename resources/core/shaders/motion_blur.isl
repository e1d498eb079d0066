// Motion blur, the gather: each pixel mixes samples of the frame taken along the longest motion
// of its tile neighbourhood (and along its own motion for every other sample). A sample counts
// where it lies within its own blur (it smears over this pixel) or within this pixel's blur, each
// only when it is not behind the other, so a still background never bleeds over a moving object
// in front of it. Motions come in as differences of normalised device coordinates.

in {
	tex2D u_source;
	tex2D u_normal_depth;
	tex2D u_velocity;
	tex2D u_neighbour_max;
	tex2D u_random;
	float u_exposure;
	int u_tile_size;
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
float Cone(float d, float radius) {
	return clamp(1.0 - abs(d) / radius, 0.0, 1.0);
}

float Cylinder(float d, float radius) {
	return 1.0 - smoothstep(0.95 * radius, 1.05 * radius, abs(d));
}

// 1 while z1 is not behind z0, fading out over a tenth of a unit behind it.
float SoftDepthCompare(float z0, float z1) {
	return clamp(1.0 - (z1 - z0) / 0.1, 0.0, 1.0);
}

// The motion in pixels, its length brought to the blur radius (half the motion times the
// exposure, at least half a pixel and at most a tile); the radius comes back in `radius`.
vec2 MotionInPixels(vec2 motion, vec2 viewport_size, float exposure, float tile, out float radius) {
	vec2 pixels = motion * viewport_size;
	float length_pixels = length(pixels);
	float r = length_pixels * exposure * 0.5;
	radius = clamp(r, 0.5, tile);
	if (r >= 0.01)
		pixels *= radius / length_pixels;
	return pixels;
}
		%}

		source %{
			ivec2 p0 = ivec2(gl_FragCoord.xy);
			vec4 colour0 = texelFetch(u_source, p0, 0);
			vec2 viewport_size = vViewport.zw;
			float tile = float(u_tile_size);
			float rn;
			vec2 mn = MotionInPixels(texelFetch(u_neighbour_max, p0 / u_tile_size, 0).xy, viewport_size, u_exposure, tile, rn);
			if (rn <= 0.501) {
				%out.color% = colour0;
			} else {
				ivec2 random_size = textureSize(u_random, 0);
				float jitter = texelFetch(u_random, p0 - (p0 / random_size) * random_size, 0).r - 0.5;
				float z0 = texelFetch(u_normal_depth, p0, 0).w;
				float r0;
				vec2 m0 = MotionInPixels(texelFetch(u_velocity, p0, 0).xy, viewport_size, u_exposure, tile, r0);
				vec2 wn = normalize(r0 >= 5.0 ? m0 : mn);
				vec2 wc = r0 < 1.5 ? wn : normalize(m0);
				float weight = float(u_sample_count) / 40.0 / r0;
				vec3 sum = colour0.rgb * weight;
				int middle = (u_sample_count - 1) / 2;
				ivec2 first = ivec2(vViewport.xy);
				ivec2 last = first + ivec2(viewport_size) - ivec2(1, 1);
				for (int i = 0; i < u_sample_count; ++i) {
					if (i == middle)
						continue;
					float t = mix(-1.0, 1.0, (float(i) + jitter + 1.0) / (float(u_sample_count) + 1.0)) * rn;
					vec2 direction = i - (i / 2) * 2 == 1 ? wc : wn;
					ivec2 p1 = clamp(p0 + ivec2(direction * t + vec2(0.5, 0.5)), first, last);
					float z1 = texelFetch(u_normal_depth, p1, 0).w;
					float r1;
					MotionInPixels(texelFetch(u_velocity, p1, 0).xy, viewport_size, u_exposure, tile, r1);
					float w = SoftDepthCompare(z0, z1) * Cone(t, r1) + SoftDepthCompare(z1, z0) * Cone(t, r0) +
						2.0 * Cylinder(t, r1) * Cylinder(t, r0);
					weight += w;
					sum += texelFetch(u_source, p1, 0).rgb * w;
				}
				%out.color% = vec4(sum / weight, 1.0);
			}
		%}
	}
}
