#include "scene/components/transform_system.h"

#include "foundation/future_call_task.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace qn {

namespace {

// Runs `item` in `set` on any worker (inline without workers, or without a task system).
void Submit(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set) {
	if (g_task_system)
		g_task_system->run_task(item, set, -1, 0);
	else
		item->run();
}

// The debug panel's lines.
constexpr const char *kPanelFormats[3] = {
	"# Transformed nodes: %d", "# Transform modifiers: %d", "# Explicitly reset transforms: %d"};

} // namespace

// --- tasks ---

void TransformBatchTask::run() {
	Matrix4 *const next = system->next_world.data();
	Matrix4 *const current = system->current_world.data();
	Matrix4 *const previous = system->previous_world.data();
	for (int32_t i = 0; i < count; ++i) {
		const Entry &entry = entries[i];
		Transform &transform = *entry.transform;
		const size_t slot = size_t(entry.slot);
		if (entry.parent_slot >= 0)
			next[slot] = next[size_t(entry.parent_slot)] * transform.GetLocal();
		else if (entry.parent_slot == kNoParent)
			next[slot] = transform.GetLocal();
		else
			system->ComputeWorld(transform);
		previous[slot] = current[slot];
		current[slot] = next[slot];
	}
}

void TransformBarrierTask::run() {
	const std::shared_ptr<task> &follow = next ? std::static_pointer_cast<task>(next) : after_last;
	task_system *tasks = g_task_system;
	if (!tasks) {
		for (const auto &batch : batches)
			batch->run();
		if (follow)
			follow->run();
		return;
	}
	// The level's batches run in a set of their own, held open while they are submitted; this
	// barrier's set cannot complete before it, and the next level starts when it completes.
	const auto level = std::make_shared<task_set>();
	tasks->hold_set(level);
	if (set)
		tasks->chain_sets(set, level);
	for (const auto &batch : batches)
		tasks->run_task(batch, level, -1, 0);
	if (follow)
		tasks->run_task_after_set(follow, set, level, -1, 0);
	tasks->release_set(level);
}

// --- the system ---

TransformSystem::TransformSystem() { type = FindSystemType("TransformSystem"); }

TransformSystem::~TransformSystem() {
	// Transforms that outlive the system keep the arrays, not the system: they must stop reading
	// them.
	worlds->live.store(false, std::memory_order_release);
}

const std::string &TransformSystem::GetAspect() const {
	static const std::string aspect = "Transform";
	return aspect;
}

std::shared_ptr<SceneSystem> TransformSystem::GetSharedFromThis() { return shared_from_this(); }

bool TransformSystem::Holds(const Component &component) const { return component.GetSystem().get() == this; }

void TransformSystem::Commit() {
	const std::shared_ptr<SceneSystem> self = GetSharedFromThis();
	Submit(std::make_shared<future_call_task<void>>([self] { static_cast<TransformSystem &>(*self).DoCommit(); }),
		commit_set);
}

void TransformSystem::AddComponent(const std::shared_ptr<Component> &component) {
	if (!component || component->GetSystem())
		return;
	const std::shared_ptr<Node> node = component->GetNode();
	const std::string aspect = component->GetAspect();
	if (aspect == "Transform") {
		auto *transform = dynamic_cast<Transform *>(component.get());
		// A transform outside any node has no place in the hierarchy: it stays detached.
		if (!transform || !node)
			return;
		const size_t slot = current_world.size();
		transform->slot = int32_t(slot);
		previous_world.push_back(Matrix4::Identity);
		current_world.push_back(Matrix4::Identity);
		next_world.push_back(Matrix4::Identity);
		ComputeWorld(*transform);
		current_world[slot] = next_world[slot];
		previous_world[slot] = next_world[slot];
		if (!node->IsStatic() && !node->GetComponent("Dynamics"))
			transformed_nodes.push_back(node);
		order_dirty = true;
		const std::shared_ptr<SceneSystem> self = GetSharedFromThis();
		if (worlds->owner.expired())
			worlds->owner = self;
		transform->worlds = worlds;
		Component::SetSystem(component, self);
	} else if (aspect == "TransformModifier") {
		modifiers.push_back(component);
		Component::SetSystem(component, GetSharedFromThis());
	}
}

void TransformSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (!component || !Holds(*component))
		return;
	if (auto *transform = dynamic_cast<Transform *>(component.get())) {
		transform->worlds.reset();
		const std::shared_ptr<Node> node = component->GetNode();
		const auto it = std::find(transformed_nodes.begin(), transformed_nodes.end(), node);
		if (node && it != transformed_nodes.end())
			transformed_nodes.erase(it);
		order_dirty = true;
	} else {
		const auto it = std::find(modifiers.begin(), modifiers.end(), component);
		if (it != modifiers.end())
			modifiers.erase(it);
	}
	Component::SetSystem(component, nullptr);
}

void TransformSystem::ResetWorld(Transform *transform, const Matrix4 &world) {
	if (!transform)
		return;
	const std::lock_guard<std::mutex> lock(reset_mutex);
	explicit_resets[transform] = Reset{transform->weak_from_this(), world};
}

