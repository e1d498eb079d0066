#pragma once

// Heightmaps: the raw files tools write them as, their normalisation, and the height pyramid a
// terrain's level-of-detail selection bounds its patches with.
//
// Heights are carried on a 16-bit scale: an 8-bit sample h counts as h x 257, a 16-bit one as h,
// a floating-point one as h x 65535 (truncated, the sample taken within 0 .. 1); 65535 stands
// for the full height of the terrain.

#include "foundation/vector2.h"

#include <cstdint>
#include <vector>

namespace qn {

class Picture;

// Per-cell lowest and highest heights of a heightmap, at every power-of-two subdivision of it.
class HeightPyramid {
public:
	// The heights a cell covers, on the 16-bit scale. A cell that covers no sample holds
	// {65535, 0}.
	struct Cell {
		uint16_t min = 0;
		uint16_t max = 0;
		friend bool operator==(const Cell &, const Cell &) = default;
	};

	// Rebuilds from the picture with `resolution` x `resolution` cells at the finest level
	// (halved level by level down to 1 x 1). Reads the first channel of Gray8, RGB24, RGBA32,
	// Gray16, RGB48, RGBA64, Gray32F, RGB96F and RGBA128F pictures; any other format leaves the
	// finest cells at {0, 0}. A resolution below 1 leaves the pyramid empty.
	void Build(const Picture &picture, int resolution);

	// The cell of the finest level that holds both corners (u along x, v along z, 0 .. 1 across
	// the terrain; outside values are clamped to the border cells); the 1 x 1 level always
	// answers. An empty pyramid answers {0, 0}.
	Cell GetRange(const Vector2 &uv0, const Vector2 &uv1) const;

	// Cells per side of level `level` of `levels` (0 the coarsest).
	int GetLevelSize(int level) const { return resolution >> (int(levels.size()) - 1 - level); }

	int resolution = 0;                   // cells per side of the finest level
	std::vector<std::vector<Cell>> levels; // coarsest (1 x 1) first, each row by row
};

// Reads a heightmap: through the picture codecs first (size and format are then the codec's),
// else as a raw file of `width` x `height` samples of `bpp` bits (8 Gray8, 16 Gray16, 32
// Gray32F), rows first to last, little-endian, no header. A raw file whose size does not match,
// an unsupported depth, sides a picture cannot hold and a short read are warned about and
// answer false; a file that cannot be opened answers false silently.
bool LoadRawHeightmap(Picture &out, const char *path, int width, int height, unsigned bpp);

// Writes the samples of a Gray8, Gray16 or Gray32F picture as a raw heightmap. False for other
// formats (no file is touched) and when the file cannot be written whole.
bool SaveRawHeightmap(const Picture &picture, const char *path);

// Stretches the used range of a Gray8, Gray16 or Gray32F heightmap onto the scale its format is
// read on: 0 .. 255, 0 .. 65535 (each by an integer factor) and 0 .. 1. Samples equal to
// `no_data` (converted to the sample type) are left out of the range and become its minimum. A
// flat heightmap (or one with no data at all) becomes zero everywhere. False for other formats.
bool NormalizeHeightmap(Picture &picture, unsigned no_data);

} // namespace qn
