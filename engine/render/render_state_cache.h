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
class Renderer;
class Skeleton;
struct GpuBuffer;
struct LightReading;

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
	// Turns the borrowed states back into held ones; the draw calls do it before they return,
	// while the references they borrowed from are still alive.
	void Settle();
	// Brackets the draws of one list. In between, nothing but this cache talks to the renderer,
	// so the frame and camera values cannot change, and a program keeps the values it was sent
	// while others are bound: a program bound again is sent only what differs for its draw.
	void BeginList();
	void EndList();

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

	// A draw of many primitives changes the program, material and buffers on nearly every one:
	// holding a count of each would cost two atomic operations per change on control blocks
	// spread over memory. Inside a draw call these states are borrowed instead: the slot points
	// at the object without a count, and the owner is the caller's reference that outlives the
	// call (the one the program is bound through, since the renderer keeps it).
	const std::shared_ptr<GpuShader> *shader_owner = nullptr;
	const std::shared_ptr<RenderMaterial> *material_owner = nullptr;
	const std::shared_ptr<GpuBuffer> *index_buffer_owner = nullptr;
	const std::shared_ptr<GpuBuffer> *vertex_buffer_owner = nullptr;

	// What the engine values derive from inputs that change once per frame or view, with the
	// inputs they came from: a list commits thousands of times between two changes.
	struct DerivedValues {
		bool has_clock = false;
		int64_t clock = 0;
		float clock_seconds = 0.f;
		bool has_z_range = false;
		float projection_z[2] = {}; // the projection's m[2][2] and m[2][3]
		float znear = 0.f, zfar = 0.f;
	} derived;

	// The current list draw (0 outside one): programs bound during it note it on themselves once
	// they hold its frame and camera values. Every list draw takes a serial no other has had.
	uint64_t list_serial = 0;
	bool program_holds_frame_values = false; // the bound program has the note of this list
};

// Assigns when the pointers differ; answers whether it did.
template <typename T> bool SetIfDifferent(std::shared_ptr<T> &slot, const std::shared_ptr<T> &value) {
	if (slot == value)
		return false;
	slot = value;
	return true;
}

// SetIfDifferent for a borrowed state: no reference count changes hands until Settle.
template <typename T>
bool BorrowIfDifferent(std::shared_ptr<T> &slot, const std::shared_ptr<T> *&owner, const std::shared_ptr<T> &value) {
	if (slot.get() == value.get())
		return false;
	slot = std::shared_ptr<T>(std::shared_ptr<T>(), value.get());
	owner = &value;
	return true;
}

// The values a draw lit by `light` reads: the light itself, the shadow map and the light's
// shadow splits (the first six). Forward draws get them through Commit, the deferred light
// passes directly.
void SetShaderLightValues(RenderSystem &rs, Renderer &r, const LightReading &light);

} // namespace qn
