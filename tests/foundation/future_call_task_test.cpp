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

namespace {

using tasktest::ScopedTaskSystem;

std::string current_thread_name() { return qn::GetThreadName(qn::GetCurrentThreadId()); }

bool is_ready(const std::future<void> &f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TEST(FutureCallTask, FreshTasksAndDebugNames) {
	auto callable = [] { return true; };
	auto with_lambda = std::make_shared<qn::future_call_task<bool>>(callable);
	EXPECT_STREQ(with_lambda->debug_name(), typeid(callable).name());
	auto empty = std::make_shared<qn::future_call_task<void>>(std::function<void()>());
	EXPECT_STREQ(empty->debug_name(), typeid(void).name());
	EXPECT_EQ(empty->affinity, -1);
	EXPECT_EQ(empty->priority, 0);
	EXPECT_FALSE(empty->set);

	auto returning = std::make_shared<qn::future_call_task_with_return_value<void>>([] {});
	char expected[64];
	std::snprintf(expected, sizeof(expected), "task @%p", static_cast<const void *>(returning.get()));
	EXPECT_STREQ(returning->debug_name(), expected);
	EXPECT_EQ(returning->submit_frame, 0u);
}

TEST(FutureCallTask, WithoutWorkersCallsRunBeforeTheyReturn) {
	ScopedTaskSystem system;
	auto set = std::make_shared<qn::task_set>();
	int runs = 0;
	qn::run_call(*system, std::function<void()>([&] { ++runs; }), set, 2, 0);
	qn::run_call(*system, std::function<bool()>([&] { return ++runs > 0; }), set, -1, 0);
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
	EXPECT_THROW(qn::run_async(*system, [] { throw std::runtime_error("x"); }, -1, 0), std::runtime_error);
	EXPECT_THROW(qn::run_detached([] { throw std::runtime_error("y"); }, -1, 0), std::runtime_error);
	EXPECT_THROW(qn::run_detached(std::function<void()>(), -1, 0), std::bad_function_call);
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
	done.get();
	EXPECT_EQ(ran_on, "Task worker #1");

	// From worker 0, affinity 0 runs inline.
	std::promise<std::string> steps;
	qn::run_detached(
		[&] {
			std::string seen;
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

} // namespace
