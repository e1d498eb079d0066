#include "scene/components/renderable_containers.h"

#include "engine/render/render_geometry.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "scene/components/debug_lines.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

// Component-wise union of two boxes.
MinMax Union(const MinMax &a, const MinMax &b) {
	return MinMax(Vector3(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)),
		Vector3(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)));
}

// How many renderables ahead of the one pushed (or tested) a loop asks the memory for.
constexpr uint32_t kPrefetchAhead = 4;

float Component(const Vector3 &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Erases the first entry holding `renderable`, keeping the order of the others.
void EraseFirst(std::vector<std::shared_ptr<Renderable>> &list, const std::shared_ptr<Renderable> &renderable) {
	const auto at = std::find(list.begin(), list.end(), renderable);
	if (at != list.end())
		list.erase(at);
}

// A depth-first stack of tree nodes, kept on the call's own stack while the tree is shallow (as a
// built tree almost always is): a frame's traversals allocate nothing. Deeper trees spill over
// to the heap.
class NodeStack {
public:
	explicit NodeStack(const OctreeRenderable::Node *first) { Push(first); }

	bool Empty() const { return size == 0; }
	void Push(const OctreeRenderable::Node *node) {
		if (size < kInline)
			local[size] = node;
		else
			spill.push_back(node);
		++size;
	}
	const OctreeRenderable::Node *Pop() {
		--size;
		if (size < kInline)
			return local[size];
		const OctreeRenderable::Node *node = spill.back();
		spill.pop_back();
		return node;
	}
	// Left on top: the left subtree is finished before the right one is taken.
	void PushChildren(const OctreeRenderable::Node &node) {
		Push(node.right.get());
		Push(node.left.get());
	}

private:
	static constexpr size_t kInline = 64;
	const OctreeRenderable::Node *local[kInline];
	std::vector<const OctreeRenderable::Node *> spill;
	size_t size = 0;
};

} // namespace

// --- dynamic container ---

CullingTask::~CullingTask() = default;

void CullingTask::run() {
	std::memset(visible, 0, sizeof(visible));
	for (uint32_t i = 0; i < count; ++i) {
		if (i + kPrefetchAhead < count)
			__builtin_prefetch(renderables[i + kPrefetchAhead]);
		if (renderables[i]->TestFrustum(*planes) != 0)
			visible[i >> 3] = uint8_t(visible[i >> 3] | (1u << (i & 7)));
	}
}

void SimpleCullingSystem::Add(std::shared_ptr<Renderable> renderable) { renderables.push_back(std::move(renderable)); }

void SimpleCullingSystem::Remove(const std::shared_ptr<Renderable> &renderable) { EraseFirst(renderables, renderable); }

MinMax SimpleCullingSystem::GetWorldMinMax() {
	if (renderables.empty())
		return MinMax();
	MinMax box = renderables.front()->GetWorldMinMax();
	for (size_t i = 1; i < renderables.size(); ++i)
		box = Union(box, renderables[i]->GetWorldMinMax());
	return box;
}

int SimpleCullingSystem::TestFrustum(const FrustumPlanes &) { return int(Visibility::Inside); }

std::shared_ptr<CullingTask> SimpleCullingSystem::MakeCullingTask(const FrustumPlanes &planes, size_t first) const {
	auto item = std::make_shared<CullingTask>();
	item->planes = &planes;
	item->count = uint32_t(std::min<size_t>(CullingTask::kChunkSize, renderables.size() - first));
	for (uint32_t k = 0; k < item->count; ++k)
		item->renderables[k] = renderables[first + k].get();
	return item;
}

std::vector<std::shared_ptr<CullingTask>> SimpleCullingSystem::MakeCullingTasks(const FrustumPlanes &planes) const {
	const size_t n = renderables.size();
	std::vector<std::shared_ptr<CullingTask>> tasks;
	tasks.reserve(n / CullingTask::kChunkSize + 1);
	for (size_t i = 0; i < n; i += CullingTask::kChunkSize)
		tasks.push_back(MakeCullingTask(planes, i));
	return tasks;
}

