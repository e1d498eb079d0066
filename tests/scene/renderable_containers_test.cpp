// The renderable containers: the dynamic list culled in chunks (inline here; the threads file
// runs them on workers), the static tree with its split rule, and the immediate buffer.

#include "engine/render/render_geometry.h"
#include "scene/components/renderable_containers.h"
#include "tests/scene/container_fixture.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Matrix4;
using qn::MinMax;
using qn::OctreeRenderable;
using qn::RenderPass;
using qn::Vector3;

namespace {

const qn::FrustumPlanes kEverything = BoxPlanes(Vector3(-1e6f, -1e6f, -1e6f), Vector3(1e6f, 1e6f, 1e6f));
const qn::FrustumPlanes kNothing = BoxPlanes(Vector3(1e7f, 1e7f, 1e7f), Vector3(2e7f, 2e7f, 2e7f));

std::vector<std::shared_ptr<ProbeRenderable>> MakeProbes(const std::vector<MinMax> &boxes) {
	std::vector<std::shared_ptr<ProbeRenderable>> probes;
	for (size_t i = 0; i < boxes.size(); ++i)
		probes.push_back(std::make_shared<ProbeRenderable>(uint32_t(i), boxes[i]));
	return probes;
}

std::vector<uint32_t> Iota(uint32_t first, uint32_t count) {
	std::vector<uint32_t> ids(count);
	std::iota(ids.begin(), ids.end(), first);
	return ids;
}

} // namespace

// --- dynamic container ---

TEST(SimpleCullingSystem, AddAppendsAndRemoveErasesTheFirstEntryOnly) {
	qn::SimpleCullingSystem list;
	auto a = std::make_shared<ProbeRenderable>(0, Cube(Vector3(0, 0, 0), 1));
	auto b = std::make_shared<ProbeRenderable>(1, Cube(Vector3(5, 0, 0), 1));
	auto absent = std::make_shared<ProbeRenderable>(2, MinMax());
	list.Add(a);
	list.Add(b);
	list.Add(a);
	list.Remove(absent);
	EXPECT_EQ(list.GetSize(), 3u);
	list.Remove(a);
	ASSERT_EQ(list.GetSize(), 2u);
	EXPECT_EQ(list.renderables[0], b);
	EXPECT_EQ(list.renderables[1], a);
	// The container is never culled itself.
	EXPECT_EQ(list.TestFrustum(kNothing), 1);
}

TEST(SimpleCullingSystem, WorldBoxIsTheUnionOfTheListedBoxesOrZero) {
	qn::SimpleCullingSystem list;
	EXPECT_EQ(list.GetWorldMinMax(), MinMax());
	// Away from the origin: a union that started from a zero box would reach it.
	list.Add(std::make_shared<ProbeRenderable>(0, MinMax(Vector3(2, 3, 4), Vector3(3, 4, 5))));
	EXPECT_EQ(list.GetWorldMinMax(), MinMax(Vector3(2, 3, 4), Vector3(3, 4, 5)));
	list.Add(std::make_shared<ProbeRenderable>(1, MinMax(Vector3(1, 5, 4.5f), Vector3(2.5f, 6, 4.6f))));
	EXPECT_EQ(list.GetWorldMinMax(), MinMax(Vector3(1, 3, 4), Vector3(3, 6, 5)));
}

TEST(SimpleCullingSystem, TasksTakeChunksOf512InListOrder) {
	qn::SimpleCullingSystem list;
	const qn::FrustumPlanes planes = kEverything;
	EXPECT_TRUE(list.MakeCullingTasks(planes).empty());

	std::vector<std::shared_ptr<ProbeRenderable>> probes;
	for (uint32_t i = 0; i < 513; ++i) {
		probes.push_back(std::make_shared<ProbeRenderable>(i, MinMax()));
		list.Add(probes.back());
	}
	const auto tasks = list.MakeCullingTasks(planes);
	ASSERT_EQ(tasks.size(), 2u);
	EXPECT_EQ(tasks[0]->count, 512u);
	EXPECT_EQ(tasks[1]->count, 1u);
	for (const auto &item : tasks)
		EXPECT_EQ(item->planes, &planes);
	EXPECT_EQ(tasks[0]->renderables[0], probes[0].get());
	EXPECT_EQ(tasks[0]->renderables[511], probes[511].get());
	EXPECT_EQ(tasks[1]->renderables[0], probes[512].get());
}

