// The dynamic container pushes a chunk as soon as that chunk is tested, while the workers still
// test the later ones: the pushes stay on the calling thread, in list order, each after its own
// renderable's test.

#include "scene/components/renderable_containers.h"
#include "tests/scene/container_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace qn_test;
using qn::Vector3;

namespace {

// A probe that notes, when pushed, on which thread it runs and whether it had been tested.
class ThreadNotingProbe : public ProbeRenderable {
public:
	using ProbeRenderable::ProbeRenderable;
	void GetRenderPrimitives(const qn::FrustumPlanes &planes, const qn::Matrix4 &view_world,
		const qn::FrustumPlanes &camera_planes, const qn::Matrix4 &camera_world, qn::RenderPrimitiveLists &lists,
		int list_kind) override {
		pushed_on = std::this_thread::get_id();
		tested_before_push = tested.load();
		ProbeRenderable::GetRenderPrimitives(planes, view_world, camera_planes, camera_world, lists, list_kind);
	}
	std::thread::id pushed_on;
	int tested_before_push = -1;
};

} // namespace

TEST(CullingPushThreads, ChunksPushedOnTheCallerInListOrderWhileLaterOnesAreTested) {
	ScopedTasks tasks(3);
	ASSERT_TRUE(tasks.started);
	constexpr uint32_t kCount = 4 * 512 + 7;
	qn::SimpleCullingSystem list;
	std::vector<std::shared_ptr<ThreadNotingProbe>> probes;
	std::vector<uint32_t> expected;
	for (uint32_t i = 0; i < kCount; ++i) {
		const bool inside = i % 3 != 2;
		probes.push_back(std::make_shared<ThreadNotingProbe>(i, Cube(Vector3(inside ? 0.f : 50.f, 0, 0), 1)));
		list.Add(probes.back());
		if (inside)
			expected.push_back(i);
	}
	// The last chunk is slow to test: the earlier chunks are pushed meanwhile, which must not
	// change what comes out.
	probes.back()->on_test = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
	const qn::FrustumPlanes planes = BoxPlanes(Vector3(-10, -10, -10), Vector3(10, 10, 10));
	for (int frame = 0; frame < 3; ++frame) {
		const qn::RenderPrimitiveLists lists = Push(list, planes);
		EXPECT_EQ(PushedIds(lists), expected) << "frame " << frame;
		size_t elsewhere = 0;
		size_t untested = 0;
		for (uint32_t i = 0; i < kCount; ++i) {
			const ThreadNotingProbe &probe = *probes[i];
			EXPECT_EQ(probe.tested.load(), frame + 1) << "renderable " << i;
			if (i % 3 == 2) {
				EXPECT_EQ(probe.pushed.load(), 0) << "renderable " << i;
				continue;
			}
			EXPECT_EQ(probe.pushed.load(), frame + 1) << "renderable " << i;
			elsewhere += probe.pushed_on != std::this_thread::get_id();
			untested += probe.tested_before_push != frame + 1;
		}
		EXPECT_EQ(elsewhere, 0u) << "pushes made off the calling thread, frame " << frame;
		EXPECT_EQ(untested, 0u) << "pushes before their own test, frame " << frame;
	}
}