void SimpleCullingSystem::GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world,
	const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) {
	// The pushes stay on this thread and follow the list's order, whichever chunk finished first.
	const auto push_chunk = [&](const CullingTask &item) {
		// The visible ones first gathered, so that those a few places on can be fetched while
		// one pushes.
		uint16_t shown[CullingTask::kChunkSize];
		uint32_t count = 0;
		for (uint32_t k = 0; k < item.count; ++k)
			if (item.IsVisible(k))
				shown[count++] = uint16_t(k);
		for (uint32_t k = 0; k < count; ++k) {
			if (k + kPrefetchAhead < count)
				__builtin_prefetch(item.renderables[shown[k + kPrefetchAhead]]);
			item.renderables[shown[k]]->GetRenderPrimitives(planes, view_world, camera_planes, camera_world, lists,
				list_kind);
		}
	};
	task_system *system = g_task_system;
	if (!system) {
		const std::vector<std::shared_ptr<CullingTask>> tasks = MakeCullingTasks(planes);
		for (const auto &item : tasks)
			item->run();
		for (const auto &item : tasks)
			push_chunk(*item);
		return;
	}
	const size_t n = renderables.size();
	std::vector<std::shared_ptr<CullingTask>> tasks;
	tasks.reserve(n / CullingTask::kChunkSize + 1);
	// Held while the chunks are submitted, so that the wait cannot see the set complete after the
	// first ones. Each chunk is submitted as soon as it is made: the workers start on the first
	// while the later ones are filled.
	const auto set = std::make_shared<task_set>();
	system->hold_set(set);
	bool held = true;
	// Each chunk is pushed as soon as its own tests are done (the wait helps with queued tasks),
	// while the workers still test the later chunks: the pushes, the longer part, no longer wait
	// for the slowest chunk. The set is waited for in every case before the tasks' planes and
	// renderables go out of scope.
	try {
		for (size_t i = 0; i < n; i += CullingTask::kChunkSize) {
			tasks.push_back(MakeCullingTask(planes, i));
			system->run_task(tasks.back(), set, -1, 0);
		}
		held = false;
		system->release_set(set);
		for (const auto &item : tasks) {
			system->wait_task(item);
			push_chunk(*item);
		}
	} catch (...) {
		if (held)
			system->release_set(set);
		task_system::wait_set(set, true);
		throw;
	}
	task_system::wait_set(set, true);
}

// --- static container ---

OctreeRenderable::Node::~Node() {
	// Children are moved onto a list of pending nodes and freed one by one once childless.
	std::vector<std::unique_ptr<Node>> pending;
	if (left)
		pending.push_back(std::move(left));
	if (right)
		pending.push_back(std::move(right));
	while (!pending.empty()) {
		std::unique_ptr<Node> node = std::move(pending.back());
		pending.pop_back();
		if (node->left)
			pending.push_back(std::move(node->left));
		if (node->right)
			pending.push_back(std::move(node->right));
	}
}

OctreeRenderable::OctreeRenderable() = default;

OctreeRenderable::~OctreeRenderable() = default;

void OctreeRenderable::Add(std::shared_ptr<Renderable> renderable) {
	renderables.push_back(std::move(renderable));
	dirty = true;
}

void OctreeRenderable::Remove(const std::shared_ptr<Renderable> &renderable) {
	EraseFirst(renderables, renderable);
	dirty = true;
}

void OctreeRenderable::Update() {
	const ProfileSection section("OctreeRenderable.Update");
	root.reset();
	// Emptied even when nothing is left to build: the items of the last tree share ownership of
	// renderables that may have been removed since.
	items.clear();
	if (!renderables.empty()) {
		items.reserve(renderables.size());
		for (const auto &renderable : renderables)
			items.push_back(Item{renderable, renderable->GetWorldMinMax()});
		std::vector<Item *> list;
		list.reserve(items.size());
		for (Item &item : items)
			list.push_back(&item);
		root = Build(list);
	}
	Flatten();
	dirty = false;
}

void OctreeRenderable::Flatten() {
	flat_nodes.clear();
	flat_renderables.clear();
	flat_root = root.get();
	if (!root)
		return;
	// Depth first, left before right: each node's left child follows it.
	NodeStack pending(root.get());
	while (!pending.Empty()) {
		const Node *at = pending.Pop();
		FlatNode &flat = flat_nodes.emplace_back();
		flat.box = at->box;
		flat.leaf = at->IsLeaf();
		if (flat.leaf) {
			flat.first = uint32_t(flat_renderables.size());
			for (const Item *item : at->items)
				flat_renderables.push_back(item->renderable.get());
			flat.end = uint32_t(flat_renderables.size());
			flat.next = uint32_t(flat_nodes.size());
			continue;
		}
		pending.PushChildren(*at);
	}
	// The children of a node stand after it: from the last node back, each inner node's subtree
	// ends where its right child's does, and the right child starts where the left one's ends.
	for (size_t i = flat_nodes.size(); i-- > 0;) {
		FlatNode &flat = flat_nodes[i];
		if (flat.leaf)
			continue;
		const FlatNode &left = flat_nodes[i + 1];
		const FlatNode &right = flat_nodes[left.next];
		flat.next = right.next;
		flat.first = left.first;
		flat.end = right.end;
	}
}