TEST(SimpleCullingSystem, ATaskSetsOneBitPerVisibleRenderable) {
	// Every third renderable inside the planes.
	std::vector<std::shared_ptr<ProbeRenderable>> probes;
	qn::SimpleCullingSystem list;
	for (uint32_t i = 0; i < 20; ++i) {
		probes.push_back(std::make_shared<ProbeRenderable>(i, Cube(Vector3(i % 3 == 0 ? 0.f : 100.f, 0, 0), 1)));
		list.Add(probes.back());
	}
	const qn::FrustumPlanes planes = BoxPlanes(Vector3(-10, -10, -10), Vector3(10, 10, 10));
	auto item = list.MakeCullingTasks(planes).at(0);
	std::memset(item->visible, 0xff, sizeof(item->visible)); // stale bits are not kept
	item->run();
	// Bit (i mod 8) of byte i / 8: 0, 3, 6 in byte 0; 9, 12, 15 in byte 1; 18 in byte 2.
	EXPECT_EQ(item->visible[0], 0b01001001);
	EXPECT_EQ(item->visible[1], 0b10010010);
	EXPECT_EQ(item->visible[2], 0b00000100);
	EXPECT_EQ(item->visible[3], 0);
	for (uint32_t i = 0; i < 20; ++i)
		EXPECT_EQ(item->IsVisible(i), i % 3 == 0) << i;
}

TEST(SimpleCullingSystem, PushesTheVisibleRenderablesInListOrderOnceEach) {
	const ScopedTasks tasks; // no workers: every chunk runs where it is submitted
	qn::SimpleCullingSystem list;
	std::vector<std::shared_ptr<ProbeRenderable>> probes;
	std::vector<uint32_t> expected;
	for (uint32_t i = 0; i < 1300; ++i) {
		const bool inside = (i * 7) % 5 < 2;
		probes.push_back(std::make_shared<ProbeRenderable>(i, Cube(Vector3(inside ? 0.f : 50.f, 0, 0), 1)));
		list.Add(probes.back());
		if (inside)
			expected.push_back(i);
	}
	const qn::FrustumPlanes planes = BoxPlanes(Vector3(-10, -10, -10), Vector3(10, 10, 10));
	const qn::RenderPrimitiveLists lists = Push(list, planes);
	EXPECT_EQ(PushedIds(lists), expected);
	for (const auto &probe : probes) {
		EXPECT_EQ(probe->tested.load(), 1);
		EXPECT_EQ(probe->pushed.load(), probe->box.min.x < 10.f ? 1 : 0);
	}
	// Without a task system at all, the same.
	const ScopedGlobal<qn::task_system *> none{qn::g_task_system, nullptr};
	EXPECT_EQ(PushedIds(Push(list, planes)), expected);
}

TEST(SimpleCullingSystem, AnEmptyListPushesNothing) {
	const ScopedTasks tasks;
	qn::SimpleCullingSystem list;
	const qn::RenderPrimitiveLists lists = Push(list, kEverything);
	for (int s = 0; s < RenderPass::SequenceCount; ++s)
		EXPECT_EQ(lists.GetSize(RenderPass::Sequence(s)), 0u);
}

// --- static container: the split rule ---

namespace {

struct TreeItems {
	explicit TreeItems(const std::vector<MinMax> &boxes) {
		for (size_t i = 0; i < boxes.size(); ++i)
			items.push_back(
				OctreeRenderable::Item{std::make_shared<ProbeRenderable>(uint32_t(i), boxes[i]), boxes[i]});
		for (auto &item : items)
			list.push_back(&item);
	}
	// The ids of the items of a leaf, in its order.
	static std::vector<uint32_t> Ids(const OctreeRenderable::Node &leaf) {
		std::vector<uint32_t> ids;
		for (const auto *item : leaf.items)
			ids.push_back(static_cast<ProbeRenderable &>(*item->renderable).id);
		return ids;
	}
	// Every id below `node`, depth first, left before right.
	static void Collect(const OctreeRenderable::Node &node, std::vector<uint32_t> &ids) {
		if (node.IsLeaf()) {
			const auto own = Ids(node);
			ids.insert(ids.end(), own.begin(), own.end());
			return;
		}
		Collect(*node.left, ids);
		Collect(*node.right, ids);
	}

	std::vector<OctreeRenderable::Item> items;
	std::vector<OctreeRenderable::Item *> list;
};

MinMax Point(float x, float y, float z) { return MinMax(Vector3(x, y, z), Vector3(x, y, z)); }

} // namespace

