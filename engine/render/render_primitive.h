#pragma once

#include "engine/render/render_pass.h"
#include "engine/renderer/renderer.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qn {

class Node;
class RenderMaterial;
struct RenderStateCache;
class RenderSystem;
class Skeleton;
struct GpuBuffer;

// One draw call worth of state. A value type kept contiguously in the lists.
struct RenderPrimitive {
	RenderPrimitive() = default;
	// Every member at once, in declaration order: what the pushes use to build a record in
	// place in its list, instead of an empty record that is zeroed and then overwritten.
	RenderPrimitive(uint32_t index_count, IndexType index_type, GpuPrimitiveType primitive_type,
		std::shared_ptr<GpuBuffer> index_buffer, std::shared_ptr<GpuBuffer> vertex_buffer,
		const VertexLayout &vertex_layout, const Matrix4 &previous_model, const Matrix4 &model,
		const MinMax &world_bounds, std::shared_ptr<Skeleton> skeleton,
		std::shared_ptr<const std::vector<uint16_t>> bone_palette, std::shared_ptr<RenderMaterial> material,
		uint32_t picking_id)
	    : index_count(index_count), index_type(index_type), primitive_type(primitive_type),
	      index_buffer(std::move(index_buffer)), vertex_buffer(std::move(vertex_buffer)), vertex_layout(vertex_layout),
	      previous_model(previous_model), model(model), world_bounds(world_bounds), skeleton(std::move(skeleton)),
	      bone_palette(std::move(bone_palette)), material(std::move(material)), picking_id(picking_id) {}

	uint32_t index_count = 0;
	IndexType index_type = IndexUShort;
	GpuPrimitiveType primitive_type = GpuPrimitiveTriangles;
	std::shared_ptr<GpuBuffer> index_buffer;
	std::shared_ptr<GpuBuffer> vertex_buffer;
	VertexLayout vertex_layout;
	Matrix4 previous_model; // world matrix of the previous frame
	Matrix4 model;          // world matrix of this frame
	MinMax world_bounds;
	std::shared_ptr<Skeleton> skeleton; // bone data of a skinned draw; empty for rigid ones
	// Which skeleton bones the vertices' bone indices name, in palette order (skinned draws).
	std::shared_ptr<const std::vector<uint16_t>> bone_palette;
	std::shared_ptr<RenderMaterial> material;
	uint32_t picking_id = 0;
};

// An object that draws itself in a pass instead of handing over draw records.
class CustomRenderPrimitive {
public:
	virtual ~CustomRenderPrimitive() = default;
	// Draws the primitive for one pass; the render system has reset its state cache before.
	virtual void Draw(RenderSystem &render_system, RenderStateCache &state_cache, RenderPass pass) = 0;
	// The world box of what it draws; lights cull the lists with it.
	virtual MinMax GetWorldMinMax() = 0;
};

// What one frame (or one light, or one shadow view) draws: per sequence, the draw records and
// the custom primitives. Clearing keeps the capacities so that the next frame fills without
// allocating.
struct RenderPrimitiveLists {
	std::vector<RenderPrimitive> primitives[RenderPass::SequenceCount];
	std::vector<std::shared_ptr<CustomRenderPrimitive>> custom[RenderPass::SequenceCount];

	void Clear();
	// Draw records plus custom primitives of the sequence.
	size_t GetSize(RenderPass::Sequence sequence) const;
	// Appends a record to the list its material's surface selects for the list kind (0 view
	// lists, 1 shadow lists); a record without a surface or whose surface selects no list is
	// dropped. Answers the record added, or null.
	RenderPrimitive *Push(RenderPrimitive primitive, int list_kind);
};

// Appends the custom primitive to the list the material's surface selects for the list kind;
// nothing when it selects none (or there is no surface).
void PushCustomRenderPrimitive(RenderPrimitiveLists &lists, std::shared_ptr<CustomRenderPrimitive> primitive,
	const RenderMaterial &material, int list_kind);

// Copies into `out` the records and custom primitives of one sequence that the light node's
// light can reach: point lights by the box of their range (touching is not reaching; range 0
// reaches everything), spot lights by their view frustum, linear lights everything. Nothing is
// copied for a node whose light cannot be read.
void CullRenderPrimitivesForLight(const RenderPrimitiveLists &source, RenderPass::Sequence sequence,
	const Node &light_node, RenderPrimitiveLists &out);

} // namespace qn
