#include "scene/components/renderable_containers.h"
#include "tests/scene/container_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Vector3;

namespace {

// The frame's culling of the static tree walks a depth-first copy of it made at each rebuild;
// Cull walks the nodes themselves. Both must push the same renderables in the same order,
// for any tree and any view, and the copy must follow every rebuild.
TEST(OctreeWalk, TheFrameWalkPushesWhatTheNodeWalkPushesInTheSameOrder) {
	qn::OctreeRenderable tree;
	std::vector<std::shared_ptr<ProbeRenderable>> probes;
	uint32_t seed = 7;
	const auto next = [&seed] {
		seed = seed * 1664525u + 1013904223u;
		return float(seed >> 8) / float(1u << 24);
	};
	// Clusters, a wide item, points and duplicates: leaves at many depths.
	const auto add = [&](const qn::MinMax &box) {
		probes.push_back(std::make_shared<ProbeRenderable>(uint32_t(probes.size()), box));
		tree.Add(probes.back());
	};
	for (int i = 0; i < 300; ++i)
		add(Cube(Vector3(next() * 200.f - 100.f, next() * 20.f, next() * 200.f - 100.f), 0.5f + next() * 3.f));
	add(qn::MinMax(Vector3(-150, 0, -1), Vector3(150, 1, 1)));
	for (int i = 0; i < 6; ++i)
		add(Cube(Vector3(30, 5, 30), 0.f));

	const struct View {
		const char *name;
		qn::FrustumPlanes planes;
	} views[] = {
		{"everything", BoxPlanes(Vector3(-1e6f, -1e6f, -1e6f), Vector3(1e6f, 1e6f, 1e6f))},
		{"nothing", BoxPlanes(Vector3(1e7f, 1e7f, 1e7f), Vector3(2e7f, 2e7f, 2e7f))},
		{"one corner", BoxPlanes(Vector3(-100, -5, -100), Vector3(-20, 25, -30))},
		{"a thin slab", BoxPlanes(Vector3(-200, 4, -200), Vector3(200, 6, 200))},
		{"the middle", BoxPlanes(Vector3(-40, -5, -40), Vector3(40, 25, 40))},
		{"the points", BoxPlanes(Vector3(29, 4, 29), Vector3(31, 6, 31))},
	};
	const qn::Matrix4 eye;
	for (int round = 0; round < 3; ++round) {
		SCOPED_TRACE("rebuild " + std::to_string(round));
		for (const View &view : views) {
			SCOPED_TRACE(view.name);
			qn::RenderPrimitiveLists framed;
			tree.GetRenderPrimitives(view.planes, eye, view.planes, eye, framed, 0);
			ASSERT_TRUE(tree.root);
			qn::RenderPrimitiveLists walked;
			tree.Cull(*tree.root, view.planes, eye, view.planes, eye, walked, 0);
			EXPECT_EQ(PushedIds(framed), PushedIds(walked));
		}
		// A change rebuilds the tree: some removed, one re-added, a few new.
		for (int i = 0; i < 40; ++i)
			tree.Remove(probes[size_t(round * 50 + i)]);
		tree.Add(probes[size_t(round * 50)]);
		for (int i = 0; i < 10; ++i)
			add(Cube(Vector3(next() * 50.f, 10.f, next() * 50.f), 1.f));
	}
	// A tree of a single leaf: pushed whole, whatever the view.
	qn::OctreeRenderable small;
	for (int i = 0; i < 3; ++i)
		small.Add(probes[size_t(i)]);
	qn::RenderPrimitiveLists lists;
	small.GetRenderPrimitives(views[1].planes, eye, views[1].planes, eye, lists, 0);
	EXPECT_EQ(PushedIds(lists), (std::vector<uint32_t>{0, 1, 2}));
}

} // namespace