TEST(OctreeRenderable, ListsThatCannotBeSplitStayOneLeaf) {
	const struct {
		const char *what;
		std::vector<MinMax> boxes;
	} cases[] = {
		{"five equal boxes span the whole extent: all go left, the right list is empty",
			std::vector<MinMax>(5, MinMax(Vector3(1, 2, 3), Vector3(4, 6, 5)))},
		{"five equal points: none is wider than half of nothing, every centre is the split: all right",
			std::vector<MinMax>(5, Point(7, -1, 2))},
		{"four items are never split", {Point(0, 0, 0), Point(10, 0, 0), Point(20, 0, 0), Point(30, 0, 0)}},
		{"one item", {Cube(Vector3(3, 3, 3), 1)}},
	};
	for (const auto &c : cases) {
		TreeItems t(c.boxes);
		const auto node = OctreeRenderable::Build(t.list);
		ASSERT_TRUE(node->IsLeaf()) << c.what;
		EXPECT_FALSE(node->left || node->right) << c.what;
		EXPECT_EQ(TreeItems::Ids(*node), Iota(0, uint32_t(c.boxes.size()))) << c.what;
		MinMax box = c.boxes[0];
		for (const MinMax &b : c.boxes)
			box = MinMax(Vector3(std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z)),
				Vector3(std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z)));
		EXPECT_EQ(node->box, box) << c.what;
	}
}

TEST(OctreeRenderable, SplitsAlongTheLongestAxisWithTiesGoingToZThenY) {
	// Five points on the corners and centre of a box of extent e: the split axis sends a different
	// pair of points left for each axis (centre below the middle of the box).
	const auto corners = [](float ex, float ey, float ez) {
		return std::vector<MinMax>{Point(0, 0, 0), Point(ex, ey, 0), Point(0, ey, ez), Point(ex, 0, ez),
			Point(0.5f * ex, 0.5f * ey, 0.5f * ez)};
	};
	const std::vector<uint32_t> x_left{0, 2}, y_left{0, 3}, z_left{0, 1};
	const struct {
		const char *what;
		Vector3 extent;
		std::vector<uint32_t> left;
	} cases[] = {
		{"x longest", {4, 2, 1}, x_left},
		{"y longest", {2, 4, 1}, y_left},
		{"z longest", {1, 2, 4}, z_left},
		{"x and y tie above z: z", {4, 4, 2}, z_left},
		{"x and z tie above y: z", {4, 2, 4}, z_left},
		{"y and z tie above x: z", {2, 4, 4}, z_left},
		{"all three tie: z", {4, 4, 4}, z_left},
	};
	for (const auto &c : cases) {
		TreeItems t(corners(c.extent.x, c.extent.y, c.extent.z));
		const auto node = OctreeRenderable::Build(t.list);
		ASSERT_FALSE(node->IsLeaf()) << c.what;
		EXPECT_TRUE(node->items.empty()) << c.what;
		ASSERT_TRUE(node->left->IsLeaf() && node->right->IsLeaf()) << c.what;
		EXPECT_EQ(TreeItems::Ids(*node->left), c.left) << c.what;
		EXPECT_EQ(node->right->items.size(), 5u - c.left.size()) << c.what;
		// An inner node's box is the union of its children's.
		EXPECT_EQ(node->box, MinMax(Vector3(0, 0, 0), c.extent)) << c.what;
	}
}

TEST(OctreeRenderable, ACentreOnTheSplitGoesRight) {
	// Extent 0..4 on x, split at 2: the point at exactly 2 joins the right side.
	TreeItems t({Point(0, 0, 0), Point(1, 0, 0), Point(2, 0, 0), Point(3, 0, 0), Point(4, 0, 0)});
	const auto node = OctreeRenderable::Build(t.list);
	ASSERT_FALSE(node->IsLeaf());
	EXPECT_EQ(TreeItems::Ids(*node->left), (std::vector<uint32_t>{0, 1}));
	EXPECT_EQ(TreeItems::Ids(*node->right), (std::vector<uint32_t>{2, 3, 4}));
}

