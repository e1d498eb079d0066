#include "foundation/call_queue.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "task_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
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

// Calls of the sizes the queue stores differently: small and inline, as large as a block allows
// at most, too large for any block (boxed), and aligned beyond the blocks (boxed).
struct CallShape {
	const char *name;
	std::function<void(qn::call_queue_mt &, std::vector<int> &, const std::shared_ptr<int> &, int)> push;
};

template <size_t Bytes, size_t Align> struct alignas(Align) Payload {
	unsigned char bytes[Bytes] = {};
};

template <size_t Bytes, size_t Align>
void PushPayloadCall(qn::call_queue_mt &queue, std::vector<int> &order, const std::shared_ptr<int> &witness, int i) {
	Payload<Bytes, Align> payload;
	payload.bytes[Bytes - 1] = static_cast<unsigned char>(i);
	queue.push([&order, witness, payload, i] {
		EXPECT_EQ(reinterpret_cast<uintptr_t>(&payload) % Align, 0u);
		EXPECT_EQ(payload.bytes[Bytes - 1], static_cast<unsigned char>(i));
		order.push_back(i);
	});
}

const std::vector<CallShape> &CallShapes() {
	static const std::vector<CallShape> shapes = {
		{"small", PushPayloadCall<4, 4>},
		{"std::function", [](qn::call_queue_mt &queue, std::vector<int> &order, const std::shared_ptr<int> &witness,
							  int i) { queue.push(std::function<void()>([&order, witness, i] { order.push_back(i); })); }},
		{"half a block", PushPayloadCall<4000, 8>},
		{"larger than a block", PushPayloadCall<20000, 8>},
		{"over-aligned", PushPayloadCall<40, 64>},
	};
	return shapes;
}

// Pushes `count` calls cycling through the shapes; each appends its index to `order` and holds
// a copy of `witness`.
void PushMixedCalls(qn::call_queue_mt &queue, std::vector<int> &order, const std::shared_ptr<int> &witness, int first,
	int count) {
	for (int i = first; i < first + count; ++i)
		CallShapes()[size_t(i) % CallShapes().size()].push(queue, order, witness, i);
}

std::vector<int> Range(int first, int count) {
	std::vector<int> values;
	for (int i = first; i < first + count; ++i)
		values.push_back(i);
	return values;
}

TEST(CallQueue, CallsOfEverySizeRunOnceInOrderAcrossManyBlocksAndDrains) {
	qn::call_queue_mt queue;
	auto witness = std::make_shared<int>(0);
	std::vector<int> order;
	for (int drain = 0; drain < 3; ++drain) {
		// Blocks emptied by a drain serve the next one.
		PushMixedCalls(queue, order, witness, 0, 500);
		EXPECT_EQ(queue.calls.size(), 500u);
		EXPECT_EQ(witness.use_count(), 501);
		order.clear();
		queue.execute();
		EXPECT_EQ(order, Range(0, 500)) << "drain " << drain;
		EXPECT_EQ(witness.use_count(), 1) << "each call destroyed once it ran";
		EXPECT_TRUE(queue.calls.empty());
	}
}

TEST(CallQueue, MoveOnlyCallablesAreQueued) {
	qn::call_queue_mt queue;
	int seen = 0;
	auto value = std::make_unique<int>(42);
	queue.push([&seen, value = std::move(value)] { seen = *value; });
	queue.execute();
	EXPECT_EQ(seen, 42);
}

TEST(CallQueue, ThrowingCallDropsTheRestOfItsBatchAcrossBlocks) {
	for (const int thrower : {0, 1, 150, 299}) {
		SCOPED_TRACE(thrower);
		qn::call_queue_mt queue;
		auto witness = std::make_shared<int>(0);
		std::vector<int> order;
		PushMixedCalls(queue, order, witness, 0, thrower);
		queue.push([] { throw std::runtime_error("call failed"); });
		PushMixedCalls(queue, order, witness, thrower + 1, 300 - thrower - 1);
		EXPECT_THROW(queue.execute(), std::runtime_error);
		EXPECT_EQ(order, Range(0, thrower));
		EXPECT_EQ(witness.use_count(), 1) << "the calls after the thrower are destroyed unrun";
		EXPECT_TRUE(queue.calls.empty());
		// The queue stays usable, its blocks too.
		order.clear();
		PushMixedCalls(queue, order, witness, 0, 300);
		queue.execute();
		EXPECT_EQ(order, Range(0, 300));
		EXPECT_EQ(witness.use_count(), 1);
	}
}

TEST(CallQueue, CallsOfEverySizeAreDestroyedUnrunWithTheQueue) {
	auto witness = std::make_shared<int>(0);
	std::vector<int> order;
	{
		qn::call_queue_mt queue;
		PushMixedCalls(queue, order, witness, 0, 10);
		queue.execute();
		PushMixedCalls(queue, order, witness, 10, 400);
		EXPECT_EQ(witness.use_count(), 401);
	}
	EXPECT_EQ(witness.use_count(), 1);
	EXPECT_EQ(order, Range(0, 10));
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
