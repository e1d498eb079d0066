// Half-resolution normals and depths for obscurance at half size: each pixel copies one of the
// four full-size texels it covers, in a checkerboard, so that depths are never averaged across
// an edge into a surface that does not exist.

in {
	tex2D u_normal_depth;
}

variant {
	vertex {
		source %{
			%out.position% = vec4(vPosition, 1.0);
		%}
	}

	pixel {
		source %{
			ivec2 p = ivec2(%in.fragcoord%.xy);
			ivec2 texel = 2 * p + ivec2(p.y & 1, p.x & 1);
			%out.color% = texelFetch(u_normal_depth, texel, 0);
		%}
	}
}
