#include "scene/components/terrain_renderable.h"

namespace qn {

TerrainPatchMeshData MakeTerrainGridMesh(int, int) { return {}; }
TerrainPatchMeshData MakeTerrainEdgeStrip(int, int) { return {}; }

TerrainRenderable::TerrainRenderable(Terrain *owner) : terrain(owner) {}
TerrainRenderable::~TerrainRenderable() = default;

MinMax TerrainRenderable::GetWorldMinMax() { return bounds; }
int TerrainRenderable::TestFrustum(const FrustumPlanes &) { return 2; }
void TerrainRenderable::GetRenderPrimitives(const FrustumPlanes &, const Matrix4 &, const FrustumPlanes &,
	const Matrix4 &, RenderPrimitiveLists &, int) {}
void TerrainRenderable::LoadHeightmap() {}

TerrainPrimitive::TerrainPrimitive(TerrainRenderable *owner) : renderable(owner), records(kRecordCount) {}
void TerrainPrimitive::Draw(RenderSystem &, RenderStateCache &, RenderPass) {}
MinMax TerrainPrimitive::GetWorldMinMax() { return renderable->bounds; }
int TerrainPrimitive::BuildPatchTree(MinMax, int, const Matrix4 &, const Matrix44 &, const Rect &) { return 0; }
float TerrainPrimitive::GetProjectedSize(const MinMax &, const Matrix4 &, const Matrix44 &, const Rect &) { return -1.f; }
int TerrainPrimitive::GetNeighbourLevelDifference(int, int) const { return 0; }
void TerrainPrimitive::DrawPatchTree(Renderer &, int, const MinMax &, int, int) {}
void TerrainPrimitive::DrawPatchMesh(Renderer &, const TerrainPatchMesh &) {}

} // namespace qn
