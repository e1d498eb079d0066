#pragma once

#include "foundation/matrix4.h"
#include "foundation/task.h"
#include "scene/graph/component.h"
#include "scene/graph/scene_system.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qn {

class Node;
class RenderSystem;
class Transform;
class TransformSystem;

// The world matrices of a transform system's slots: before the last recomputation, current and
// working. The system shares them with every transform it adopts, so that a transform reads its
// matrices without reaching the system: no lock of the system's shared link and no cast per read,
// which culling workers would otherwise contend on. A transform's reference keeps the arrays
// (never the system) alive; the system's destructor clears `live`, after which its transforms
// answer their local matrices again.
struct TransformWorlds {
	std::vector<Matrix4> previous;
	std::vector<Matrix4> current;
	std::vector<Matrix4> next;
	// The system that owns the arrays: a transform reads them only while its system link still
	// names that system. Set at the first adoption, before any transform can see it.
	std::weak_ptr<SceneSystem> owner;
	std::atomic<bool> live{true};
};

// A component that changes its node's world matrix after the transform system computed it:
// the system hands it the matrix of this commit once every level of the hierarchy is done.
// No core component is one; it is the hook for components written elsewhere.
class TransformModifier : public Component {
public:
	std::string GetAspect() const override { return "TransformModifier"; }
	virtual void ModifyWorld(Matrix4 &world) = 0;
};

// Up to 512 nodes of one depth level, computed one after the other: each transform's world
// matrix from its parent's working matrix, which the level above has written.
class TransformBatchTask : public task {
public:
	static constexpr int32_t kCapacity = 512;

	void run() override;

	// One node's transform and where its parent's matrix comes from.
	struct Entry {
		Transform *transform = nullptr;
		// The parent transform's slot in the system's arrays; kNoParent for a root, kOutsideParent
		// for a parent transform the system does not hold (its own world matrix is read).
		int32_t parent_slot = -1;
		// The transform's own slot, known here so that the matrix stores need not wait for the
		// transform to be read.
		int32_t slot = 0;
	};
	static constexpr int32_t kNoParent = -1;
	static constexpr int32_t kOutsideParent = -2;

	TransformSystem *system = nullptr;
	// Keeps the system, and through its node list the nodes, alive while the batch is queued.
	std::shared_ptr<SceneSystem> owner;
	int32_t count = 0;
	// `count` nodes and their entries in the system's depth order, which stays as it is until
	// the system's next commit.
	Node *const *nodes = nullptr;
	const Entry *entries = nullptr;
};

// The batches of one depth level. Run, it starts them in a task set of their own and chains the
// next level (or the system's modifier job, after the last level) to that set's completion, so
// that its own task set stays pending until every level is done.
class TransformBarrierTask : public task {
public:
	TransformBarrierTask() { batches.reserve(8); }
	void run() override;

	std::vector<std::shared_ptr<task>> batches;
	std::shared_ptr<TransformBarrierTask> next;
	// Run after the last level, in the barrier's own task set; set on the last barrier only.
	std::shared_ptr<task> after_last;
	// Keeps the system alive while its chain runs.
	std::shared_ptr<SceneSystem> owner;
};

// The scene system of the transforms: it adopts every transform of its scene and, once per
// commit, turns their local values into world matrices, level by level of the hierarchy, in
// parallel batches on the task workers. It keeps per transform (by slot) the world matrix before
// the last recomputation, the current one and a working one.
//
// The whole computation runs in the commit task set: WaitCommit returns once every world matrix
// of the commit is written and the modifiers have run.
class TransformSystem : public SceneSystem {
public:
	TransformSystem();
	~TransformSystem() override;

	const std::string &GetAspect() const override;
	// Runs DoCommit as one task of the commit set (inline without task workers).
	void Commit() override;
	// Adopts transforms that belong to a node, and transform modifiers; other components, and
	// components another system holds already, stay as they are.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	// Releases a component this system holds: a transform's node leaves the transformed-node
	// list (its slot stays), a modifier leaves the modifier list.
	void RemoveComponent(const std::shared_ptr<Component> &component) override;
	// "# Transformed nodes", "# Transform modifiers", "# Explicitly reset transforms".
	void DrawDebugPanel(RenderSystem &render_system) override;
	std::shared_ptr<SceneSystem> GetSharedFromThis() override;

