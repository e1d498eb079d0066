// Motion blur, first reduction: each output pixel is one square tile of the motion texture. It
// keeps the tile's longest motion (the first found, row by row, on ties) for the blur's main
// direction, and the shortest squared length, which tells a still tile from a moving one.

in {
	tex2D u_velocity;
	int u_tile_size;
}

variant {
	vertex {
		source %{
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		source %{
			ivec2 tile = ivec2(gl_FragCoord.xy);
			ivec2 last = textureSize(u_velocity, 0) - ivec2(1, 1);
			vec2 largest = vec2(0.0, 0.0);
			float largest_length = -1.0;
			float smallest_length = 3.4e38;
			for (int y = 0; y < u_tile_size; ++y) {
				for (int x = 0; x < u_tile_size; ++x) {
					ivec2 texel = clamp(tile * u_tile_size + ivec2(x, y), ivec2(0, 0), last);
					vec2 motion = texelFetch(u_velocity, texel, 0).xy;
					float length2 = dot(motion, motion);
					if (length2 > largest_length) {
						largest_length = length2;
						largest = motion;
					}
					smallest_length = min(smallest_length, length2);
				}
			}
			%out.color% = vec4(largest, smallest_length, 1.0);
		%}
	}
}
