/*
 * Tests handing callables to the task system: detached, counted in a task set, or with the result
 * returned through a std::future. Without workers the call runs inside the submitting function, so
 * its effects and exceptions appear at once. With workers the tests check which thread runs a
 * call, that it runs exactly once, and when the things it captured are released.
 */
#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "task_test_util.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <thread>
#include <vector>
#include <atomic>
#include <memory>

namespace {

using tasktest::ScopedTaskSystem;

std::string current_thread_name() { return qn::GetThreadName(qn::GetCurrentThreadId()); }

// A zero timeout only polls, so a pending future gives false without blocking.
bool is_ready(const std::future<void> &f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TEST(FutureCallTask, FreshTasksAndDebugNames) {
	auto callable = [] { return true; };
	auto with_lambda = std::make_shared<qn::future_call_task<bool>>(callable);
	EXPECT_STREQ(with_lambda->debug_name(), typeid(callable).name());
	auto empty = std::make_shared<qn::future_call_task<void>>(std::function<void()>());
	// An empty std::function reports void as the type of its target, and the name follows from
	// that.
	EXPECT_STREQ(empty->debug_name(), typeid(void).name());
	EXPECT_EQ(empty->affinity, -1);
	EXPECT_EQ(empty->priority, 0);
	EXPECT_FALSE(empty->set);

	auto returning = std::make_shared<qn::future_call_task_with_return_value<void>>([] {});
	char expected[64];
	// This kind of task is named after its own address, so the expected text has to be built from
	// the object at run time.
	std::snprintf(expected, sizeof(expected), "task @%p", static_cast<const void *>(returning.get()));
	EXPECT_STREQ(returning->debug_name(), expected);
	EXPECT_EQ(returning->submit_frame, 0u);
}

TEST(FutureCallTask, WithoutWorkersCallsRunBeforeTheyReturn) {
	ScopedTaskSystem system;
	auto set = std::make_shared<qn::task_set>();
	// A plain int is enough, because each call finishes before the function that submits it
	// returns.
	int runs = 0;
	qn::run_call(*system, std::function<void()>([&] { ++runs; }), set, 2, 0);
	qn::run_call(*system, std::function<bool()>([&] { return ++runs > 0; }), set, -1, 0);
	// 255 turns into -1 as an int8_t, so this passes a negative priority; the call still runs at
	// once.
	qn::run_detached([&] { ++runs; }, 0, static_cast<int8_t>(255));
	EXPECT_EQ(runs, 3);
	EXPECT_EQ(set->pending.load(), 0);

	std::future<void> done = qn::run_async(*system, [&] { ++runs; }, 0, 0);
	EXPECT_TRUE(is_ready(done));
	EXPECT_EQ(runs, 4);
	std::future<bool> result = qn::run_async(*system, std::function<bool()>([] { return true; }), set, -1, 0);
	ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
	EXPECT_TRUE(result.get());
}

TEST(FutureCallTask, RunDetachedWithoutATaskSystemRunsAtOnce) {
	const qn_test::ScopedGlobal no_system(qn::g_task_system, nullptr);
	int runs = 0;
	qn::run_detached([&] { ++runs; }, -1, 0);
	EXPECT_EQ(runs, 1);
}

TEST(FutureCallTask, InlineExceptionsReachTheCaller) {
	ScopedTaskSystem system;
	// The exception leaves run_async itself, so the caller never receives a future to read it
	// from.
	EXPECT_THROW(qn::run_async(*system, [] { throw std::runtime_error("x"); }, -1, 0), std::runtime_error);
	EXPECT_THROW(qn::run_detached([] { throw std::runtime_error("y"); }, -1, 0), std::runtime_error);
	EXPECT_THROW(qn::run_detached(std::function<void()>(), -1, 0), std::bad_function_call);
	// A throwing call must still be taken off the list of running tasks. The list is read under
	// the system's mutex.
	std::lock_guard<std::mutex> lock(system->mutex);
	EXPECT_TRUE(system->running.empty());
}

TEST(FutureCallTaskThreads, RunAsyncOnWorkers) {
	tasktest::Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	// Affinity past the last worker binds to the last one.
	std::string ran_on;
	std::future<void> done = qn::run_async(*system, [&] { ran_on = current_thread_name(); }, 5, 0);
	ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
	// The ready future orders the worker's write to ran_on before the read below.
	done.get();
	// Two workers are numbered 0 and 1, so affinity 5 ends up on number 1.
	EXPECT_EQ(ran_on, "Task worker #1");

	// From worker 0, affinity 0 runs inline.
	std::promise<std::string> steps;
	qn::run_detached(
		[&] {
			std::string seen;
			// Had the inner call been queued, it would wait behind the task that is now running on
			// worker 0. Running it inline also means it is done with the local string before that
			// goes out of scope.
			std::future<void> inner = qn::run_async(*system, [&] { seen += "inner on " + current_thread_name(); }, 0, 0);
			seen += is_ready(inner) ? ", ready" : ", not ready";
			steps.set_value(seen);
		},
		0, 0);
	auto result = steps.get_future();
	ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
	EXPECT_EQ(result.get(), "inner on Task worker #0, ready");

	auto set = std::make_shared<qn::task_set>();
	std::future<bool> answer = qn::run_async(*system, std::function<bool()>([] { return false; }), set, -1, 0);
	EXPECT_TRUE(qn::task_system::wait_set(set, true));
	ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
	EXPECT_FALSE(answer.get());
}

// Calls are made and finished on different threads, many at a time, and calls made on workers
// end on other threads: each runs exactly once and what it captured is released afterwards.
TEST(FutureCallTaskThreads, CallsFromManyThreadsRunOnceAndReleaseTheirCaptures) {
	tasktest::Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(3));
	constexpr int kThreads = 4;
	constexpr int kCalls = 3000;
	// Each call owns two slots: the even one counts the call itself, the odd one the follow-up it
	// may submit.
	std::vector<std::atomic<int>> runs(kThreads * kCalls * 2);
	auto token = std::make_shared<int>(0);
	auto set = std::make_shared<qn::task_set>();
	// The set is held until all submitters have joined, so a moment when everything submitted so
	// far has finished is not mistaken for the end.
	system->hold_set(set);
	std::vector<std::thread> submitters;
	for (int t = 0; t < kThreads; ++t) {
		submitters.emplace_back([&, t] {
			for (int i = 0; i < kCalls; ++i) {
				// For t = 1 and i = 2 the slot is (3000 + 2) * 2 = 6004, a multiple of 4, so the
				// call submits a follow-up that counts in 6005. For i = 3 the slot is 6006, no
				// follow-up is made and 6007 stays 0.
				const size_t slot = static_cast<size_t>((t * kCalls + i) * 2);
				qn::task_system *tasks = &*system;
				// Every other call submits one more from wherever it runs.
				std::function<bool()> call = [&runs, tasks, set, token, slot] {
					++runs[slot];
					if (slot % 4 == 0)
						qn::run_call(*tasks, [&runs, token, slot] { ++runs[slot + 1]; }, set, -1, 0);
					return true;
				};
				// Calls alternate between the bool form and a void wrapper, so both kinds of task
				// are in flight together.
				if (i % 2 == 0)
					qn::run_call(*system, std::move(call), set, -1, 0);
				else
					qn::run_call(*system, std::function<void()>([call] { call(); }), set, -1, 0);
			}
		});
	}
	for (std::thread &thread : submitters)
		thread.join();
	system->release_set(set);
	EXPECT_TRUE(qn::task_system::wait_set(set, true));
	system->wait_all();
	// Slots with remainder 3 belong to calls without a follow-up and must still be 0; all others
	// must be exactly 1, so lost and repeated runs both fail.
	for (size_t slot = 0; slot < runs.size(); ++slot)
		ASSERT_EQ(runs[slot].load(), slot % 4 == 3 ? 0 : 1) << slot;
	// A worker lets go of its finished task right after counting it out.
	EXPECT_TRUE(tasktest::eventually([&] { return token.use_count() == 1; }));
}

// A waiter that wakes finds what the call captured already released: the last reference to
// an object a call held must not die on the worker after the waiter has moved on and torn down
// what that object's destructor still needs.
TEST(FutureCallTaskThreads, CapturesAreReleasedBeforeTheWaiterWakes) {
	tasktest::Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(3));
	for (int round = 0; round < 500; ++round) {
		auto set = std::make_shared<qn::task_set>();
		auto token = std::make_shared<int>(round);
		// The weak pointer watches the token without keeping it alive. The only shared pointer
		// moves into the call, so expiry means the call's captures have been destroyed.
		const std::weak_ptr<int> watch = token;
		if (round % 2 == 0)
			qn::run_call(*system, std::function<void()>([token = std::move(token)] { EXPECT_GE(*token, 0); }), set, -1, 0);
		else
			qn::run_call(*system, std::function<bool()>([token = std::move(token)] { return *token >= 0; }), set, -1, 0);
		ASSERT_TRUE(qn::task_system::wait_set(set, true));
		// Checked once and without polling: a release that comes shortly after the waiter wakes
		// counts as a failure here.
		ASSERT_TRUE(watch.expired()) << "round " << round;
	}
}

} // namespace
