#pragma once

#include "engine/render/render_primitive.h"
#include "engine/render/renderable.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/vertex_layout.h"
#include "foundation/frustum.h"
#include "foundation/matrix4.h"
#include "foundation/min_max.h"
#include "foundation/task.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qn {

class RenderGeometry;
class RenderMaterial;
class RenderSystem;
struct GpuBuffer;

// Frustum tests of one chunk of the dynamic container, run on any task worker. It holds plain
// pointers: the container's list must not change until the call that made it has returned.
class CullingTask : public task {
public:
	static constexpr uint32_t kChunkSize = 512;

	~CullingTask() override;
	// Tests every renderable of the chunk against `planes` and sets its bit when it may be seen.
	void run() override;

	bool IsVisible(uint32_t i) const { return (visible[i >> 3] >> (i & 7)) & 1; }

	const FrustumPlanes *planes = nullptr;
	uint32_t count = 0;
	Renderable *renderables[kChunkSize] = {};
	uint8_t visible[kChunkSize / 8] = {}; // bit (i mod 8) of byte i / 8
};

// The dynamic renderables: a flat list whose frustum tests run in parallel on the task system,
// one task per 512. Draw records come out in list order whichever task finishes first.
class SimpleCullingSystem : public Renderable {
public:
	void Add(std::shared_ptr<Renderable> renderable);
	// Erases the first entry holding the same pointer; the others keep their order.
	void Remove(const std::shared_ptr<Renderable> &renderable);
	size_t GetSize() const { return renderables.size(); }

	// The union of the listed renderables' boxes; a zero box for an empty list.
	MinMax GetWorldMinMax() override;
	// The container itself is never culled: its renderables are.
	int TestFrustum(const FrustumPlanes &planes) override;
	void GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
		int list_kind) override;

	// The tasks of one culling call against `planes`, one per chunk of 512 in list order, not
	// submitted yet; none for an empty list.
	std::vector<std::shared_ptr<CullingTask>> MakeCullingTasks(const FrustumPlanes &planes) const;
	// The task of the chunk that starts at list position `first`.
	std::shared_ptr<CullingTask> MakeCullingTask(const FrustumPlanes &planes, size_t first) const;

	std::vector<std::shared_ptr<Renderable>> renderables; // in insertion order
};

// The static renderables in a tree of boxes, two children per inner node, rebuilt before the
// next push after any change. Boxes are taken when the tree is built: a static renderable that
// moves keeps its old box until the next change.
class OctreeRenderable : public Renderable {
public:
	struct Item {
		std::shared_ptr<Renderable> renderable;
		MinMax box; // its world box when the tree was built
	};

	// A leaf holds at least one item; an inner node holds none and has both children.
	struct Node {
		Node() = default;
		Node(const Node &) = delete;
		Node &operator=(const Node &) = delete;
		// Frees the subtree without recursing: a tree of many levels must not exhaust the stack.
		~Node();

		bool IsLeaf() const { return !items.empty() || !left; }

		MinMax box;
		std::vector<Item *> items;
		std::unique_ptr<Node> left;
		std::unique_ptr<Node> right;
	};

	OctreeRenderable();
	~OctreeRenderable() override;

	void Add(std::shared_ptr<Renderable> renderable);
	// Erases the first entry holding the same pointer; the tree is rebuilt either way.
	void Remove(const std::shared_ptr<Renderable> &renderable);
	// Rebuilds the tree from the renderables' current boxes.
	void Update();
	size_t GetSize() const { return renderables.size(); }

	// A new subtree over `list`: lists of more than four items are split along the longest axis
	// of their box (ties go to z, then y), items wider than half of it apart from the others,
	// else by their centres; a split that would leave one side empty makes a leaf instead.
	static std::unique_ptr<Node> Build(const std::vector<Item *> &list);
	// Pushes what lies below `node` and may be seen through `planes`: leaves without a test,
	// inner boxes tested once for their whole subtree.
	void Cull(const Node &node, const FrustumPlanes &planes, const Matrix4 &view_world,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
		int list_kind);
	// Pushes every renderable below `node`, left before right, without any test.
	void PushNode(const Node &node, const FrustumPlanes &planes, const Matrix4 &view_world,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
		int list_kind);
	// The boxes of the inner nodes in yellow and of the leaves in green.
	void DrawDebug(RenderSystem &render_system);

	// The box of the last tree built (it does not rebuild); a zero box without a tree.
	MinMax GetWorldMinMax() override;
	int TestFrustum(const FrustumPlanes &planes) override;
	// Rebuilds when something changed, then culls the tree. Once the tree is built, calls may
	// overlap (the shadow views of one frame); a rebuild must overlap nothing.
	void GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
		int list_kind) override;

	bool dirty = true;
	std::vector<Item> items;
	std::unique_ptr<Node> root;
	std::vector<std::shared_ptr<Renderable>> renderables; // in insertion order

private:
	// A node of the tree as the frame's culling walks it: the nodes stand in depth-first order,
	// left before right, so that a subtree is the run from its node to `next`, and its
	// renderables the run `first` to `end` of the leaves' renderables laid end to end in the
	// same order.
	struct FlatNode {
		MinMax box;
		uint32_t next = 0;
		uint32_t first = 0;
		uint32_t end = 0;
		bool leaf = false;
	};

	// Lays out the tree under `root` for Cull; made by each rebuild.
	void Flatten();
	void PushRun(uint32_t first, uint32_t end, const FrustumPlanes &planes, const Matrix4 &view_world,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
		int list_kind) const;

	std::vector<FlatNode> flat_nodes;
	std::vector<Renderable *> flat_renderables;
	const Node *flat_root = nullptr; // the tree the flat layout was made from
};

// Draw records and render geometries for one frame. It is tested as one box: the union of the
// world boxes of everything added since the lists were last empty.
class ImmediateRenderable : public Renderable {
public:
	struct GeometryRecord {
		std::shared_ptr<RenderGeometry> geometry;
		Matrix4 world;
	};

	// Stores one draw record at `world` (as model and previous model: it does not move); its
	// world bounds are the buffer's box including it.
	void AddPrimitive(uint32_t index_count, std::shared_ptr<GpuBuffer> index_buffer,
		std::shared_ptr<GpuBuffer> vertex_buffer, const VertexLayout &layout, std::shared_ptr<RenderMaterial> material,
		const MinMax &local_bounds, const Matrix4 &world, IndexType index_type, GpuPrimitiveType primitive_type);
	// Nothing for an empty geometry.
	void AddGeometry(std::shared_ptr<RenderGeometry> geometry, const Matrix4 &world);
	// Empties both lists, keeping their storage and `bounds`.
	void Clear();
	size_t GetPrimitiveCount() const { return primitives.size(); }
	size_t GetGeometryCount() const { return geometries.size(); }

	MinMax GetWorldMinMax() override;
	int TestFrustum(const FrustumPlanes &planes) override;
	// Pushes everything stored; the render system has tested `bounds` already.
	void GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world,
		const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
		int list_kind) override;

	MinMax bounds;
	std::vector<RenderPrimitive> primitives;
	std::vector<GeometryRecord> geometries;

private:
	void Grow(const MinMax &box);
};

} // namespace qn
