/*
 * Checks that RenderSystem::Free waits until pending_compilations is back at 0, both when called
 * from outside the workers and when called on worker 0, which also has to run the compilations.
 * Each test sets the counter before queuing tasks that lower it by one, and calls Free while they
 * are outstanding. The last test covers run_own_task, with which a worker runs a task from its own
 * queue.
 */
#include "engine/render/render_system.h"
#include "foundation/future_call_task.h"
#include "foundation/time.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qn_test;

namespace {

// A program compilation as the renderer runs it: on the render thread, below the frame's work.
void queue_compilation(qn::task_system &tasks, qn::RenderSystem &rs, std::atomic<bool> &compiled) {
	// The task holds references, so `rs` and `compiled` must outlive it. It sets the flag before
	// lowering the counter, so whoever sees the counter reach 0 also sees the flag set.
	qn::run_async(tasks, [&rs, &compiled] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		compiled = true;
		rs.pending_compilations.fetch_sub(1);
	}, 0, -1);
}

} // namespace

TEST(RenderSystemFreeThreads, FreeWaitsForPendingCompilationsAndASecondFreeReturnsAtOnce) {
	RendererEnvironment env(2);
	auto renderer = std::make_shared<RenderSystemRenderer>();
	renderer->Open();
	{
		qn::RenderSystem rs;
		rs.Initialize(renderer, false);
		std::atomic<bool> compiled{false};
		// Raised before the task is queued; otherwise Free could find 0 and return while the
		// compilation is still to come.
		rs.pending_compilations = 1;
		queue_compilation(env.tasks, rs, compiled);
		const int64_t start = qn::time_now();
		rs.Free();
		EXPECT_TRUE(compiled);
		EXPECT_EQ(rs.pending_compilations.load(), 0);
		EXPECT_EQ(rs.initialised.load(), 0);
		EXPECT_FALSE(rs.renderer);
		EXPECT_FALSE(rs.core_shaders[0]);
		EXPECT_FALSE(rs.immediate_vertex_buffer);
		// Not whole seconds of sleep for a 20 ms compilation.
		EXPECT_LT(qn::time_now() - start, 900'000'000);

		const int64_t again = qn::time_now();
		rs.Free();
		EXPECT_LT(qn::time_now() - again, 100'000'000);
	}
	env.wait();
	env.close(*renderer);
}

TEST(RenderSystemFreeThreads, FreeOnTheRenderThreadRunsTheCompilationsQueuedThere) {
	RendererEnvironment env(2);
	auto renderer = std::make_shared<RenderSystemRenderer>();
	renderer->Open();
	{
		qn::RenderSystem rs;
		rs.Initialize(renderer, false);
		std::atomic<bool> compiled{false};
		std::atomic<bool> freeing{false};
		rs.pending_compilations = 2;
		// Shut-down's form: Free as a task on worker 0, with the compilations queued behind it on
		// the same worker, which only Free itself can run.
		auto done = qn::run_async(env.tasks, [&] {
			freeing = true;
			rs.Free();
		}, 0, 0);
		// Waits until the task occupies worker 0. Without this the compilations could run ahead of
		// it, and Free would find nothing left to do.
		while (!freeing)
			std::this_thread::yield();
		queue_compilation(env.tasks, rs, compiled);
		queue_compilation(env.tasks, rs, compiled);
		ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Free never returned";
		EXPECT_TRUE(compiled);
		EXPECT_EQ(rs.pending_compilations.load(), 0);
		EXPECT_FALSE(rs.renderer);
	}
	env.wait();
	env.close(*renderer);
}

TEST(TaskSystemThreads, RunOwnTaskRunsOnlyTheCallingWorkersQueue) {
	RendererEnvironment env(2);
	EXPECT_FALSE(env.tasks.run_own_task()) << "not a worker";
	std::atomic<int> ran{0};
	std::atomic<bool> blocking{true};
	bool inner = false, empty_after = true;
	auto outer = qn::run_async(env.tasks, [&] {
		// Holds worker 0 until the second task is in its queue, so the first run_own_task is sure
		// to find one.
		while (blocking)
			std::this_thread::yield();
		inner = env.tasks.run_own_task();
		// The queue held a single task, which the call above has just run, so this one finds
		// nothing.
		empty_after = env.tasks.run_own_task();
	}, 0, 0);
	qn::run_async(env.tasks, [&] { ran += 1; }, 0, 0);
	blocking = false;
	// Both flags are plain bools written on the worker; get() makes sure those writes are finished
	// before they are read here.
	outer.get();
	EXPECT_TRUE(inner);
	EXPECT_FALSE(empty_after);
	EXPECT_EQ(ran.load(), 1);
}