void TransformSystem::ComputeWorld(Transform &transform) {
	const size_t slot = size_t(transform.slot);
	const Matrix4 local = transform.GetLocal();
	const std::shared_ptr<Node> parent_node = transform.parent.lock();
	const std::shared_ptr<Transform> parent = parent_node ? parent_node->GetTransform() : nullptr;
	if (parent && parent.get() != &transform && Holds(*parent))
		next_world[slot] = next_world[size_t(parent->slot)] * local;
	else if (parent && parent.get() != &transform)
		next_world[slot] = parent->GetWorld() * local;
	else
		next_world[slot] = local;
}

void TransformSystem::DoCommit() {
	const ProfileSection section("TransformSystem.DoCommit");
	call_queue.execute();

	std::unordered_map<Transform *, Reset> resets;
	{
		const std::lock_guard<std::mutex> lock(reset_mutex);
		resets.swap(explicit_resets);
	}
	reset_count = int32_t(resets.size());
	for (const auto &[address, reset] : resets) {
		const std::shared_ptr<Transform> transform = reset.transform.lock();
		// A transform that died, or that this system does not hold, has no slot here.
		if (!transform || !Holds(*transform))
			continue;
		next_world[size_t(transform->slot)] = reset.world;
		transform->ApplyWorld(reset.world);
	}

	BuildHierarchyTasks();
}

void TransformSystem::BuildHierarchyTasks() {
	std::shared_ptr<task> modifier_job;
	if (!modifiers.empty()) {
		const std::shared_ptr<SceneSystem> self = GetSharedFromThis();
		modifier_job = std::make_shared<future_call_task<void>>(
			[self] { static_cast<TransformSystem &>(*self).ApplyModifiers(); });
	}
	if (const std::shared_ptr<TransformBarrierTask> first = MakeHierarchyChain(modifier_job))
		Submit(first, commit_set);
	else if (modifier_job)
		Submit(modifier_job, commit_set);
}

uint32_t TransformSystem::ResolveDepth(Transform &transform) {
	// Walks up through the transforms this system holds until one whose depth this pass knows,
	// a root, or a parent outside the system; then numbers the walked ones downward. A slot met
	// again on the same walk closes a loop: the link into it is cut, its last transform counts
	// as a root for this pass.
	walk.clear();
	Transform *current = &transform;
	uint32_t base = 0;
	for (;;) {
		const size_t slot = size_t(current->slot);
		if (depth_pass[slot] == pass) {
			if (depth_by_slot[slot] == 0)
				parent_by_slot[size_t(walk.back()->slot)] = TransformBatchTask::kNoParent;
			else
				base = depth_by_slot[slot];
			break;
		}
		depth_pass[slot] = pass;
		depth_by_slot[slot] = 0;
		walk.push_back(current);
		const std::shared_ptr<Node> parent_node = current->parent.lock();
		if (!parent_node) {
			parent_by_slot[slot] = TransformBatchTask::kNoParent;
			break;
		}
		const std::shared_ptr<Transform> parent = parent_node->GetTransform();
		if (!parent || !Holds(*parent)) {
			// A parent node that may gain a transform, or a transform of no concern to this
			// system, can change without this system hearing of it: sorted anew at every commit.
			order_stable = false;
			parent_by_slot[slot] = parent ? TransformBatchTask::kOutsideParent : TransformBatchTask::kNoParent;
			base = parent ? OutsideDepth(*parent) : 0;
			break;
		}
		parent_by_slot[slot] = parent->slot;
		current = parent.get();
	}
	for (size_t i = walk.size(); i-- > 0;)
		depth_by_slot[size_t(walk[i]->slot)] = ++base;
	return depth_by_slot[size_t(transform.slot)];
}

uint32_t TransformSystem::OutsideDepth(const Transform &transform) const {
	// Ancestors this system does not hold are counted, no further than there are slots: their
	// links may loop, and the count only orders the levels.
	const uint32_t limit = uint32_t(current_world.size());
	uint32_t depth = 1;
	std::shared_ptr<Node> parent_node = transform.GetParent();
	while (parent_node && depth < limit) {
		const std::shared_ptr<Transform> parent = parent_node->GetTransform();
		if (!parent)
			break;
		++depth;
		parent_node = parent->GetParent();
	}
	return depth;
}