void OctreeRenderable::PushRun(uint32_t first, uint32_t end, const FrustumPlanes &planes, const Matrix4 &view_world,
	const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists,
	int list_kind) const {
	for (uint32_t i = first; i < end; ++i) {
		// The renderables lie anywhere in memory: the ones a few places on are fetched while
		// this one pushes.
		if (i + kPrefetchAhead < end)
			__builtin_prefetch(flat_renderables[i + kPrefetchAhead]);
		flat_renderables[i]->GetRenderPrimitives(planes, view_world, camera_planes, camera_world, lists, list_kind);
	}
}

std::unique_ptr<OctreeRenderable::Node> OctreeRenderable::Build(const std::vector<Item *> &list) {
	// Built top-down with a list of nodes still to fill instead of recursion: the depth follows
	// how the boxes are laid out. An inner node's box is the union of its children's, which is
	// the box of its whole list, known before the children are built.
	struct Pending {
		Node *node;
		std::vector<Item *> list;
	};
	auto top = std::make_unique<Node>();
	std::vector<Pending> pending;
	pending.push_back(Pending{top.get(), list});
	while (!pending.empty()) {
		Pending work = std::move(pending.back());
		pending.pop_back();
		Node &node = *work.node;
		MinMax box;
		if (!work.list.empty()) {
			box = work.list.front()->box;
			for (const Item *item : work.list)
				box = Union(box, item->box);
		}
		node.box = box;
		if (work.list.size() > 4) {
			const Vector3 extent = box.max - box.min;
			const int axis = extent.x > extent.y && extent.x > extent.z ? 0
				: extent.y > extent.x && extent.y > extent.z           ? 1
																		: 2;
			const float half = Component(extent, axis) * 0.5f;
			const auto size = [axis](const Item *item) {
				return Component(item->box.max, axis) - Component(item->box.min, axis);
			};
			std::vector<Item *> left;
			std::vector<Item *> right;
			if (std::any_of(work.list.begin(), work.list.end(), [&](const Item *item) { return size(item) > half; })) {
				for (Item *item : work.list)
					(size(item) > half ? left : right).push_back(item);
			} else {
				const float split = (Component(box.max, axis) + Component(box.min, axis)) * 0.5f;
				for (Item *item : work.list) {
					const float centre = (Component(item->box.max, axis) + Component(item->box.min, axis)) * 0.5f;
					(centre < split ? left : right).push_back(item);
				}
			}
			if (!left.empty() && !right.empty()) {
				node.left = std::make_unique<Node>();
				node.right = std::make_unique<Node>();
				pending.push_back(Pending{node.right.get(), std::move(right)});
				pending.push_back(Pending{node.left.get(), std::move(left)});
				continue;
			}
		}
		node.items = std::move(work.list);
	}
	return top;
}

void OctreeRenderable::PushNode(const Node &node, const FrustumPlanes &planes, const Matrix4 &view_world,
	const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) {
	NodeStack pending(&node);
	while (!pending.Empty()) {
		const Node *at = pending.Pop();
		if (at->IsLeaf()) {
			for (const Item *item : at->items)
				item->renderable->GetRenderPrimitives(planes, view_world, camera_planes, camera_world, lists, list_kind);
			continue;
		}
		pending.PushChildren(*at);
	}
}

void OctreeRenderable::Cull(const Node &node, const FrustumPlanes &planes, const Matrix4 &view_world,
	const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) {
	NodeStack pending(&node);
	while (!pending.Empty()) {
		const Node *at = pending.Pop();
		if (at->IsLeaf()) {
			PushNode(*at, planes, view_world, camera_planes, camera_world, lists, list_kind);
			continue;
		}
		switch (TestVisibility(planes, at->box)) {
		case Visibility::Outside:
			break;
		case Visibility::Inside:
			PushNode(*at, planes, view_world, camera_planes, camera_world, lists, list_kind);
			break;
		case Visibility::Clipped:
			pending.PushChildren(*at);
			break;
		}
	}
}

