// Task system without workers: every task runs on the submitting thread.
#include "foundation/task_system.h"
#include "task_test_util.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tasktest::make_task;

TEST(TaskSystem, FreshTaskAndSetDefaults) {
	// An affinity of -1 means the task is bound to no worker.
	auto t = make_task([] {});
	EXPECT_EQ(t->affinity, -1);
	EXPECT_EQ(t->priority, 0);
	EXPECT_EQ(t->submit_frame, 0u);
	EXPECT_EQ(t->aging_frame, 0u);
	EXPECT_FALSE(t->set);
	auto set = std::make_shared<qn::task_set>();
	EXPECT_EQ(set->pending.load(), 0);
}

TEST(TaskSystem, DebugNameShowsTheTaskAddress) {
	auto a = make_task([] {});
	auto b = make_task([] {});
	// The name is copied before b is asked for its own, so the comparison holds even if both calls
	// write to the same buffer.
	const std::string name_a = a->debug_name();
	char expected[64];
	std::snprintf(expected, sizeof(expected), "task @%p", static_cast<const void *>(a.get()));
	EXPECT_EQ(name_a, expected);
	EXPECT_NE(name_a, std::string(b->debug_name()));
}

TEST(TaskSystem, WithoutWorkersRunTaskRunsBeforeItReturns) {
	qn::task_system system;
	auto set = std::make_shared<qn::task_set>();
	int runs = 0;
	// Starts at -1, which no correct count can equal, so a task that did not run cannot pass for
	// one that saw a count.
	int pending_inside = -1;
	auto t = make_task([&] {
		++runs;
		pending_inside = set->pending.load();
	});
	system.frame_counter = 7;
	// 255 becomes -1 as int8_t, which is the priority checked below. The frame counter is set
	// first because the task records it when submitted.
	system.run_task(t, set, 5, static_cast<int8_t>(255));
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(pending_inside, 1); // counted in while it ran
	EXPECT_EQ(set->pending.load(), 0);
	EXPECT_TRUE(qn::task_system::wait_set(set, false));
	{
		// The pending queries and the containers are read under the system mutex. The inner scope
		// gives it up before the next run_task, which would otherwise be called with the mutex
		// held.
		std::lock_guard<std::mutex> lock(system.mutex);
		EXPECT_FALSE(system.is_pending(set));
		EXPECT_FALSE(system.is_task_pending(t));
		EXPECT_TRUE(system.running.empty());
		EXPECT_TRUE(system.pending_sets.empty());
	}
	// Without workers the affinity is stored as given.
	EXPECT_EQ(t->affinity, 5);
	EXPECT_EQ(t->priority, -1);
	EXPECT_EQ(t->submit_frame, 7u);
	EXPECT_EQ(t->set, set);
	// A finished task may be submitted again.
	system.run_task(t, nullptr, -1, 0);
	EXPECT_EQ(runs, 2);
	system.wait_all();
}

TEST(TaskSystem, WithoutWorkersEveryOperationRunsAtOnce) {
	qn::task_system system;
	std::vector<std::string> order;
	// dispatch and run_inline both take a task that did not go through run_task first.
	system.dispatch(make_task([&] { order.push_back("dispatch"); }));
	system.run_inline(make_task([&] { order.push_back("inline"); }));
	EXPECT_EQ(order, (std::vector<std::string>{"dispatch", "inline"}));
	// run_one is called with the mutex already held, and it reports false when there is nothing to
	// run.
	std::lock_guard<std::mutex> lock(system.mutex);
	EXPECT_FALSE(system.run_one(nullptr)); // nothing queued
}

TEST(TaskSystem, TaskAfterAFinishedTaskRunsAtOnceInItsSet) {
	qn::task_system system;
	auto set = std::make_shared<qn::task_set>();
	auto a = make_task([] {});
	system.run_task(a, set, -1, 0);
	// The count of a's set is back at 0 here, so the 1 seen inside b can only be b itself.
	int seen_pending = -1;
	auto b = make_task([&] { seen_pending = set->pending.load(); });
	// No set is passed: b takes over the set of the task it follows, even though that task has
	// finished.
	system.run_task_after_task(b, a, -1, 3);
	EXPECT_EQ(seen_pending, 1); // b was counted into a's set
	EXPECT_EQ(b->set, set);
	EXPECT_EQ(b->priority, 3);
	EXPECT_EQ(set->pending.load(), 0);
	// A task never submitted is not pending either.
	int runs = 0;
	// Waiting for a task that was not submitted could last forever, so the follower runs at once.
	system.run_task_after_task(make_task([&] { ++runs; }), make_task([] {}), -1, 0);
	EXPECT_EQ(runs, 1);
}