TEST(OctreeRenderable, ItemsWiderThanHalfTheExtentGoLeftAlone) {
	const auto span = [](float x0, float x1) { return MinMax(Vector3(x0, 0, 0), Vector3(x1, 1, 1)); };
	// Along x the extent is 0..10: the item of width 6 goes left alone, the five small ones right
	// (where they are split again by their centres).
	TreeItems t({span(0, 1), span(2, 8), span(3, 4), span(5, 6), span(7, 8), span(9, 10)});
	const auto node = OctreeRenderable::Build(t.list);
	ASSERT_FALSE(node->IsLeaf());
	ASSERT_TRUE(node->left->IsLeaf());
	EXPECT_EQ(TreeItems::Ids(*node->left), (std::vector<uint32_t>{1}));
	ASSERT_FALSE(node->right->IsLeaf());
	EXPECT_EQ(TreeItems::Ids(*node->right->left), (std::vector<uint32_t>{0, 2}));
	EXPECT_EQ(TreeItems::Ids(*node->right->right), (std::vector<uint32_t>{3, 4, 5}));

	// Exactly half is not wider than half: the centres decide.
	TreeItems half({MinMax(Vector3(0, 0, 0), Vector3(5, 0, 0)), Point(1, 0, 0), Point(2, 0, 0), Point(9, 0, 0),
		Point(10, 0, 0)});
	const auto split = OctreeRenderable::Build(half.list);
	ASSERT_FALSE(split->IsLeaf());
	EXPECT_EQ(TreeItems::Ids(*split->left), (std::vector<uint32_t>{0, 1, 2}));
	EXPECT_EQ(TreeItems::Ids(*split->right), (std::vector<uint32_t>{3, 4}));
}

TEST(OctreeRenderable, EveryItemLandsInExactlyOneLeafOfAtMostFourUnlessUnsplittable) {
	std::vector<MinMax> boxes;
	uint32_t seed = 12345;
	const auto next = [&seed] {
		seed = seed * 1664525u + 1013904223u;
		return float(seed >> 8) / float(1u << 24);
	};
	for (int i = 0; i < 3000; ++i) {
		// One draw per statement: the order of a call's arguments differs between compilers.
		const float x = next() * 500.f;
		const float y = next() * 50.f;
		const float z = next() * 500.f;
		boxes.push_back(Cube(Vector3(x, y, z), 0.5f + next() * 3.f));
	}
	TreeItems t(boxes);
	const auto root = OctreeRenderable::Build(t.list);
	std::vector<uint32_t> ids;
	TreeItems::Collect(*root, ids);
	std::sort(ids.begin(), ids.end());
	EXPECT_EQ(ids, Iota(0, 3000));
}

TEST(OctreeRenderable, NestedBoxesMakeOneLevelEachAndAreAllPushed) {
	// Boxes nested by halves: each level sends its widest box left alone and keeps the rest on the
	// right, one level per box.
	std::vector<MinMax> boxes;
	for (int i = 0; i < 100; ++i)
		boxes.push_back(MinMax(Vector3(0, 0, 0), Vector3(std::ldexp(1.f, -i), 0, 0)));
	OctreeRenderable tree;
	auto probes = MakeProbes(boxes);
	for (const auto &p : probes)
		tree.Add(p);
	tree.Update();
	int depth = 0;
	for (const OctreeRenderable::Node *n = tree.root.get(); !n->IsLeaf(); n = n->right.get())
		++depth;
	EXPECT_GT(depth, 90);
	EXPECT_EQ(PushedIds(Push(tree, kEverything)).size(), 100u);
}

// --- static container: building and culling ---

TEST(OctreeRenderable, IsRebuiltLazilyAfterAnyChange) {
	OctreeRenderable tree;
	EXPECT_TRUE(tree.dirty);
	EXPECT_EQ(tree.GetWorldMinMax(), MinMax());
	EXPECT_TRUE(PushedIds(Push(tree, kEverything)).empty()); // empty: no root, nothing pushed
	EXPECT_FALSE(tree.root);
	EXPECT_FALSE(tree.dirty);

	auto a = std::make_shared<ProbeRenderable>(0, Cube(Vector3(1, 1, 1), 1));
	tree.Add(a);
	EXPECT_TRUE(tree.dirty);
	EXPECT_EQ(tree.GetWorldMinMax(), MinMax()); // the last tree built, which had nothing
	Push(tree, kEverything);
	EXPECT_FALSE(tree.dirty);
	EXPECT_EQ(tree.GetWorldMinMax(), a->box);

	// A move is not seen until something changes.
	a->box = Cube(Vector3(9, 9, 9), 1);
	Push(tree, kEverything);
	EXPECT_EQ(tree.GetWorldMinMax(), Cube(Vector3(1, 1, 1), 1));
	tree.Remove(std::make_shared<ProbeRenderable>(1, MinMax())); // absent: still a rebuild
	EXPECT_TRUE(tree.dirty);
	EXPECT_EQ(tree.GetSize(), 1u);
	Push(tree, kEverything);
	EXPECT_EQ(tree.GetWorldMinMax(), a->box);

	tree.Remove(a);
	Push(tree, kEverything);
	EXPECT_FALSE(tree.root);
	EXPECT_EQ(tree.GetWorldMinMax(), MinMax());
	// Nothing of the last tree keeps the removed renderable alive.
	EXPECT_TRUE(tree.items.empty());
	EXPECT_EQ(a.use_count(), 1);
	EXPECT_EQ(tree.TestFrustum(kNothing), 1);
}