	// Imposes `world` on the transform at the next commit (the last one given wins): its working
	// matrix takes it and its position, rotation and scale are rewritten to match. Any thread.
	void ResetWorld(Transform *transform, const Matrix4 &world);

	// The transform's working matrix: its parent's working matrix (or world matrix, for a parent
	// this system does not hold) times its local matrix.
	void ComputeWorld(Transform &transform);
	// The commit's work: drains the call queue, applies the explicit resets, then starts the
	// hierarchy pass and, after its last level, the modifiers.
	void DoCommit();
	// Sorts the transformed nodes by depth and starts the chain of levels in the commit set.
	void BuildHierarchyTasks();
	// The chain of levels, first level first (empty when no node is transformed); `after_last`
	// runs once the last level is done. Nothing is started.
	std::shared_ptr<TransformBarrierTask> MakeHierarchyChain(std::shared_ptr<task> after_last);
	// Hands each modifier its node's current world matrix.
	void ApplyModifiers();

	// The debug panel's figures, the lists and the arrays, for readers that run while the
	// system is idle (between frames).
	int32_t GetResetCount() const { return reset_count; }
	const std::vector<std::shared_ptr<Node>> &GetTransformedNodes() const { return transformed_nodes; }
	const std::vector<std::shared_ptr<Component>> &GetModifiers() const { return modifiers; }
	size_t GetSlotCount() const { return current_world.size(); }
	const Matrix4 &GetCurrentWorld(int32_t slot) const { return current_world[size_t(slot)]; }
	const Matrix4 &GetPreviousWorld(int32_t slot) const { return previous_world[size_t(slot)]; }
	const Matrix4 &GetNextWorld(int32_t slot) const { return next_world[size_t(slot)]; }

	// The three label lines of the debug panel, as drawn.
	std::vector<std::string> GetDebugPanelLines() const;

	// Whether `component` is held by this system.
	bool Holds(const Component &component) const;

private:
	friend class Transform;
	friend class TransformBatchTask;

	struct Reset {
		std::weak_ptr<Transform> transform;
		Matrix4 world;
	};
	struct Item {
		Node *node;
		Transform *transform;
	};
	// Orders the transformed nodes by depth into sorted_nodes and sorted_entries, each level
	// starting at its entry of level_starts.
	void SortByDepth();
	// The depth of a transform this system holds, counted as the sort needs it; fills the depth
	// and the parent slot of it and of the held transforms above it.
	uint32_t ResolveDepth(Transform &transform);
	// The depth of a transform this system does not hold.
	uint32_t OutsideDepth(const Transform &transform) const;

	std::mutex reset_mutex;
	std::unordered_map<Transform *, Reset> explicit_resets;
	int32_t reset_count = 0;
	std::vector<std::shared_ptr<Node>> transformed_nodes;
	std::vector<std::shared_ptr<Component>> modifiers;
	// Shared with the adopted transforms; the three arrays are named through references.
	const std::shared_ptr<TransformWorlds> worlds = std::make_shared<TransformWorlds>();
	std::vector<Matrix4> &previous_world = worlds->previous;
	std::vector<Matrix4> &current_world = worlds->current;
	std::vector<Matrix4> &next_world = worlds->next;

	// The depth order of the last sort, kept while the hierarchy stays as it is: it changes with
	// adoptions, removals and parent links of held transforms (order_dirty), and a hierarchy
	// that reaches outside the system is sorted at every commit (order_stable false).
	bool order_dirty = true;
	bool order_stable = false;
	std::vector<Node *> sorted_nodes;
	std::vector<TransformBatchTask::Entry> sorted_entries;
	std::vector<uint32_t> level_starts;

	// Scratch of the sort, kept between commits to spare allocations. Per slot: the pass that
	// found its depth and listed it (so nothing is cleared between passes), its depth and where
	// its parent's matrix comes from.
	uint32_t pass = 0;
	std::vector<uint32_t> depth_pass;
	std::vector<uint32_t> listed_pass;
	std::vector<uint32_t> depth_by_slot;
	std::vector<int32_t> parent_by_slot;
	std::vector<Transform *> walk;
	// The sort: the keys and items in list order, the order found and its second buffer.
	std::vector<uint32_t> keys;
	std::vector<Item> items;
	std::vector<uint32_t> order;
	std::vector<uint32_t> spare;
};

} // namespace qn
