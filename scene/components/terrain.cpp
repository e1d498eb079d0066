#include "scene/components/terrain.h"

#include "scene/components/member_setter.h"

namespace qn {

void Terrain::SetHeightmap(const std::string & value) { SetMemberOrQueue(*this, &Terrain::heightmap, value); }
void Terrain::SetHeightmapResolution(const IntVector2 & value) { SetMemberOrQueue(*this, &Terrain::heightmap_resolution, value); }
void Terrain::SetHeightmapBpp(unsigned int value) { SetMemberOrQueue(*this, &Terrain::heightmap_bpp, value); }
void Terrain::SetSurfaceShader(const std::string & value) { SetMemberOrQueue(*this, &Terrain::surface_shader, value); }
void Terrain::SetSize(const Vector3 & value) { SetMemberOrQueue(*this, &Terrain::size, value); }
void Terrain::SetSubdivisionThreshold(int value) { SetMemberOrQueue(*this, &Terrain::patch_subdivision_threshold, value); }
void Terrain::SetMaxRecursion(int value) { SetMemberOrQueue(*this, &Terrain::max_recursion, value); }
void Terrain::SetMinPrecision(float value) { SetMemberOrQueue(*this, &Terrain::min_precision, value); }

} // namespace qn