TEST(OctreeRenderable, FourOrFewerArePushedEveryFrameWhateverTheFrustum) {
	for (uint32_t count = 1; count <= 4; ++count) {
		OctreeRenderable tree;
		std::vector<MinMax> boxes;
		for (uint32_t i = 0; i < count; ++i)
			boxes.push_back(Cube(Vector3(float(i) * 10.f, 0, 0), 1));
		auto probes = MakeProbes(boxes);
		for (const auto &p : probes)
			tree.Add(p);
		for (int frame = 0; frame < 3; ++frame)
			EXPECT_EQ(PushedIds(Push(tree, kNothing)), Iota(0, count)) << count;
		for (const auto &p : probes)
			EXPECT_EQ(p->tested.load(), 0); // the items' own test is never asked
	}
}

TEST(OctreeRenderable, ARemovedAndReAddedRenderableIsPushedOnce) {
	OctreeRenderable tree;
	std::vector<MinMax> boxes;
	for (int i = 0; i < 9; ++i)
		boxes.push_back(Cube(Vector3(float(i) * 3.f, 0, 0), 1));
	auto probes = MakeProbes(boxes);
	for (const auto &p : probes)
		tree.Add(p);
	Push(tree, kEverything);
	tree.Remove(probes[4]);
	tree.Add(probes[4]);
	const auto ids = PushedIds(Push(tree, kEverything));
	EXPECT_EQ(tree.items.size(), 9u);
	EXPECT_EQ(std::count(ids.begin(), ids.end(), 4u), 1);
	EXPECT_EQ(ids.size(), 9u);
}

class OctreeCulling : public testing::Test {
protected:
	// Two clusters far apart on x, each of two groups of four: root -> cluster -> two leaves.
	void SetUp() override {
		std::vector<MinMax> boxes;
		for (float group : {0.f, 10.f, 100.f, 110.f})
			for (int i = 0; i < 4; ++i)
				boxes.push_back(Cube(Vector3(group + float(i) * 0.5f, 0, 0), 0.2f));
		probes = MakeProbes(boxes);
		for (const auto &p : probes)
			tree.Add(p);
		tree.Update();
	}

	OctreeRenderable tree;
	std::vector<std::shared_ptr<ProbeRenderable>> probes;
};

TEST_F(OctreeCulling, TheTreeHasTheExpectedShape) {
	const auto &root = *tree.root;
	ASSERT_FALSE(root.IsLeaf());
	for (const auto *cluster : {root.left.get(), root.right.get()}) {
		ASSERT_FALSE(cluster->IsLeaf());
		EXPECT_TRUE(cluster->left->IsLeaf() && cluster->right->IsLeaf());
		EXPECT_EQ(cluster->left->items.size(), 4u);
	}
	EXPECT_EQ(TreeItems::Ids(*root.left->left), Iota(0, 4));
	EXPECT_EQ(TreeItems::Ids(*root.right->right), Iota(12, 4));
}

