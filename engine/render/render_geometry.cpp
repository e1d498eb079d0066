#include "engine/render/render_geometry.h"

#include "engine/assets/asset_files.h"
#include "engine/assets/geometry.h"
#include "engine/render/geometry_upload.h"
#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/surface_shader.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"

#include <algorithm>

namespace qn {

namespace {

constexpr uint32_t kHidden = uint32_t(GeometryFlag::Reserved);
constexpr uint32_t kLodNull = uint32_t(GeometryFlag::LodNull);
constexpr uint32_t kShadowLodNull = uint32_t(GeometryFlag::ShadowLodNull);

// Uploads need the GPU context: they run on the render thread, behind its work of priority 0
// and above, as texture creation and shader compiles do (the priority byte 255 is -1).
constexpr int8_t kRenderThread = 0;
constexpr int8_t kUploadPriority = -1;

float squared_distance(const Vector3 &a, const Vector3 &b) {
	const Vector3 d = a - b;
	return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The geometries a proxy walk has passed. Chains are a handful of levels long, so a linear
// search over a short list beats any set.
class VisitedGeometries {
public:
	bool Contains(const RenderGeometry *geometry) const {
		return std::find(seen.begin(), seen.end(), geometry) != seen.end();
	}
	void Add(const RenderGeometry *geometry) { seen.push_back(geometry); }

private:
	std::vector<const RenderGeometry *> seen;
};

void push_primitives(const RenderGeometry &geometry, const Matrix4 &world, const Matrix4 &previous_world,
	uint32_t picking_id, const std::shared_ptr<Skeleton> &skeleton, RenderPrimitiveLists &lists, int list_kind) {
	for (const DisplayList &list : geometry.display_lists) {
		if (list.material >= geometry.materials.size())
			continue;
		const std::shared_ptr<RenderMaterial> &material = geometry.materials[list.material];
		if (!material || !material->surface_shader)
			continue;
		const uint8_t sequence = SelectRenderPrimitiveList(*material->surface_shader, list_kind);
		if (sequence >= RenderPass::SequenceCount)
			continue;
		// Built in place from every member: an empty emplace would first zero the whole record
		// only to overwrite it.
		lists.primitives[sequence].emplace_back(list.index_count, IndexType(list.index_type), GpuPrimitiveTriangles,
			list.index_buffer, list.vertex_buffer, list.vertex_layout, previous_world, world, list.bounds * world,
			skeleton, skeleton ? list.bone_palette : nullptr, material, picking_id);
	}
}

} // namespace

RenderGeometry::RenderGeometry(std::string name) : GpuResource(std::move(name)) {}

bool RenderGeometry::IsDone() const {
	if (!GpuResource::IsDone())
		return false;
	for (const auto &material : materials)
		if (material && !material->IsDone())
			return false;
	return true;
}

int RenderGeometry::Create(RenderSystem &render_system, const std::shared_ptr<Geometry> &geometry) {
	debug(format("Create render geometry '%1'").arg(name));
	// Throws when nobody owns this object by shared pointer: the task must keep it alive.
	std::shared_ptr<RenderGeometry> self = std::static_pointer_cast<RenderGeometry>(shared_from_this());
	RenderSystem *system = &render_system;
	// The task lets go of both as soon as it has run: a worker may keep the task object itself
	// a little longer, and the caller may expect the geometry to die with its last owner.
	auto upload = std::make_shared<future_call_task<void>>([system, asset = geometry, self]() mutable {
		UploadGeometry(*system, *asset, *self);
		self.reset();
		asset.reset();
	});
	if (g_task_system)
		g_task_system->run_task(upload, nullptr, kRenderThread, kUploadPriority);
	else
		upload->run();
	return 0;
}

void RenderGeometry::Free() {
	SetNotReady();
	lod_proxy.reset();
	shadow_proxy.reset();
	bind_poses.clear();
	bone_bounds.clear();
	display_lists.clear();
	materials.clear();
}

bool RenderGeometry::SetMaterial(uint32_t index, std::shared_ptr<RenderMaterial> material) {
	if (index >= materials.size())
		return false;
	materials[index] = std::move(material);
	return true;
}

bool LodProxyClosesCycle(const RenderGeometry &geometry, const RenderGeometry *proxy) {
	VisitedGeometries visited;
	visited.Add(&geometry);
	for (const RenderGeometry *at = proxy; at; at = at->lod_proxy.get()) {
		if (visited.Contains(at))
			return true;
		visited.Add(at);
	}
	return false;
}

std::shared_ptr<RenderGeometry> SelectRenderGeometryLod(const std::shared_ptr<RenderGeometry> &geometry,
	const Matrix4 &world, const Matrix4 &eye, int list_kind) {
	const std::shared_ptr<RenderGeometry> *owner = SelectRenderGeometryLodOwner(geometry, world, eye, list_kind);
	return owner ? *owner : nullptr;
}

const std::shared_ptr<RenderGeometry> *SelectRenderGeometryLodOwner(const std::shared_ptr<RenderGeometry> &geometry,
	const Matrix4 &world, const Matrix4 &eye, int list_kind) {
	if (!geometry || !geometry->IsDone())
		return nullptr;
	const float d = squared_distance(world.GetTranslation(), eye.GetTranslation());
	const RenderGeometry *current = geometry.get();
	const std::shared_ptr<RenderGeometry> *current_owner = &geometry;
	// Uploads refuse a proxy that closes a cycle, but reflection can still write one: a chain
	// that comes back to a geometry already passed ends there.
	VisitedGeometries visited;
	for (;;) {
		if (d < current->lod_distance * current->lod_distance)
			break;
		if (current->flag & kLodNull)
			return nullptr;
		const std::shared_ptr<RenderGeometry> &proxy = current->lod_proxy;
		if (!proxy)
			break;
		visited.Add(current);
		if (visited.Contains(proxy.get()))
			break;
		current = proxy.get();
		current_owner = &proxy;
	}
	if (list_kind == 1) {
		if (current->flag & kShadowLodNull)
			return nullptr;
		if (current->shadow_proxy) {
			current_owner = &current->shadow_proxy;
			current = current_owner->get();
		}
	}
	if (current->flag & kHidden)
		return nullptr;
	return current_owner;
}

void PushRenderGeometryPrimitives(const RenderGeometry &geometry, const Matrix4 &world, const Matrix4 &previous_world,
	const Matrix4 &, uint32_t picking_id, RenderPrimitiveLists &lists, int list_kind) {
	push_primitives(geometry, world, previous_world, picking_id, nullptr, lists, list_kind);
}

void PushSkinnedRenderGeometryPrimitives(const RenderGeometry &geometry, const Matrix4 &world,
	const Matrix4 &previous_world, const Matrix4 &, uint32_t picking_id, const std::shared_ptr<Skeleton> &skeleton,
	RenderPrimitiveLists &lists, int list_kind) {
	push_primitives(geometry, world, previous_world, picking_id, skeleton, lists, list_kind);
}

bool SaveRenderGeometry(const RenderGeometry &geometry, Geometry &asset, const std::string &path) {
	asset.flags = geometry.flag;
	asset.LodProxy = geometry.lod_proxy ? geometry.lod_proxy->GetName() : std::string();
	asset.LodDistance = geometry.lod_distance;
	asset.ShadowProxy = geometry.shadow_proxy ? geometry.shadow_proxy->GetName() : std::string();
	if (geometry.materials.size() < asset.materials.size())
		return false;
	for (size_t i = 0; i < asset.materials.size(); ++i)
		asset.materials[i] = geometry.materials[i] ? geometry.materials[i]->GetName() : std::string();
	return SaveGeometryToFile(path, asset, DocumentFormatUnknown, nullptr);
}

} // namespace qn
