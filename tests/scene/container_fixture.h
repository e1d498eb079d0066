#pragma once

// Pieces for the renderable container tests: renderables with a box that count how often they
// are tested and pushed and push one record tagged with their id, planes around a box, and the
// ids that reached a list.

#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/renderable.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "foundation/frustum.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qn_test {

// A material whose surface has the given flags (no programs: enough to choose a list).
inline std::shared_ptr<qn::RenderMaterial> SurfaceMaterial(uint16_t surface_flags) {
	auto surface = std::make_shared<qn::SurfaceShader>("surface");
	surface->surface_flags = surface_flags;
	auto material = std::make_shared<qn::RenderMaterial>("material");
	material->surface_shader = surface;
	return material;
}

// The six planes around the box [min, max], normals outward.
inline qn::FrustumPlanes BoxPlanes(const qn::Vector3 &min, const qn::Vector3 &max) {
	qn::FrustumPlanes planes;
	planes.planes[0] = qn::Vector4(1.f, 0.f, 0.f, -max.x);
	planes.planes[1] = qn::Vector4(-1.f, 0.f, 0.f, min.x);
	planes.planes[2] = qn::Vector4(0.f, 1.f, 0.f, -max.y);
	planes.planes[3] = qn::Vector4(0.f, -1.f, 0.f, min.y);
	planes.planes[4] = qn::Vector4(0.f, 0.f, 1.f, -max.z);
	planes.planes[5] = qn::Vector4(0.f, 0.f, -1.f, min.z);
	return planes;
}

inline qn::MinMax Cube(const qn::Vector3 &at, float half) {
	return qn::MinMax(at - qn::Vector3(half, half, half), at + qn::Vector3(half, half, half));
}

// Tested against its box; pushes one opaque record whose picking id is its own id.
class ProbeRenderable : public qn::Renderable {
public:
	ProbeRenderable(uint32_t id_, const qn::MinMax &box_) : id(id_), box(box_) {}

	qn::MinMax GetWorldMinMax() override { return box; }
	int TestFrustum(const qn::FrustumPlanes &planes) override {
		++tested;
		if (on_test)
			on_test();
		return int(qn::TestVisibility(planes, box));
	}
	void GetRenderPrimitives(const qn::FrustumPlanes &, const qn::Matrix4 &, const qn::FrustumPlanes &,
		const qn::Matrix4 &, qn::RenderPrimitiveLists &lists, int list_kind) override {
		++pushed;
		qn::RenderPrimitive record;
		record.picking_id = id;
		record.world_bounds = box;
		record.material = material;
		lists.Push(std::move(record), list_kind);
	}

	const uint32_t id;
	qn::MinMax box;
	std::shared_ptr<qn::RenderMaterial> material = SurfaceMaterial(0);
	std::function<void()> on_test; // called from whichever thread tests it
	std::atomic<int> tested{0};
	std::atomic<int> pushed{0};
};

inline std::vector<uint32_t> PushedIds(const qn::RenderPrimitiveLists &lists,
	qn::RenderPass::Sequence sequence = qn::RenderPass::Opaque) {
	std::vector<uint32_t> ids;
	for (const qn::RenderPrimitive &record : lists.primitives[sequence])
		ids.push_back(record.picking_id);
	return ids;
}

// Asks `renderable` for its records with `planes` as both plane sets and an identity camera.
inline qn::RenderPrimitiveLists Push(qn::Renderable &renderable, const qn::FrustumPlanes &planes, int list_kind = 0) {
	qn::RenderPrimitiveLists lists;
	renderable.GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, list_kind);
	return lists;
}

} // namespace qn_test