void OctreeRenderable::DrawDebug(RenderSystem &render_system) {
	if (!root)
		return;
	std::vector<MinMax> inner;
	std::vector<MinMax> leaves;
	NodeStack pending(root.get());
	while (!pending.Empty()) {
		const Node *at = pending.Pop();
		(at->IsLeaf() ? leaves : inner).push_back(at->box);
		if (!at->IsLeaf())
			pending.PushChildren(*at);
	}
	DrawMinMaxList(render_system, inner.size(), inner.data(), Color(1.f, 1.f, 0.f, 1.f));
	DrawMinMaxList(render_system, leaves.size(), leaves.data(), Color(0.f, 1.f, 0.f, 1.f));
}

MinMax OctreeRenderable::GetWorldMinMax() { return root ? root->box : MinMax(); }

int OctreeRenderable::TestFrustum(const FrustumPlanes &) { return int(Visibility::Inside); }

void OctreeRenderable::GetRenderPrimitives(const FrustumPlanes &planes, const Matrix4 &view_world,
	const FrustumPlanes &camera_planes, const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) {
	const ProfileSection section("OctreeRenderable.GetRenderPrimitives");
	if (dirty)
		Update();
	if (!root)
		return;
	if (flat_root != root.get()) {
		Cull(*root, planes, view_world, camera_planes, camera_world, lists, list_kind);
		return;
	}
	// The walk of Cull over the flat layout: a leaf is pushed untested, an inner box outside
	// skips its subtree, inside pushes its subtree's run, clipped goes on to its left child.
	const uint32_t count = uint32_t(flat_nodes.size());
	for (uint32_t i = 0; i < count;) {
		const FlatNode &at = flat_nodes[i];
		const Visibility visibility = at.leaf ? Visibility::Inside : TestVisibility(planes, at.box);
		if (visibility == Visibility::Clipped) {
			++i;
			continue;
		}
		if (visibility == Visibility::Inside)
			PushRun(at.first, at.end, planes, view_world, camera_planes, camera_world, lists, list_kind);
		i = at.next;
	}
}

// --- immediate buffer ---

void ImmediateRenderable::Grow(const MinMax &box) {
	bounds = primitives.empty() && geometries.empty() ? box : Union(bounds, box);
}

void ImmediateRenderable::AddPrimitive(uint32_t index_count, std::shared_ptr<GpuBuffer> index_buffer,
	std::shared_ptr<GpuBuffer> vertex_buffer, const VertexLayout &layout, std::shared_ptr<RenderMaterial> material,
	const MinMax &local_bounds, const Matrix4 &world, IndexType index_type, GpuPrimitiveType primitive_type) {
	Grow(local_bounds * world);
	primitives.emplace_back(index_count, index_type, primitive_type, std::move(index_buffer), std::move(vertex_buffer),
		layout, world, world, bounds, nullptr, nullptr, std::move(material), 0);
}

void ImmediateRenderable::AddGeometry(std::shared_ptr<RenderGeometry> geometry, const Matrix4 &world) {
	if (!geometry)
		return;
	Grow(geometry->bounds * world);
	geometries.push_back(GeometryRecord{std::move(geometry), world});
}

void ImmediateRenderable::Clear() {
	primitives.clear();
	geometries.clear();
}

MinMax ImmediateRenderable::GetWorldMinMax() { return bounds; }

int ImmediateRenderable::TestFrustum(const FrustumPlanes &planes) { return int(TestVisibility(planes, bounds)); }

void ImmediateRenderable::GetRenderPrimitives(const FrustumPlanes &, const Matrix4 &, const FrustumPlanes &,
	const Matrix4 &camera_world, RenderPrimitiveLists &lists, int list_kind) {
	// A record without a material or surface, or whose surface selects no list for this kind,
	// is dropped by the push.
	for (const RenderPrimitive &primitive : primitives)
		lists.Push(primitive, list_kind);
	for (const GeometryRecord &record : geometries)
		if (const auto geometry = SelectRenderGeometryLod(record.geometry, record.world, camera_world, list_kind))
			PushRenderGeometryPrimitives(*geometry, record.world, record.world, camera_world, 0, lists, list_kind);
}

} // namespace qn
