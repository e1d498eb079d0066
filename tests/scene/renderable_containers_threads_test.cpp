// The dynamic container with task workers: the chunks are tested on any worker, the records
// still come out in list order.

#include "scene/components/renderable_containers.h"
#include "tests/scene/container_fixture.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace qn_test;
using qn::Vector3;

// With 513 renderables the list splits into a full chunk of 512 and a chunk holding only index
// 512. The first chunk is held back until the second has run, so records merged in order of
// completion would start with 512 instead of 0.
TEST(RenderableContainersThreads, RecordsKeepListOrderWhenTheLastChunkFinishesFirst) {
	ScopedTasks tasks(3);
	ASSERT_TRUE(tasks.started);
	qn::SimpleCullingSystem list;
	std::vector<std::shared_ptr<ProbeRenderable>> probes;
	std::vector<uint32_t> expected;
	for (uint32_t i = 0; i < 513; ++i) {
		// Indices 1, 5, 9 and so on sit at x = 50, outside the ±10 planes. Index 512 has remainder
		// 0, so the late chunk does contribute a record.
		const bool inside = i % 4 != 1;
		probes.push_back(std::make_shared<ProbeRenderable>(i, Cube(Vector3(inside ? 0.f : 50.f, 0, 0), 1)));
		list.Add(probes.back());
		if (inside)
			expected.push_back(i);
	}
	// The first chunk's first test waits until the second chunk (renderable 512 alone) is done,
	// so that the second chunk finishes first.
	std::mutex mutex;
	std::condition_variable changed;
	bool last_tested = false;
	bool waited_out = false;
	probes[512]->on_test = [&] {
		const std::lock_guard<std::mutex> lock(mutex);
		last_tested = true;
		changed.notify_all();
	};
	probes[0]->on_test = [&] {
		std::unique_lock<std::mutex> lock(mutex);
		// The predicate covers a notification sent before this wait begins. The two-second limit
		// turns a missing second worker into a failed expectation rather than a hang.
		waited_out = !changed.wait_for(lock, std::chrono::seconds(2), [&] { return last_tested; });
	};
	const qn::FrustumPlanes planes = BoxPlanes(Vector3(-10, -10, -10), Vector3(10, 10, 10));
	const qn::RenderPrimitiveLists lists = Push(list, planes);
	EXPECT_FALSE(waited_out) << "the second chunk did not run while the first one waited";
	EXPECT_EQ(PushedIds(lists), expected);
	for (const auto &probe : probes)
		EXPECT_EQ(probe->tested.load(), 1);
}

TEST(RenderableContainersThreads, FramesOnWorkersPushWhatTheInlineRunPushes) {
	qn::SimpleCullingSystem list;
	std::vector<std::shared_ptr<ProbeRenderable>> probes;
	for (uint32_t i = 0; i < 3000; ++i) {
		// 37 and 100 share no factor, so x steps through the whole numbers from -50 to 49: i = 1
		// gives -13 (inside), i = 2 gives 24 (outside).
		const float x = float((i * 37) % 100) - 50.f;
		probes.push_back(std::make_shared<ProbeRenderable>(i, Cube(Vector3(x, 0, 0), 0.5f)));
		list.Add(probes.back());
	}
	const qn::FrustumPlanes planes = BoxPlanes(Vector3(-20, -10, -10), Vector3(15, 10, 10));
	std::vector<uint32_t> inline_ids;
	{
		// This scope ends the inline task setup before the three workers start below.
		const ScopedTasks tasks;
		inline_ids = PushedIds(Push(list, planes));
	}
	ASSERT_FALSE(inline_ids.empty());
	ScopedTasks tasks(3);
	ASSERT_TRUE(tasks.started);
	for (int frame = 0; frame < 20; ++frame)
		ASSERT_EQ(PushedIds(Push(list, planes)), inline_ids) << "frame " << frame;
}