TEST(TaskSystem, HeldSetsDelayChainedTasksAndSets) {
	qn::task_system system;
	auto awaited = std::make_shared<qn::task_set>();
	auto dependent = std::make_shared<qn::task_set>();
	auto follow_set = std::make_shared<qn::task_set>();
	std::vector<std::string> order;

	// The hold counts as unfinished work, so the set is pending although it has no task yet.
	// Without it the set would count as complete and the chained task below would run at once.
	system.hold_set(awaited);
	EXPECT_FALSE(qn::task_system::wait_set(awaited, false));
	// The first argument waits for the second: dependent stays pending until awaited completes,
	// although it has no task of its own.
	system.chain_sets(dependent, awaited);
	system.run_task_after_set(make_task([&] { order.push_back("after"); }), follow_set, awaited, -1, 0);
	// Joining a held set does not delay a task. It runs now, and the hold keeps awaited from
	// completing when it ends.
	system.run_task(make_task([&] { order.push_back("inside"); }), awaited, -1, 0);
	EXPECT_EQ(order, (std::vector<std::string>{"inside"}));
	{
		std::lock_guard<std::mutex> lock(system.mutex);
		EXPECT_TRUE(system.is_pending(awaited));
		EXPECT_TRUE(system.is_pending(dependent));
		EXPECT_EQ(system.tasks_after_sets.size(), 1u);
		EXPECT_EQ(system.sets_after_sets.size(), 1u);
	}
	// Dropping the hold takes the last count off awaited. Its completion runs the chained task on
	// this thread and completes dependent, all before release_set returns.
	system.release_set(awaited);
	EXPECT_EQ(order, (std::vector<std::string>{"inside", "after"}));
	std::lock_guard<std::mutex> lock(system.mutex);
	EXPECT_FALSE(system.is_pending(awaited));
	EXPECT_FALSE(system.is_pending(dependent));
	EXPECT_FALSE(system.is_pending(follow_set));
	EXPECT_TRUE(system.tasks_after_sets.empty());
	EXPECT_TRUE(system.sets_after_sets.empty());
	EXPECT_TRUE(system.pending_sets.empty());
}

TEST(TaskSystem, TaskAfterACompletedSetRunsAtOnce) {
	qn::task_system system;
	auto done = std::make_shared<qn::task_set>();
	auto set = std::make_shared<qn::task_set>();
	int runs = 0;
	// A set that has had no task and no hold is already complete, so there is nothing to wait for.
	system.run_task_after_set(make_task([&] { ++runs; }), set, done, -1, 0);
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(set->pending.load(), 0);
}

TEST(TaskSystem, InlineExceptionReachesTheCallerAfterTheBookkeeping) {
	qn::task_system system;
	auto set = std::make_shared<qn::task_set>();
	auto t = make_task([] { throw std::runtime_error("boom"); });
	// The exception passes through run_task to the caller, but only after the count, the set and
	// the running list are settled. Otherwise a later wait on the set would hang.
	EXPECT_THROW(system.run_task(t, set, -1, 0), std::runtime_error);
	EXPECT_EQ(set->pending.load(), 0);
	EXPECT_TRUE(qn::task_system::wait_set(set, false));
	std::lock_guard<std::mutex> lock(system.mutex);
	EXPECT_FALSE(system.is_pending(set));
	EXPECT_FALSE(system.is_task_pending(t));
	EXPECT_TRUE(system.running.empty());
}

TEST(TaskSystem, ExceptionOfAChainedTaskReachesWhoeverReleasedTheChain) {
	qn::task_system system;
	auto awaited = std::make_shared<qn::task_set>();
	auto set_a = std::make_shared<qn::task_set>();
	auto set_b = std::make_shared<qn::task_set>();
	int later = 0;
	// The hold makes both tasks queue up behind awaited, so one release_set has to run them both.
	system.hold_set(awaited);
	system.run_task_after_set(make_task([] { throw std::logic_error("first"); }), set_a, awaited, -1, 0);
	system.run_task_after_set(make_task([&] { ++later; }), set_b, awaited, -1, 0);
	try {
		// The chained tasks run inside this call, so the exception of the first comes out here and
		// not from the run_task_after_set that queued it.
		system.release_set(awaited);
		ADD_FAILURE() << "no exception";
	} catch (const std::logic_error &e) {
		EXPECT_STREQ(e.what(), "first");
	}
	// The second chained task still ran, and every set completed.
	EXPECT_EQ(later, 1);
	std::lock_guard<std::mutex> lock(system.mutex);
	EXPECT_TRUE(system.pending_sets.empty());
	EXPECT_TRUE(system.tasks_after_sets.empty());
	EXPECT_TRUE(system.running.empty());
}

