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

// Calls of one type pushed one after the other share a record in the queue; these push such
// runs: `count` calls of one type (24 bytes of captures), each appending its index unless it is
// `thrower`, which throws instead.
void PushRun(qn::call_queue_mt &queue, std::vector<int> &order, const std::shared_ptr<int> &witness, int first,
	int count, int thrower = -1) {
	for (int i = first; i < first + count; ++i)
		queue.push([&order, witness, i, thrower] {
			if (i == thrower)
				throw std::runtime_error("call failed");
			order.push_back(i);
		});
}

// Runs of one type between calls of other shapes; each row gives the length of each run in turn
// (a shape of PushMixedCalls follows every run but the last).
struct RunLayout {
	const char *name;
	std::vector<int> runs;
};

const std::vector<RunLayout> &RunLayouts() {
	static const std::vector<RunLayout> layouts = {
		{"one long run over several blocks", {1000}},
		{"runs cut by other shapes", {300, 1, 300, 250, 2}},
		{"single calls", {1, 1, 1, 1}},
	};
	return layouts;
}

// Pushes the layout's runs from index `first`; returns the index after the last call.
int PushLayout(qn::call_queue_mt &queue, std::vector<int> &order, const std::shared_ptr<int> &witness,
	const RunLayout &layout, int first, int thrower = -1) {
	int next = first;
	for (size_t r = 0; r < layout.runs.size(); ++r) {
		PushRun(queue, order, witness, next, layout.runs[r], thrower);
		next += layout.runs[r];
		if (r + 1 < layout.runs.size()) {
			PushMixedCalls(queue, order, witness, next, 1);
			++next;
		}
	}
	return next;
}

TEST(CallQueue, RunsOfOneTypeRunOnceInOrderAcrossBlocksAndDrains) {
	for (const RunLayout &layout : RunLayouts()) {
		SCOPED_TRACE(layout.name);
		qn::call_queue_mt queue;
		auto witness = std::make_shared<int>(0);
		std::vector<int> order;
		for (int drain = 0; drain < 2; ++drain) {
			const int count = PushLayout(queue, order, witness, layout, 0);
			EXPECT_EQ(queue.calls.size(), size_t(count));
			EXPECT_EQ(witness.use_count(), count + 1);
			order.clear();
			queue.execute();
			EXPECT_EQ(order, Range(0, count)) << "drain " << drain;
			EXPECT_EQ(witness.use_count(), 1);
		}
	}
}

TEST(CallQueue, AThrowInsideARunDropsTheRestOfTheRunAndEveryCallAfterIt) {
	const RunLayout &layout = RunLayouts()[1];
	for (const int thrower : {0, 1, 150, 299, 301, 600, 852}) {
		SCOPED_TRACE(thrower);
		qn::call_queue_mt queue;
		auto witness = std::make_shared<int>(0);
		std::vector<int> order;
		const int count = PushLayout(queue, order, witness, layout, 0, thrower);
		EXPECT_THROW(queue.execute(), std::runtime_error);
		EXPECT_EQ(order, Range(0, thrower));
		EXPECT_EQ(witness.use_count(), 1) << "the thrower and every call after it destroyed";
		EXPECT_TRUE(queue.calls.empty());
		// The queue stays usable: a new run starts where the old blocks were.
		order.clear();
		PushLayout(queue, order, witness, layout, 0);
		queue.execute();
		EXPECT_EQ(order, Range(0, count));
		EXPECT_EQ(witness.use_count(), 1);
	}
}

TEST(CallQueue, RunsLeftQueuedAreDestroyedUnrunWithTheQueue) {
	auto witness = std::make_shared<int>(0);
	std::vector<int> order;
	{
		qn::call_queue_mt queue;
		PushLayout(queue, order, witness, RunLayouts()[0], 0);
		PushLayout(queue, order, witness, RunLayouts()[1], 1000);
		EXPECT_GT(witness.use_count(), 1000);
	}
	EXPECT_EQ(witness.use_count(), 1);
	EXPECT_TRUE(order.empty());
}

// --- call_batch ---

// A call that appends `name` to `order`.
auto Record(std::vector<std::string> &order, std::string name) {
	return [&order, name = std::move(name)] { order.push_back(name); };
}

