// Full-resolution obscurance from the half-size result: a bilateral filter over the four nearest
// half-size texels, weighted 9, 3, 3, 1 by nearness and lowered where a texel's depth differs
// from the pixel's, so that edges stay sharp.

in {
	tex2D u_ao_depth;
	tex2D u_normal_depth;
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
		%}

		source %{
			ivec2 p = ivec2(%in.fragcoord%.xy);
			vec3 n;
			float z;
			UnpackNormalDepth(texelFetch(u_normal_depth, p, 0), n, z);

			// Of floor((p + 1) / 2) and floor((p - 1) / 2), the first is the nearer half-size
			// texel on an even coordinate and the second on an odd one.
			ivec2 above = (p + 1) / 2;
			ivec2 below = (p - 1 + 2) / 2 - 1; // floor for p = 0 too
			bvec2 odd = bvec2((p.x & 1) == 1, (p.y & 1) == 1);
			ivec2 nearest = ivec2(odd.x ? below.x : above.x, odd.y ? below.y : above.y);
			ivec2 farthest = ivec2(odd.x ? above.x : below.x, odd.y ? above.y : below.y);

			ivec2 last = textureSize(u_ao_depth, 0) - 1;
			ivec2 texels[4] = ivec2[4](nearest, ivec2(nearest.x, farthest.y), ivec2(farthest.x, nearest.y), farthest);
			float weights[4] = float[4](9.0, 3.0, 3.0, 1.0);
			float sum = 0.0;
			float weight_sum = 0.0;
			for (int i = 0; i < 4; ++i) {
				vec2 ao_depth = texelFetch(u_ao_depth, clamp(texels[i], ivec2(0), last), 0).xy;
				float w = weights[i] / pow(1.0 + abs(ao_depth.y - z), 0.25);
				sum += ao_depth.x * w;
				weight_sum += w;
			}
			%out.color% = vec4(sum / weight_sum, z, 0.0, 1.0);
		%}
	}
}