TEST(TaskSystem, FollowerOfAThrowingTaskStillRuns) {
	qn::task_system system;
	// The gate keeps a pending long enough for b to be chained to it. Submitted directly, a would
	// run and throw before b existed.
	auto gate = std::make_shared<qn::task_set>();
	auto set = std::make_shared<qn::task_set>();
	std::vector<std::string> order;
	auto a = make_task([&] {
		order.push_back("a");
		throw std::runtime_error("a failed");
	});
	auto b = make_task([&] { order.push_back("b"); });
	system.hold_set(gate);
	system.run_task_after_set(a, set, gate, -1, 0);
	system.run_task_after_task(b, a, -1, 0); // a waits in a chain: pending
	// b still runs although a threw, and the exception comes out after that. Both belong to set,
	// so its count reaches 0 only when both have been accounted for.
	EXPECT_THROW(system.release_set(gate), std::runtime_error);
	EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
	EXPECT_EQ(set->pending.load(), 0);
	std::lock_guard<std::mutex> lock(system.mutex);
	EXPECT_TRUE(system.tasks_after_tasks.empty());
	EXPECT_FALSE(system.is_pending(set));
}

TEST(TaskSystem, WaitsWithoutWorkOrSystemReturnAtOnce) {
	// With the global task system set to null, wait_set still has to return true for an empty set
	// and for a null one.
	const qn_test::ScopedGlobal no_system(qn::g_task_system, nullptr);
	auto set = std::make_shared<qn::task_set>();
	EXPECT_TRUE(qn::task_system::wait_set(set, true));
	EXPECT_TRUE(qn::task_system::wait_set(nullptr, true));

	tasktest::ScopedTaskSystem system;
	EXPECT_TRUE(qn::task_system::wait_set(set, true));
	system->wait_all();
	// The task was not submitted, so there is nothing pending to wait for.
	system->wait_task(make_task([] {}));
	EXPECT_TRUE(system->get_worker_tasks(0).empty());
	system->age_tasks(1, 0); // no workers: nothing to do
	system->age_all_tasks(1);
	system->shutdown();      // no workers: nothing to stop
}

TEST(TaskSystem, InsertByPriorityKeepsPriorityThenQueueOrder) {
	qn::task_system system;
	struct Case {
		std::vector<int> priorities;
		// Higher priorities come first and equal ones keep insertion order. For {1, 2, 3, 2, 1}
		// the 3 at index 2 leads, then the 2s at 1 and 3, then the 1s at 0 and 4.
		std::vector<int> expected_order; // indices into priorities
	};
	const Case cases[] = {
		{{0, 5, 0}, {1, 0, 2}},
		{{-1, 0, 0}, {1, 2, 0}},
		{{3, 3, 3}, {0, 1, 2}},
		{{1, 2, 3, 2, 1}, {2, 1, 3, 0, 4}},
		{{-128, 127, 0, -128}, {1, 2, 0, 3}},
	};
	for (const Case &c : cases) {
		qn::task_system::task_queue queue;
		std::vector<std::shared_ptr<qn::task>> made;
		std::lock_guard<std::mutex> lock(system.mutex);
		for (int p : c.priorities) {
			made.push_back(make_task([] {}));
			// The priority has to be set before the insertion, because it decides the position in
			// the queue.
			made.back()->priority = static_cast<int8_t>(p);
			system.insert_by_priority(queue, made.back());
		}
		// Stops the test on a size mismatch, so the loop below cannot index past expected_order.
		ASSERT_EQ(queue.size(), c.expected_order.size());
		for (size_t i = 0; i < queue.size(); ++i)
			EXPECT_EQ(queue[i].item, made[static_cast<size_t>(c.expected_order[i])]) << "case starting " << c.priorities[0] << " position " << i;
		queue.clear();
	}
}

} // namespace
