#pragma once

// What the terrain tests and benchmarks load: 16-bit raw heightmaps made in memory and a
// terrain surface in the shader language.

#include <cstdint>
#include <string>

namespace qn_test {

// The bytes of a 16-bit raw heightmap of `side` x `side` samples, row by row, little-endian;
// `height(x, y)` gives each sample.
template <typename Height> std::string RawHeightmap16(int side, Height &&height) {
	std::string bytes;
	bytes.reserve(size_t(side) * size_t(side) * 2);
	for (int y = 0; y < side; ++y)
		for (int x = 0; x < side; ++x) {
			const uint16_t sample = height(x, y);
			bytes.push_back(char(sample & 0xff));
			bytes.push_back(char(sample >> 8));
		}
	return bytes;
}

// A heightmap of `side` x `side` samples rising along x, from 0 to the top of the scale.
inline std::string RisingHeightmap(int side) {
	return RawHeightmap16(side, [side](int x, int) { return uint16_t(x * 65535 / (side - 1)); });
}

// Green ground, lit by the light model; its height comes from the heightmap through the patch's
// origin and size, the normal from the heightmap's slopes. The patch vertices arrive as vUV0; the
// terrain is centred on its node, so the heightmap's corner sits at -Size / 2.
// The 16-bit coordinates are snapped back onto the patch's 64 x 64 grid: truncated to 16 bits,
// i / 64 of a patch and 2i / 64 of its half-size neighbour land a few millionths apart, enough
// for a pixel of background to show through the seam; on the grid they meet exactly.
inline const char *const kTerrainSurface = R"(
surface { terrain: true }
variant {
	vertex {
		source %{
			vec2 cell = floor(vUV0 * 64.0 + vec2(0.5, 0.5)) / 64.0;
			vec3 patch_point = vec3(cell.x, 0.0, cell.y);
			vTerrainUV = TerrainUV(patch_point) + vec2(0.5, 0.5);
			%position% = TerrainPosition(patch_point, vTerrainUV);
			%normal% = TerrainNormal(vTerrainUV);
		%}
	}
	pixel {
		source %{
			%diffuse% = vec3(0.45, 0.65, 0.3);
			%specular% = vec3(0.0, 0.0, 0.0);
		%}
	}
}
)";

} // namespace qn_test
