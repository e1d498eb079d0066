#pragma once

#include "engine/render/render_pass.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/matrix4.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

class GpuShader;
class Node;
class RenderMaterial;
class RenderSystem;
class Skeleton;
struct GpuBuffer;

// What was last committed to the renderer. Drawing code writes the states it wants and sets the
// dirty bit of each one that changed; Commit pushes only those, in one fixed order.
struct RenderStateCache {
	enum Dirty : uint32_t {
		DirtyPreviousModel = 0x001,
		DirtyModel = 0x002,
		DirtyPickingId = 0x004,
		DirtySkeleton = 0x008,
		DirtyShader = 0x010,
		DirtyMaterial = 0x020,
		DirtyIndexBuffer = 0x040,
		DirtyVertexBuffer = 0x080,
		DirtyVertexLayout = 0x100,
		DirtySurfaceFlags = 0x200,
		DirtySequence = 0x400,
		DirtyLight = 0x800,
		DirtyAll = 0xfff,
	};

	// How often each state reached the renderer; the skeleton, pass and the third counter are
	// never raised.
	enum Counter : uint32_t {
		CountPreviousModel,
		CountModel,
		CountUnused,
		CountSkeleton,
		CountShader,
		CountMaterial,
		CountIndexBuffer,
		CountVertexBuffer,
		CountVertexLayout,
		CountDrawState,
		CountPass,
		CountLight,
		CountCommits,
		CounterCount,
	};

	// Back to "nothing known": every state at its reset value (the counters, the dirty bits and
	// the vertex layout stay).
	void Reset();
	// Pushes the dirty states to the render system's renderer. False when the shader cannot be
	// bound: nothing else is pushed and the dirty bits stay for the next commit.
	bool Commit(RenderSystem &render_system);

	uint32_t counters[CounterCount] = {};
	uint32_t dirty = 0;
	Matrix4 previous_model;
	Matrix4 model;
	uint32_t picking_id = 0;
	std::shared_ptr<Skeleton> skeleton;
	std::shared_ptr<const std::vector<uint16_t>> bone_palette; // of the skinned draw's display list
	std::shared_ptr<GpuShader> shader;
	int32_t surface_flags = -1;
	std::shared_ptr<RenderMaterial> material;
	std::shared_ptr<GpuBuffer> index_buffer;
	std::shared_ptr<GpuBuffer> vertex_buffer;
	VertexLayout vertex_layout;
	uint8_t sequence = RenderPass::SequenceCount;
	std::shared_ptr<Node> light;
};

// Assigns when the pointers differ; answers whether it did.
template <typename T> bool SetIfDifferent(std::shared_ptr<T> &slot, const std::shared_ptr<T> &value) {
	if (slot == value)
		return false;
	slot = value;
	return true;
}

} // namespace qn