TEST(CallBatch, GatheredCallsReachTheirQueuesWhenTheBatchEndsInOrder) {
	const auto a = std::make_shared<qn::call_queue_mt>();
	const auto b = std::make_shared<qn::call_queue_mt>();
	std::vector<std::string> order;
	a->push(Record(order, "a0"));
	{
		qn::call_batch batch;
		EXPECT_EQ(qn::call_batch::current(), &batch);
		batch.push(a, Record(order, "a1"));
		batch.push(b, Record(order, "b1"));
		batch.push(a, Record(order, "a2"));
		EXPECT_EQ(a->calls.size(), 1u) << "nobody sees gathered calls before the hand-over";
		EXPECT_TRUE(b->calls.empty());
	}
	EXPECT_EQ(qn::call_batch::current(), nullptr);
	EXPECT_EQ(a->calls.size(), 3u);
	EXPECT_EQ(b->calls.size(), 1u);
	a->execute();
	b->execute();
	EXPECT_EQ(order, (std::vector<std::string>{"a0", "a1", "a2", "b1"}));
}

// A direct push or a drain on the gathering thread takes the queue's gathered calls first, so
// the thread's calls keep the order it made them in.
TEST(CallBatch, ThisThreadsDirectPushAndDrainHandTheGatheredCallsOverFirst) {
	const auto a = std::make_shared<qn::call_queue_mt>();
	std::vector<std::string> order;
	qn::call_batch batch;
	batch.push(a, Record(order, "g1"));
	a->push(Record(order, "d1"));
	EXPECT_EQ(a->calls.size(), 2u);
	batch.push(a, Record(order, "g2"));
	a->execute();
	EXPECT_EQ(order, (std::vector<std::string>{"g1", "d1", "g2"}));
	batch.push(a, Record(order, "g3"));
	batch.hand_over();
	EXPECT_EQ(a->calls.size(), 1u);
}

TEST(CallBatch, ANestedBatchJoinsTheOuterOne) {
	const auto a = std::make_shared<qn::call_queue_mt>();
	std::vector<std::string> order;
	{
		qn::call_batch outer;
		{
			qn::call_batch inner;
			EXPECT_EQ(qn::call_batch::current(), &outer);
			qn::call_batch::current()->push(a, Record(order, "inner"));
		}
		EXPECT_TRUE(a->calls.empty()) << "the inner batch's end hands nothing over";
		EXPECT_EQ(qn::call_batch::current(), &outer);
	}
	a->execute();
	EXPECT_EQ(order, (std::vector<std::string>{"inner"}));
}

// More queues than a batch gathers for at once: each queue still receives all its calls, in
// order, and the batch keeps every queue alive until its calls are handed over.
TEST(CallBatch, ManyQueuesEachReceiveTheirCallsInOrder) {
	constexpr int kQueueCount = 20;
	std::vector<std::vector<int>> seen(kQueueCount);
	std::vector<std::weak_ptr<qn::call_queue_mt>> watched;
	std::vector<std::shared_ptr<qn::call_queue_mt>> queues;
	for (int q = 0; q < kQueueCount; ++q) {
		queues.push_back(std::make_shared<qn::call_queue_mt>());
		watched.push_back(queues.back());
	}
	{
		qn::call_batch batch;
		for (int i = 0; i < 400; ++i) {
			const int q = (i * 7) % kQueueCount;
			batch.push(queues[size_t(q)], [&seen, q, i] { seen[size_t(q)].push_back(i); });
		}
		// The host lets the last queues go meanwhile: the batch holds the ones it gathers for.
		for (int q = kQueueCount / 2; q < kQueueCount; ++q)
			queues[size_t(q)].reset();
	}
	for (int q = 0; q < kQueueCount; ++q) {
		if (q >= kQueueCount / 2) {
			EXPECT_TRUE(watched[size_t(q)].expired()) << q;
			continue;
		}
		queues[size_t(q)]->execute();
		std::vector<int> expected;
		for (int i = 0; i < 400; ++i)
			if ((i * 7) % kQueueCount == q)
				expected.push_back(i);
		EXPECT_EQ(seen[size_t(q)], expected) << q;
	}
}

TEST(CallBatch, QueueIdsAreNeverShared) {
	qn::call_queue_mt a;
	uint64_t id;
	{
		qn::call_queue_mt b;
		id = b.id;
		EXPECT_NE(a.id, 0u);
		EXPECT_NE(a.id, b.id);
	}
	qn::call_queue_mt c;
	EXPECT_NE(c.id, id);
	qn::call_batch batch;
	EXPECT_EQ(batch.held(0), nullptr);
	const auto d = std::make_shared<qn::call_queue_mt>();
	EXPECT_EQ(batch.held(d->id), nullptr) << "not gathered for yet";
	batch.push(d, [] {});
	ASSERT_NE(batch.held(d->id), nullptr);
	EXPECT_EQ(batch.held(d->id)->queue, d);
	batch.hand_over();
	EXPECT_EQ(batch.held(d->id), nullptr);
}