TEST_F(OctreeCulling, InnerBoxesAcceptOrRejectWholeSubtreesAndLeavesAreNeverTested) {
	const struct {
		const char *what;
		qn::FrustumPlanes planes;
		std::vector<uint32_t> pushed;
	} cases[] = {
		{"everything inside: all, in leaf order", kEverything, Iota(0, 16)},
		{"everything outside: the root rejects all", kNothing, {}},
		{"the first cluster inside, the second outside", BoxPlanes(Vector3(-5, -5, -5), Vector3(20, 5, 5)), Iota(0, 8)},
		{"the second cluster only", BoxPlanes(Vector3(50, -5, -5), Vector3(200, 5, 5)), Iota(8, 8)},
		// Clipping the first cluster: its leaves are pushed without a test, the far group too.
		{"part of the first group clips its cluster", BoxPlanes(Vector3(-5, -5, -5), Vector3(0.6f, 5, 5)), Iota(0, 8)},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(PushedIds(Push(tree, c.planes)), c.pushed) << c.what;
		for (const auto &p : probes)
			EXPECT_EQ(p->tested.load(), 0) << c.what;
	}
	// Kind 1 asks for shadow casters: the same renderables are asked, with the kind passed on.
	for (const auto &p : probes)
		p->material = SurfaceMaterial(qn::SurfaceCastShadow);
	EXPECT_EQ(PushedIds(Push(tree, kEverything, 1), RenderPass::Shadow), Iota(0, 16));
}

TEST_F(OctreeCulling, DebugViewDrawsInnerBoxesInYellowThenLeavesInGreen) {
	RenderSystemEnvironment e;
	e.render_system.Initialize(e.renderer, false);
	e.renderer->ClearCalls();
	tree.DrawDebug(e.render_system);
	// Three inner nodes and four leaves, 12 lines (24 vertices) each.
	EXPECT_EQ(e.renderer->GetCallNames({"DrawElements"}),
		(std::vector<std::string>{"DrawElements 0 72 1 0", "DrawElements 0 96 1 0"}));
	// The vertex buffer holds the last draw: the leaves, green, the first one the first leaf's box.
	const auto &bytes = static_cast<const RecordingBuffer &>(*e.render_system.immediate_vertex_buffer).data;
	for (size_t v = 0; v < 96; ++v)
		ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + long(v * 20 + 12), bytes.begin() + long(v * 20 + 16)),
			(std::vector<uint8_t>{0, 255, 0, 255}))
			<< v;
	float first[3];
	std::memcpy(first, bytes.data(), 12);
	EXPECT_EQ(Vector3(first[0], first[1], first[2]), tree.root->left->left->box.min);

	// No tree: nothing drawn.
	OctreeRenderable empty;
	e.renderer->ClearCalls();
	empty.DrawDebug(e.render_system);
	EXPECT_TRUE(e.renderer->GetCallNames({"DrawElements"}).empty());
}

// --- immediate buffer ---

class ImmediateBuffer : public testing::Test {
protected:
	void AddBox(const MinMax &local, const Matrix4 &world, std::shared_ptr<qn::RenderMaterial> material) {
		buffer.AddPrimitive(6, indices, vertices, qn::GetPositionVertexLayout(), std::move(material), local, world,
			qn::IndexUShort, qn::GpuPrimitiveTriangles);
	}

	// A ready geometry of one display list over `material`, its bounds `local`.
	std::shared_ptr<qn::RenderGeometry> Geometry(const MinMax &local, std::shared_ptr<qn::RenderMaterial> material) {
		auto g = std::make_shared<qn::RenderGeometry>("geometry");
		g->bounds = local;
		material->surface_shader->SetReady();
		material->SetReady();
		g->materials = {std::move(material)};
		qn::DisplayList &list = g->display_lists.emplace_back();
		list.index_count = 3;
		list.vertex_buffer = vertices;
		list.index_buffer = indices;
		list.vertex_layout = qn::GetPositionVertexLayout();
		list.bounds = local;
		g->SetReady();
		return g;
	}

	RenderSystemEnvironment env;
	std::shared_ptr<qn::GpuBuffer> indices = env.buffer(12, qn::IndexBuffer);
	std::shared_ptr<qn::GpuBuffer> vertices = env.buffer(48, qn::VertexBuffer);
	qn::ImmediateRenderable buffer;
};