void TransformSystem::SortByDepth() {
	const size_t slots = current_world.size();
	if (depth_by_slot.size() != slots) {
		depth_by_slot.resize(slots, 0);
		depth_pass.resize(slots, 0);
		listed_pass.resize(slots, 0);
		parent_by_slot.resize(slots, TransformBatchTask::kNoParent);
	}
	if (++pass == 0) {
		// The stamps wrapped: start them over.
		std::fill(depth_pass.begin(), depth_pass.end(), 0);
		std::fill(listed_pass.begin(), listed_pass.end(), 0);
		pass = 1;
	}
	order_dirty = false;
	order_stable = true;

	// 1. (depth, node) pairs in list order. A node listed twice (two transforms adopted) is
	// computed once: two batches of one level must not write the same slot.
	keys.clear();
	items.clear();
	for (const std::shared_ptr<Node> &node : transformed_nodes) {
		const std::shared_ptr<Transform> transform = node->GetTransform();
		if (!transform || !Holds(*transform)) {
			// The node's first transform is not the one adopted (or none): it may change back.
			order_stable = false;
			continue;
		}
		const size_t slot = size_t(transform->slot);
		if (listed_pass[slot] == pass)
			continue;
		listed_pass[slot] = pass;
		keys.push_back(ResolveDepth(*transform));
		items.push_back({node.get(), transform.get()});
	}
	const size_t count = keys.size();

	// 2. Stable LSD radix sort of the indices by depth: four passes of 8 bits, the histograms
	// counted in one pass; a byte that is the same for every key needs no pass.
	order.resize(count);
	spare.resize(count);
	for (size_t i = 0; i < count; ++i)
		order[i] = uint32_t(i);
	std::array<std::array<uint32_t, 256>, 4> histograms{};
	for (const uint32_t key : keys)
		for (int b = 0; b < 4; ++b)
			++histograms[size_t(b)][(key >> (8 * b)) & 0xff];
	for (int b = 0; b < 4 && count > 1; ++b) {
		auto &histogram = histograms[size_t(b)];
		if (histogram[(keys[0] >> (8 * b)) & 0xff] == count)
			continue;
		uint32_t offset = 0;
		for (uint32_t &bucket : histogram) {
			const uint32_t n = bucket;
			bucket = offset;
			offset += n;
		}
		for (const uint32_t index : order)
			spare[histogram[(keys[index] >> (8 * b)) & 0xff]++] = index;
		order.swap(spare);
	}

	// 3. The sorted nodes with their batch entries, and where each depth level starts.
	sorted_nodes.resize(count);
	sorted_entries.resize(count);
	level_starts.clear();
	uint32_t last_depth = 0;
	for (size_t i = 0; i < count; ++i) {
		const uint32_t index = order[i];
		if (keys[index] != last_depth || i == 0) {
			level_starts.push_back(uint32_t(i));
			last_depth = keys[index];
		}
		const Item &item = items[index];
		sorted_nodes[i] = item.node;
		sorted_entries[i] = {item.transform, parent_by_slot[size_t(item.transform->slot)], item.transform->slot};
	}
	level_starts.push_back(uint32_t(count));
}

std::shared_ptr<TransformBarrierTask> TransformSystem::MakeHierarchyChain(std::shared_ptr<task> after_last) {
	// The order only changes with the hierarchy: adoptions, removals and parent links landing.
	if (order_dirty || !order_stable)
		SortByDepth();
	if (sorted_entries.empty())
		return nullptr;

	// One barrier per depth level, its batches of at most 512 nodes each.
	const std::shared_ptr<SceneSystem> self = GetSharedFromThis();
	std::shared_ptr<TransformBarrierTask> first;
	std::shared_ptr<TransformBarrierTask> barrier;
	for (size_t level = 0; level + 1 < level_starts.size(); ++level) {
		auto next = std::make_shared<TransformBarrierTask>();
		next->owner = self;
		for (uint32_t begin = level_starts[level], end = level_starts[level + 1]; begin < end;) {
			const uint32_t count = std::min<uint32_t>(end - begin, TransformBatchTask::kCapacity);
			auto batch = std::make_shared<TransformBatchTask>();
			batch->system = this;
			batch->owner = self;
			batch->count = int32_t(count);
			batch->nodes = sorted_nodes.data() + begin;
			batch->entries = sorted_entries.data() + begin;
			next->batches.push_back(std::move(batch));
			begin += count;
		}
		if (barrier)
			barrier->next = next;
		else
			first = next;
		barrier = std::move(next);
	}
	barrier->after_last = std::move(after_last);
	return first;
}

void TransformSystem::ApplyModifiers() {
	const ProfileSection section("TransformSystem.ApplyModifiers");
	for (const std::shared_ptr<Component> &component : modifiers) {
		auto *modifier = dynamic_cast<TransformModifier *>(component.get());
		const std::shared_ptr<Node> node = component->GetNode();
		const std::shared_ptr<Transform> transform = node ? node->GetTransform() : nullptr;
		if (modifier && transform && Holds(*transform))
			modifier->ModifyWorld(current_world[size_t(transform->slot)]);
	}
}

std::vector<std::string> TransformSystem::GetDebugPanelLines() const {
	const int values[3] = {int(transformed_nodes.size()), int(modifiers.size()), reset_count};
	std::vector<std::string> lines;
	for (int i = 0; i < 3; ++i) {
		char text[64];
		std::snprintf(text, sizeof text, kPanelFormats[i], values[i]);
		lines.emplace_back(text);
	}
	return lines;
}

void TransformSystem::DrawDebugPanel(RenderSystem &) {
	if (!ImGui::GetCurrentContext())
		return;
	ImGui::Text(kPanelFormats[0], int(transformed_nodes.size()));
	ImGui::Text(kPanelFormats[1], int(modifiers.size()));
	ImGui::Text(kPanelFormats[2], reset_count);
}

} // namespace qn