// A call that names its object by address (vouched for) is followed in its queue by the batch's
// keepers, which go once the call ran or was dropped, however the queue ends.
TEST(CallBatch, KeepersHoldVouchedObjectsUntilTheirCallsAreDone) {
	enum Ending { Drained, DestroyedUndrained, EarlierCallThrows };
	for (const Ending ending : {Drained, DestroyedUndrained, EarlierCallThrows}) {
		SCOPED_TRACE(int(ending));
		auto queue = std::make_shared<qn::call_queue_mt>();
		auto object = std::make_shared<int>(5);
		const std::weak_ptr<int> watch = object;
		int seen = 0;
		if (ending == EarlierCallThrows)
			queue->push([] { throw std::runtime_error("earlier"); });
		{
			qn::call_batch batch;
			batch.keep(object);
			batch.vouch_for(object.get());
			EXPECT_TRUE(batch.vouches_for(object.get()));
			EXPECT_FALSE(batch.vouches_for(&seen));
			batch.push_vouched(batch.gather_for(queue), [target = object.get(), &seen] { seen = *target; });
			batch.vouch_for(nullptr);
			EXPECT_FALSE(batch.vouches_for(object.get()));
			object.reset();
		}
		EXPECT_FALSE(watch.expired()) << "the queue holds the keepers after the vouched call";
		EXPECT_EQ(queue->calls.size(), ending == EarlierCallThrows ? 3u : 2u);
		switch (ending) {
		case Drained:
			queue->execute();
			EXPECT_EQ(seen, 5);
			break;
		case DestroyedUndrained:
			queue.reset();
			break;
		case EarlierCallThrows:
			EXPECT_THROW(queue->execute(), std::runtime_error);
			EXPECT_EQ(seen, 0);
			break;
		}
		EXPECT_TRUE(watch.expired());
	}
}

TEST(CallBatch, KeepersStayOutOfQueuesWithoutVouchedCalls) {
	const auto queue = std::make_shared<qn::call_queue_mt>();
	auto object = std::make_shared<int>(1);
	const std::weak_ptr<int> watch = object;
	{
		qn::call_batch batch;
		batch.keep(object);
		object.reset();
		batch.push(queue, [] {});
		EXPECT_FALSE(watch.expired());
	}
	EXPECT_TRUE(watch.expired()) << "kept until the batch's end only";
	EXPECT_EQ(queue->calls.size(), 1u);

	// An idle batch keeps and vouches through the current one.
	auto other = std::make_shared<int>(2);
	const std::weak_ptr<int> other_watch = other;
	{
		qn::call_batch outer;
		{
			qn::call_batch inner;
			inner.keep(other);
			inner.vouch_for(other.get());
			EXPECT_TRUE(outer.vouches_for(other.get()));
			inner.vouch_for(nullptr);
		}
		other.reset();
		EXPECT_FALSE(other_watch.expired()) << "the outer batch keeps it";
	}
	EXPECT_TRUE(other_watch.expired());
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

// One thread gathers its pushes in batches of a few calls, another pushes directly, while the
// owner drains: each thread's calls run in the order it made them.
TEST(CallQueueThreads, BatchedAndDirectPushersKeepTheirOwnOrder) {
	tasktest::Watchdog watchdog;
	const auto queue = std::make_shared<qn::call_queue_mt>();
	constexpr int per_thread = 3000;
	std::vector<std::pair<int, int>> seen; // only touched by the draining thread
	std::atomic<int> finished{0};
	std::thread batched([&] {
		for (int i = 0; i < per_thread;) {
			qn::call_batch batch;
			for (int n = 0; n < 37 && i < per_thread; ++n, ++i)
				batch.push(queue, [&seen, i] { seen.emplace_back(0, i); });
		}
		++finished;
	});
	std::thread direct([&] {
		for (int i = 0; i < per_thread; ++i)
			queue->push([&seen, i] { seen.emplace_back(1, i); });
		++finished;
	});
	while (finished.load() < 2)
		queue->execute();
	batched.join();
	direct.join();
	queue->execute();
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