TEST_F(ImmediateBuffer, ARecordCarriesTheWorldMatrixTwiceAndTheAccumulatedBox) {
	EXPECT_EQ(buffer.bounds, MinMax());
	const auto material = SurfaceMaterial(0);
	const Matrix4 at = Matrix4::TranslationMatrix(Vector3(10, 0, 0));
	AddBox(Cube(Vector3(0, 0, 0), 1), at, material);
	AddBox(Cube(Vector3(0, 0, 0), 1), Matrix4::TranslationMatrix(Vector3(0, 5, 0)), material);
	ASSERT_EQ(buffer.GetPrimitiveCount(), 2u);
	const qn::RenderPrimitive &first = buffer.primitives[0];
	EXPECT_EQ(first.index_count, 6u);
	EXPECT_EQ(first.index_type, qn::IndexUShort);
	EXPECT_EQ(first.primitive_type, qn::GpuPrimitiveTriangles);
	EXPECT_EQ(first.index_buffer, indices);
	EXPECT_EQ(first.vertex_buffer, vertices);
	EXPECT_EQ(first.model, at);
	EXPECT_EQ(first.previous_model, at);
	EXPECT_EQ(first.material, material);
	EXPECT_EQ(first.picking_id, 0u);
	EXPECT_FALSE(first.skeleton);
	// The first record's box is its own; the last one's covers everything added.
	EXPECT_EQ(first.world_bounds, Cube(Vector3(10, 0, 0), 1));
	const MinMax all(Vector3(-1, -1, -1), Vector3(11, 6, 1));
	EXPECT_EQ(buffer.primitives[1].world_bounds, all);
	EXPECT_EQ(buffer.bounds, all);
	EXPECT_EQ(buffer.GetWorldMinMax(), all);
}

TEST_F(ImmediateBuffer, ClearKeepsTheBoundsAndTheStorage) {
	const auto material = SurfaceMaterial(0);
	AddBox(Cube(Vector3(0, 0, 0), 1), Matrix4::TranslationMatrix(Vector3(20, 0, 0)), material);
	buffer.AddGeometry(Geometry(Cube(Vector3(0, 0, 0), 2), SurfaceMaterial(0)), Matrix4::Identity);
	const size_t primitive_capacity = buffer.primitives.capacity();
	const size_t geometry_capacity = buffer.geometries.capacity();
	const MinMax before = buffer.bounds;
	EXPECT_EQ(before, MinMax(Vector3(-2, -2, -2), Vector3(21, 2, 2)));
	buffer.Clear();
	EXPECT_EQ(buffer.GetPrimitiveCount(), 0u);
	EXPECT_EQ(buffer.GetGeometryCount(), 0u);
	EXPECT_EQ(buffer.primitives.capacity(), primitive_capacity);
	EXPECT_EQ(buffer.geometries.capacity(), geometry_capacity);
	// A cleared buffer keeps its old box, may test visible and pushes nothing.
	EXPECT_EQ(buffer.bounds, before);
	EXPECT_NE(buffer.TestFrustum(kEverything), 0);
	const auto lists = Push(buffer, kEverything);
	EXPECT_EQ(lists.GetSize(RenderPass::Opaque), 0u);
	// The first add after it starts the box afresh, from a geometry as from a record.
	buffer.AddGeometry(Geometry(Cube(Vector3(0, 0, 0), 1), SurfaceMaterial(0)),
		Matrix4::TranslationMatrix(Vector3(50, 50, 50)));
	EXPECT_EQ(buffer.bounds, Cube(Vector3(50, 50, 50), 1));
	buffer.Clear();
	AddBox(Cube(Vector3(0, 0, 0), 1), Matrix4::TranslationMatrix(Vector3(-30, 0, 0)), material);
	EXPECT_EQ(buffer.bounds, Cube(Vector3(-30, 0, 0), 1));
	EXPECT_EQ(buffer.primitives[0].world_bounds, Cube(Vector3(-30, 0, 0), 1));
}

TEST_F(ImmediateBuffer, AnEmptyGeometryAddsNothing) {
	AddBox(Cube(Vector3(0, 0, 0), 1), Matrix4::Identity, SurfaceMaterial(0));
	buffer.AddGeometry(nullptr, Matrix4::TranslationMatrix(Vector3(100, 0, 0)));
	EXPECT_EQ(buffer.GetGeometryCount(), 0u);
	EXPECT_EQ(buffer.bounds, Cube(Vector3(0, 0, 0), 1));
}

TEST_F(ImmediateBuffer, IsTestedAsOneBox) {
	AddBox(Cube(Vector3(0, 0, 0), 1), Matrix4::TranslationMatrix(Vector3(100, 0, 0)), SurfaceMaterial(0));
	EXPECT_EQ(buffer.TestFrustum(BoxPlanes(Vector3(-10, -10, -10), Vector3(10, 10, 10))), 0);
	EXPECT_EQ(buffer.TestFrustum(BoxPlanes(Vector3(90, -10, -10), Vector3(110, 10, 10))), 1);
	EXPECT_EQ(buffer.TestFrustum(BoxPlanes(Vector3(100, -10, -10), Vector3(110, 10, 10))), 2);
}

