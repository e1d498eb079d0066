// Motion blur, second reduction: a pixel can be smeared by anything moving across it from a
// neighbouring tile, so each tile takes the longest motion of the 3 x 3 tiles around it among
// those whose motion runs along the line to it (the centre always counts), and the shortest
// squared length of the nine tiles' longest motions.

in {
	tex2D u_tile_max;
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
			ivec2 last = textureSize(u_tile_max, 0) - ivec2(1, 1);
			vec2 largest = vec2(0.0, 0.0);
			float largest_length = -1.0;
			float smallest_length = 3.4e38;
			for (int oy = -1; oy <= 1; ++oy) {
				for (int ox = -1; ox <= 1; ++ox) {
					vec2 motion = texelFetch(u_tile_max, clamp(tile + ivec2(ox, oy), ivec2(0, 0), last), 0).xy;
					float length2 = dot(motion, motion);
					smallest_length = min(smallest_length, length2);
					vec2 offset = vec2(float(ox), float(oy));
					bool along = abs(sign(offset.x * motion.x) + sign(offset.y * motion.y)) == abs(offset.x) + abs(offset.y);
					if (along && length2 > largest_length) {
						largest_length = length2;
						largest = motion;
					}
				}
			}
			%out.color% = vec4(largest, smallest_length, 1.0);
		%}
	}
}
