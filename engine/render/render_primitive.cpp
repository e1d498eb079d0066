/*
 * Sorts draw records and custom primitives into one list per sequence and copies out the part of a
 * list that a light can reach. Both push paths ask the material's surface for a list index, and an
 * index of SequenceCount or more drops the primitive. Culling reads the light through the scene
 * hook, picks a reach test by light model and passes it to one shared copy routine, which appends
 * to the output without clearing it.
 */
#include "engine/render/render_primitive.h"

#include "engine/render/render_material.h"
#include "engine/render/scene_access.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"

#include <cstdint>
#include <vector>

namespace qn {

void RenderPrimitiveLists::Clear() {
	for (auto &list : primitives)
		list.clear();
	for (auto &list : custom)
		list.clear();
}

size_t RenderPrimitiveLists::GetSize(RenderPass::Sequence sequence) const {
	if (sequence >= RenderPass::SequenceCount)
		return 0;
	return primitives[sequence].size() + custom[sequence].size();
}

namespace {

// SequenceCount stands for "no list", so one range test in the callers covers a missing material,
// a missing surface and a surface that selects nothing.
uint8_t select_list(const RenderMaterial *material, int list_kind) {
	if (!material || !material->surface_shader)
		return RenderPass::SequenceCount;
	return SelectRenderPrimitiveList(*material->surface_shader, list_kind);
}

// Strict overlap on every axis: boxes that only touch do not overlap.
bool overlaps(const MinMax &a, const MinMax &b) {
	return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
		a.min.z < b.max.z && b.min.z < a.max.z;
}

template <typename Reaches>
void copy_reached(const RenderPrimitiveLists &source, RenderPass::Sequence sequence, RenderPrimitiveLists &out,
	Reaches reaches) {
	// The records reached are noted first and copied into a list grown once: a list grown one
	// record at a time would move its records at every step, and a light's lists are new each frame.
	const std::vector<RenderPrimitive> &from = source.primitives[sequence];
	// Kept per thread so that its capacity survives between calls; it still holds the previous
	// call's indices until it is cleared.
	thread_local std::vector<uint32_t> reached;
	reached.clear();
	for (size_t i = 0; i < from.size(); ++i)
		if (reaches(from[i].world_bounds))
			reached.push_back(uint32_t(i));
	std::vector<RenderPrimitive> &to = out.primitives[sequence];
	to.reserve(to.size() + reached.size());
	for (uint32_t i : reached)
		to.push_back(from[i]);
	for (const auto &custom : source.custom[sequence])
		if (custom && reaches(custom->GetWorldMinMax()))
			out.custom[sequence].push_back(custom);
}

} // namespace

RenderPrimitive *RenderPrimitiveLists::Push(RenderPrimitive primitive, int list_kind) {
	const uint8_t list = select_list(primitive.material.get(), list_kind);
	if (list >= RenderPass::SequenceCount)
		return nullptr;
	// The pointer leads into the vector, so it holds only until the next push to the same list or
	// a Clear.
	return &primitives[list].emplace_back(std::move(primitive));
}

void PushCustomRenderPrimitive(RenderPrimitiveLists &lists, std::shared_ptr<CustomRenderPrimitive> primitive,
	const RenderMaterial &material, int list_kind) {
	const uint8_t list = select_list(&material, list_kind);
	if (list < RenderPass::SequenceCount)
		lists.custom[list].push_back(std::move(primitive));
}

void CullRenderPrimitivesForLight(const RenderPrimitiveLists &source, RenderPass::Sequence sequence,
	const Node &light_node, RenderPrimitiveLists &out) {
	LightReading light;
	if (sequence >= RenderPass::SequenceCount || !g_scene_render_hooks.read_light ||
		!g_scene_render_hooks.read_light(light_node, light))
		return;
	if (light.model == 0 && light.range > 0.f) {
		const Vector3 at = light.world.GetTranslation();
		const Vector3 reach(light.range, light.range, light.range);
		// A light at x = 10 with range 5 spans 5 to 15, so bounds that start at x = 15 are left
		// out.
		const MinMax box(at - reach, at + reach);
		copy_reached(source, sequence, out, [&](const MinMax &bounds) { return overlaps(box, bounds); });
	} else if (light.model == 2) {
		// The cone and edge angles are added and doubled to give the full opening: 0.5 and 0.1
		// give a field of view of 1.2.
		const float zoom = FovToZoomFactor(2.f * (light.cone_angle + light.edge_angle));
		const Matrix44 projection =
			ComputePerspectiveProjectionMatrix(light.z_near, light.effective_range, zoom, Vector2(1.f, 1.f));
		const FrustumPlanes planes(projection * light.world.InverseOrthogonal());
		copy_reached(source, sequence, out,
			[&](const MinMax &bounds) { return TestVisibility(planes, bounds) != Visibility::Outside; });
	} else {
		copy_reached(source, sequence, out, [](const MinMax &) { return true; });
	}
}

} // namespace qn