TEST_F(ImmediateBuffer, RecordsGoToTheListTheirSurfaceSelectsForTheKind) {
	const auto opaque = SurfaceMaterial(0);
	const auto casting = SurfaceMaterial(qn::SurfaceCastShadow);
	const auto blended = SurfaceMaterial(qn::SurfaceBlendAlpha | qn::SurfaceCastShadow);
	auto no_surface = std::make_shared<qn::RenderMaterial>("bare");
	const Matrix4 world = Matrix4::Identity;
	AddBox(Cube(Vector3(0, 0, 0), 1), world, opaque);
	AddBox(Cube(Vector3(0, 0, 0), 1), world, casting);
	AddBox(Cube(Vector3(0, 0, 0), 1), world, blended);
	AddBox(Cube(Vector3(0, 0, 0), 1), world, nullptr); // stored, never pushed
	AddBox(Cube(Vector3(0, 0, 0), 1), world, no_surface);
	AddBox(Cube(Vector3(0, 0, 0), 1), world, opaque); // added twice: pushed twice
	EXPECT_EQ(buffer.GetPrimitiveCount(), 6u);

	const auto view = Push(buffer, kNothing); // no test of its own here
	ASSERT_EQ(view.primitives[RenderPass::Opaque].size(), 3u);
	EXPECT_EQ(view.primitives[RenderPass::Opaque][0].material, opaque);
	EXPECT_EQ(view.primitives[RenderPass::Opaque][1].material, casting);
	EXPECT_EQ(view.primitives[RenderPass::Opaque][2].material, opaque);
	EXPECT_EQ(view.primitives[RenderPass::Transparent].size(), 1u);
	EXPECT_EQ(view.primitives[RenderPass::Shadow].size(), 0u);

	// Shadow casters: the surface that casts no shadow and the blended one are skipped.
	const auto shadow = Push(buffer, kNothing, 1);
	ASSERT_EQ(shadow.primitives[RenderPass::Shadow].size(), 1u);
	EXPECT_EQ(shadow.primitives[RenderPass::Shadow][0].material, casting);
	EXPECT_EQ(shadow.GetSize(RenderPass::Opaque) + shadow.GetSize(RenderPass::Transparent), 0u);
}

TEST_F(ImmediateBuffer, GeometriesArePushedAtTheirMatrixWithTheirLevelOfDetail) {
	const Matrix4 world = Matrix4::TranslationMatrix(Vector3(3, 0, 0));
	buffer.AddGeometry(Geometry(Cube(Vector3(0, 0, 0), 1), SurfaceMaterial(qn::SurfaceCastShadow)), world);
	auto pending = std::make_shared<qn::RenderGeometry>("pending");
	buffer.AddGeometry(pending, world); // not done: nothing to draw yet
	auto far = Geometry(Cube(Vector3(0, 0, 0), 1), SurfaceMaterial(0));
	far->lod_distance = 1.f;
	far->lod_proxy = Geometry(Cube(Vector3(0, 0, 0), 1), SurfaceMaterial(qn::SurfaceBlendAlpha));
	buffer.AddGeometry(far, world); // 3 from the camera: its proxy, blended
	ASSERT_EQ(buffer.GetGeometryCount(), 3u);
	EXPECT_EQ(buffer.geometries[1].geometry, pending);
	EXPECT_EQ(buffer.geometries[1].world, world);

	const auto view = Push(buffer, kEverything);
	ASSERT_EQ(view.primitives[RenderPass::Opaque].size(), 1u);
	const qn::RenderPrimitive &record = view.primitives[RenderPass::Opaque][0];
	EXPECT_EQ(record.model, world);
	EXPECT_EQ(record.previous_model, world);
	EXPECT_EQ(record.picking_id, 0u);
	EXPECT_EQ(record.world_bounds, Cube(Vector3(3, 0, 0), 1));
	ASSERT_EQ(view.primitives[RenderPass::Transparent].size(), 1u);
	EXPECT_EQ(view.primitives[RenderPass::Transparent][0].material, far->lod_proxy->materials[0]);

	const auto shadow = Push(buffer, kEverything, 1);
	EXPECT_EQ(shadow.primitives[RenderPass::Shadow].size(), 1u);
	EXPECT_EQ(shadow.GetSize(RenderPass::Opaque) + shadow.GetSize(RenderPass::Transparent), 0u);
}
