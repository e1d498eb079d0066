#include "scene/components/heightmap.h"

#include "picture/picture.h"

namespace qn {

void HeightPyramid::Build(const Picture &, int) {
	resolution = 0;
	levels.clear();
}

HeightPyramid::Cell HeightPyramid::GetRange(const Vector2 &, const Vector2 &) const { return {}; }

bool LoadRawHeightmap(Picture &, const char *, int, int, unsigned) { return false; }

bool SaveRawHeightmap(const Picture &, const char *) { return false; }

bool NormalizeHeightmap(Picture &, unsigned) { return false; }

} // namespace qn
