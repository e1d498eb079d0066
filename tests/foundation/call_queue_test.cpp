#include "foundation/call_queue.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "task_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CallQueue, DrainingAnEmptyQueueCallsNothing) {
	qn::call_queue_mt queue;
	queue.execute();
	EXPECT_TRUE(queue.calls.empty());
}

TEST(CallQueue, CallsRunOldestFirstAndLaterPushesRunInTheSameDrain) {
	qn::call_queue_mt queue;
	std::vector<std::string> order;
	queue.push([&] {
		order.push_back("a");
		queue.push([&] {
			order.push_back("a2");
			queue.push([&] { order.push_back("a3"); });
		});
	});
	queue.push([&] { order.push_back("b"); });
	queue.push([&] { order.push_back("c"); });
	EXPECT_EQ(queue.calls.size(), 3u);
	EXPECT_TRUE(order.empty()); // pushing runs nothing
	queue.execute();
	EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a2", "a3"}));
	EXPECT_TRUE(queue.calls.empty());
	queue.execute();
	EXPECT_EQ(order.size(), 5u);
}

TEST(CallQueue, EmptyFunctionLeavesTheDrainAndDropsTheRestOfItsBatch) {
	qn::call_queue_mt queue;
	auto witness = std::make_shared<int>(0);
	int before = 0;
	int after = 0;
	queue.push([&] { ++before; });
	queue.push(std::function<void()>());
	queue.push([&after, witness] { ++after; });
	EXPECT_EQ(witness.use_count(), 2);
	EXPECT_THROW(queue.execute(), std::bad_function_call);
	EXPECT_EQ(before, 1);
	EXPECT_EQ(after, 0);
	EXPECT_EQ(witness.use_count(), 1); // destroyed without being called
	EXPECT_TRUE(queue.calls.empty());
	// The queue stays usable.
	queue.push([&] { ++after; });
	queue.execute();
	EXPECT_EQ(after, 1);
}

TEST(CallQueue, QueuedCallsAreDestroyedWithTheQueue) {
	auto witness = std::make_shared<int>(0);
	int called = 0;
	{
		qn::call_queue_mt queue;
		queue.push([&called, witness] { ++called; });
	}
	EXPECT_EQ(witness.use_count(), 1);
	EXPECT_EQ(called, 0);
}

TEST(CallQueueThreads, CallsPushedByTwoThreadsKeepTheirOwnOrder) {
	tasktest::Watchdog watchdog;
	qn::call_queue_mt queue;
	constexpr int per_thread = 2000;
	std::vector<std::pair<int, int>> seen; // only touched by the draining thread
	std::atomic<int> finished{0};
	auto producer = [&](int who) {
		for (int i = 0; i < per_thread; ++i)
			queue.push([&seen, who, i] { seen.emplace_back(who, i); });
		++finished;
	};
	std::thread a(producer, 0);
	std::thread b(producer, 1);
	// Drain while the producers push.
	while (finished.load() < 2)
		queue.execute();
	a.join();
	b.join();
	queue.execute();
	ASSERT_EQ(seen.size(), 2u * per_thread);
	int next[2] = {0, 0};
	for (const auto &[who, i] : seen) {
		EXPECT_EQ(i, next[who]);
		next[who] = i + 1;
	}
}

TEST(CallQueueThreads, MainThreadQueueRunsPostsOnTheMainThreadOnly) {
	tasktest::Watchdog watchdog;
	qn::MainThreadQueue::Init();
	ASSERT_NE(qn::MainThreadQueue::Get(), nullptr);
	EXPECT_TRUE(qn::MainThreadQueue::IsMainThread());
	qn::MainThreadQueue::Execute(); // whatever earlier tests left

	tasktest::ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	const uint32_t main_id = qn::GetCurrentThreadId();
	std::atomic<uint32_t> ran_on{0};
	std::atomic<bool> worker_is_main{true};
	std::atomic<int> executed_elsewhere{0};
	auto post = tasktest::make_task([&] {
		worker_is_main = qn::MainThreadQueue::IsMainThread();
		qn::MainThreadQueue::Post([&] { ran_on = qn::GetCurrentThreadId(); });
		// Draining from a worker leaves the queue untouched.
		qn::MainThreadQueue::Execute();
		executed_elsewhere = ran_on.load() != 0 ? 1 : 0;
	});
	system->run_task(post, nullptr, 1, 0); // bound to a worker: the waiting thread cannot take it
	system->wait_task(post);
	EXPECT_FALSE(worker_is_main.load());
	EXPECT_EQ(executed_elsewhere.load(), 0);
	EXPECT_EQ(ran_on.load(), 0u);
	EXPECT_EQ(qn::MainThreadQueue::Get()->calls.size(), 1u);
	qn::MainThreadQueue::Execute();
	EXPECT_EQ(ran_on.load(), main_id);
}

} // namespace
