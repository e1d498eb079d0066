#pragma once

#include "engine/render/skeleton.h"
#include "engine/renderer/gpu_resource.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Geometry;
class RenderMaterial;
class RenderSystem;
struct GpuBuffer;
struct RenderPrimitiveLists;

// One draw call's worth of a render geometry: the triangles of one material slot that fit
// 16-bit indices and one bone palette.
struct DisplayList {
	DisplayList() { vertex_layout.Clear(); }

	uint32_t index_count = 0;
	uint8_t index_type = 1; // 16-bit
	std::shared_ptr<GpuBuffer> index_buffer;
	std::shared_ptr<GpuBuffer> vertex_buffer;
	VertexLayout vertex_layout;
	MinMax bounds;
	uint32_t material = 0; // index into RenderGeometry::materials
	// The skeleton bones the vertices' bone indices refer to, in palette order; empty for a
	// geometry without skin. Shared with the draw records that still point at it.
	std::shared_ptr<const BonePalette> bone_palette;
};

// A geometry asset made drawable: display lists on the GPU, one render material per material
// slot, bounds, skeleton data and the level-of-detail and shadow proxies. Done when its
// materials are.
class RenderGeometry : public GpuResource {
public:
	explicit RenderGeometry(std::string name = {});

	bool IsDone() const override;

	// Posts the upload of `geometry` into this object to the render thread. The object must be
	// owned by a shared pointer. The answer carries no meaning.
	int Create(RenderSystem &render_system, const std::shared_ptr<Geometry> &geometry);
	// Back to pending and empty, keeping LodDistance and the flags; Create fills it again.
	void Free();
	// Replaces one material slot; false, and nothing changed, for an index past the slots.
	bool SetMaterial(uint32_t index, std::shared_ptr<RenderMaterial> material);

	std::vector<std::shared_ptr<RenderMaterial>> materials;
	uint32_t flag = 0; // GeometryFlag bits, as the asset stores them
	MinMax bounds;
	std::shared_ptr<RenderGeometry> lod_proxy;
	float lod_distance = 0.f;
	std::shared_ptr<RenderGeometry> shadow_proxy;
	std::vector<Matrix4> bind_poses;
	std::vector<MinMax> bone_bounds;
	std::vector<DisplayList> display_lists;
};

// The geometry to draw for a renderable at `world` seen from `eye` (only their translations
// count): `geometry` itself or one of its level-of-detail proxies, then for list kind 1 its
// shadow proxy. Empty when nothing is to be drawn.
std::shared_ptr<RenderGeometry> SelectRenderGeometryLod(const std::shared_ptr<RenderGeometry> &geometry,
	const Matrix4 &world, const Matrix4 &eye, int list_kind);
// The same choice without copying a pointer: the owner of the chosen geometry (`&geometry` or a
// proxy member along the chain), null when nothing is to be drawn. Valid while the chain lives.
const std::shared_ptr<RenderGeometry> *SelectRenderGeometryLodOwner(const std::shared_ptr<RenderGeometry> &geometry,
	const Matrix4 &world, const Matrix4 &eye, int list_kind);

// True when following `proxy`'s level-of-detail chain comes back to `geometry` or to any
// geometry passed before: taking `proxy` as the LodProxy of `geometry` would make a loop.
bool LodProxyClosesCycle(const RenderGeometry &geometry, const RenderGeometry *proxy);

// One draw record per display list whose material can draw, into the list its surface selects.
void PushRenderGeometryPrimitives(const RenderGeometry &geometry, const Matrix4 &world, const Matrix4 &previous_world,
	const Matrix4 &eye, uint32_t picking_id, RenderPrimitiveLists &lists, int list_kind);
// The same for a skinned geometry deformed by `skeleton`.
void PushSkinnedRenderGeometryPrimitives(const RenderGeometry &geometry, const Matrix4 &world,
	const Matrix4 &previous_world, const Matrix4 &eye, uint32_t picking_id,
	const std::shared_ptr<Skeleton> &skeleton, RenderPrimitiveLists &lists, int list_kind);

// Writes the render geometry's flags, proxies, LodDistance and material names into `asset` and
// saves it to `path`. False when the render geometry has fewer material slots than the asset
// names, or when the save fails.
bool SaveRenderGeometry(const RenderGeometry &geometry, Geometry &asset, const std::string &path);

} // namespace qn
