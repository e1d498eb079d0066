// Task system with worker threads.
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "task_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tasktest::eventually;
using tasktest::Gate;
using tasktest::make_task;
using tasktest::ScopedTaskSystem;
using tasktest::Watchdog;

// Gives the name under which the calling thread is registered, which the tests use to tell which
// worker ran a task.
std::string current_thread_name() { return qn::GetThreadName(qn::GetCurrentThreadId()); }

// Asks the kernel for the thread names instead of the program's own registry. Linux lists each
// thread of the process as a directory whose comm file holds its name.
std::vector<std::string> thread_comms() {
	std::vector<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream in(entry.path() / "comm");
		std::string name;
		std::getline(in, name);
		names.push_back(name);
	}
	return names;
}

// Occupies a worker (or any thread) until the gate opens; `started` counts the blockers running.
std::shared_ptr<qn::task> blocker(Gate &gate, std::atomic<int> &started) {
	// The task holds references to both arguments, so the gate and the counter must outlive it.
	// Tests therefore open the gate and wait for the task before these locals go out of scope.
	return make_task([&gate, &started] {
		++started;
		EXPECT_TRUE(gate.wait());
	});
}

// Takes the lock itself, so it must not be called by a thread that already holds the system mutex.
size_t global_queue_size(qn::task_system &system) {
	std::lock_guard<std::mutex> lock(system.mutex);
	return system.global_queue.size();
}

TEST(TaskSystemThreads, StartupWithZeroCreatesOneNamedWorkerPerLogicalProcessor) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	const uint32_t cpus = qn::GetCPUCount();
	testing::internal::CaptureStdout();
	ASSERT_TRUE(system->startup(0));
	// The log has to be flushed before the capture ends, or the startup line could still be on its
	// way and be missing from the text.
	qn::flush_log();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("Task system started: " + std::to_string(cpus) + " worker created"), std::string::npos) << out;
	EXPECT_EQ(system->worker_count.load(), cpus);

	const std::vector<std::string> comms = thread_comms();
	for (uint32_t i = 0; i < cpus; ++i) {
		const std::string name = "Task worker #" + std::to_string(i);
		// Linux keeps 15 characters of a thread name, so the expected name is cut to the same
		// length. "Task worker #10" just fits.
		EXPECT_EQ(std::count(comms.begin(), comms.end(), name.substr(0, 15)), 1) << name;
		// State 1 is a worker in service. The shutdown tests below rely on two more values: 2 once
		// it has been told to stop and 0 once it has left.
		EXPECT_EQ(system->workers[i].state.load(), 1);
		EXPECT_EQ(system->workers[i].index, i);
	}
	// Every worker names itself in the registry too.
	std::vector<std::string> seen(cpus);
	// Each task writes only its own element of seen, so no lock is needed. wait_all comes before
	// the names are read.
	std::vector<std::shared_ptr<qn::task>> named;
	for (uint32_t i = 0; i < cpus; ++i)
		system->run_task(make_task([&seen, i] { seen[i] = current_thread_name(); }), nullptr,
			static_cast<int8_t>(i), 0);
	system->wait_all();
	for (uint32_t i = 0; i < cpus; ++i)
		EXPECT_EQ(seen[i], "Task worker #" + std::to_string(i));

	// A second startup changes nothing.
	EXPECT_FALSE(system->startup(2));
	EXPECT_EQ(system->worker_count.load(), cpus);
	system->shutdown();
	// shutdown also gives up the worker array, and a null array with a count of 0 is what allows a
	// new startup.
	EXPECT_EQ(system->worker_count.load(), 0u);
	EXPECT_FALSE(system->workers);
	// And the system may be started again.
	ASSERT_TRUE(system->startup(2));
	EXPECT_EQ(system->worker_count.load(), 2u);
}

TEST(TaskSystemThreads, GlobalQueueRunsByPriorityThenSubmissionOrder) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	// With a single worker the run order is the queue order. Two workers could finish tasks in
	// another order than they took them.
	ASSERT_TRUE(system->startup(1));
	struct Case {
		// The values are cast to int8_t, so 255 means -1. The last case is really {0, -1, 127, 1,
		// -1}: 127 and 1 run first, then 0, then the two -1 tasks in the order they were
		// submitted.
		std::vector<int> priorities; // bytes as callers pass them
		std::vector<int> expected;   // submission indices in run order
	};
	const Case cases[] = {
		{{0, 5, 0}, {1, 0, 2}},
		{{255, 0, 0}, {1, 2, 0}},
		{{0, 255, 127, 1, 255}, {2, 3, 0, 1, 4}},
	};
	for (const Case &c : cases) {
		Gate gate;
		std::atomic<int> started{0};
		system->run_task(blocker(gate, started), nullptr, -1, 0);
		// The blocker must already be running, or a task with a higher priority could be taken
		// ahead of it and run before the rest are queued.
		ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
		std::mutex order_mutex;
		std::vector<int> order;
		for (size_t i = 0; i < c.priorities.size(); ++i)
			system->run_task(make_task([&, i] {
				std::lock_guard<std::mutex> lock(order_mutex);
				order.push_back(static_cast<int>(i));
			}),
				nullptr, -1, static_cast<int8_t>(c.priorities[i]));
		gate.open();
		// Not wait_all: a helping thread would run tasks beside the worker.
		EXPECT_TRUE(eventually([&] {
			std::lock_guard<std::mutex> lock(order_mutex);
			return order.size() == c.expected.size();
		}));
		// All tasks have run by now, so this call has none of them left to help with. It lets the
		// worker finish its bookkeeping before order is read without the lock.
		system->wait_all();
		EXPECT_EQ(order, c.expected);
	}
}

TEST(TaskSystemThreads, AffinityBindsToAWorkerOrTheLastOne) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(4));
	struct Case {
		int affinity;
		std::string worker;
	};
	// Any affinity that names no worker, other than -1, falls to the last one: with four workers,
	// 7 and -2 both end up on worker 3.
	const Case cases[] = {{0, "Task worker #0"}, {2, "Task worker #2"}, {3, "Task worker #3"},
		{7, "Task worker #3"}, {-2, "Task worker #3"}, {-128, "Task worker #3"}, {127, "Task worker #3"}};
	for (const Case &c : cases) {
		std::string ran_on;
		auto t = make_task([&] { ran_on = current_thread_name(); });
		system->run_task(t, nullptr, static_cast<int8_t>(c.affinity), 0);
		// ran_on is a plain string written on the worker, so it may only be read after this wait.
		system->wait_task(t);
		EXPECT_EQ(ran_on, c.worker) << "affinity " << c.affinity;
	}

	// With every worker busy: a bound task waits in its worker's queue, an unbound one in the
	// global queue.
	Gate gate;
	std::atomic<int> started{0};
	// Binding one blocker to each worker is what occupies all four, so tasks submitted from here
	// on stay in their queues where they can be counted.
	for (int8_t w = 0; w < 4; ++w)
		system->run_task(blocker(gate, started), nullptr, w, 0);
	ASSERT_TRUE(eventually([&] { return started.load() == 4; }));
	auto bound = make_task([] {});
	auto unbound = make_task([] {});
	system->run_task(bound, nullptr, -2, 0);
	system->run_task(unbound, nullptr, -1, 0);
	// Once workers exist, the stored affinity is the resolved worker index: -2 has become 3.
	// Without workers it would be kept as given.
	EXPECT_EQ(bound->affinity, 3);
	EXPECT_EQ(system->get_worker_tasks(3).size(), 1u);
	EXPECT_TRUE(system->get_worker_tasks(0).empty());
	EXPECT_TRUE(system->get_worker_tasks(4).empty()); // no such worker
	EXPECT_EQ(global_queue_size(*system), 1u);
	{
		std::lock_guard<std::mutex> lock(system->mutex);
		EXPECT_TRUE(system->is_task_pending(bound));
		EXPECT_TRUE(system->is_task_pending(unbound));
	}
	gate.open();
	system->wait_all();
	std::lock_guard<std::mutex> lock(system->mutex);
	EXPECT_FALSE(system->is_task_pending(bound));
}

TEST(TaskSystemThreads, RenderThreadTaskRunsAtOnceFromWorkerZeroOnly) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	// From worker 0: runs inside run_task.
	std::vector<std::string> steps;
	// The outer task runs on worker 0 and submits another one bound to worker 0. The inner one
	// must run inside that call, which the order of the steps shows: it falls between "before" and
	// "after". Only worker 0 writes to steps, so it needs no lock.
	auto outer = make_task([&] {
		steps.push_back("before");
		system->run_task(make_task([&] { steps.push_back("inner on " + current_thread_name()); }), nullptr, 0, 0);
		steps.push_back("after");
	});
	system->run_task(outer, nullptr, 0, 0);
	system->wait_task(outer);
	EXPECT_EQ(steps, (std::vector<std::string>{"before", "inner on Task worker #0", "after"}));

	// From any other thread it waits in worker 0's queue.
	Gate gate;
	std::atomic<int> started{0};
	system->run_task(blocker(gate, started), nullptr, 0, 0);
	// Worker 0 must be inside the blocker before the next task is queued. Then that task cannot
	// have run when ran is checked, and it is the only entry in the queue.
	ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
	std::atomic<bool> ran{false};
	auto later = make_task([&] { ran = true; });
	system->run_task(later, nullptr, 0, 0);
	EXPECT_FALSE(ran.load());
	const auto queued = system->get_worker_tasks(0);
	ASSERT_EQ(queued.size(), 1u);
	EXPECT_EQ(queued[0].name, later->debug_name());
	gate.open();
	system->wait_task(later);
	EXPECT_TRUE(ran.load());
}

TEST(TaskSystemThreads, BlockingWaitSetRunsTheSetOnTheWaitingThreadWhileWorkersAreBusy) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(3));
	Gate gate;
	std::atomic<int> started{0};
	auto busy = std::make_shared<qn::task_set>();
	// The blockers are unbound, but each holds its worker until the gate opens, so three of them
	// fill all three workers. From here on only the waiting thread can run anything.
	for (int i = 0; i < 3; ++i)
		system->run_task(blocker(gate, started), busy, -1, 0);
	ASSERT_TRUE(eventually([&] { return started.load() == 3; }));

	// Another set's task is queued first: the waiting thread prefers its own set.
	auto other = std::make_shared<qn::task_set>();
	std::atomic<bool> other_ran{false};
	// Priority 5 puts this task ahead of the ten below in the global queue. A waiting thread that
	// simply took the front task would run it, and other_ran would become true.
	system->run_task(make_task([&] { other_ran = true; }), other, -1, 5);
	auto set = std::make_shared<qn::task_set>();
	const uint32_t me = qn::GetCurrentThreadId();
	std::atomic<int> on_me{0};
	// Each task adds 1 only when it runs on the test's own thread, so a total of 10 shows that the
	// waiting thread ran the whole set.
	for (int i = 0; i < 10; ++i)
		system->run_task(make_task([&] { on_me += qn::GetCurrentThreadId() == me; }), set, -1, 0);
	EXPECT_FALSE(qn::task_system::wait_set(set, false));
	// The gate is still closed, so this wait can end only if the calling thread runs the tasks
	// itself.
	EXPECT_TRUE(qn::task_system::wait_set(set, true));
	EXPECT_EQ(on_me.load(), 10);
	EXPECT_FALSE(other_ran.load());
	EXPECT_TRUE(qn::task_system::wait_set(set, false));
	// A set that never had a task is complete.
	EXPECT_TRUE(qn::task_system::wait_set(std::make_shared<qn::task_set>(), false));
	EXPECT_TRUE(qn::task_system::wait_set(std::make_shared<qn::task_set>(), true));
	// The gate must open before the wait on busy, whose tasks stay blocked until then.
	gate.open();
	EXPECT_TRUE(qn::task_system::wait_set(busy, true));
	EXPECT_TRUE(qn::task_system::wait_set(other, true));
	EXPECT_TRUE(other_ran.load());
}

TEST(TaskSystemThreads, ChainedTasksAndSetsWaitForWhatTheyFollow) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(4));

	// Task after a pending task: joins its set, runs after it.
	{
		Gate gate;
		std::atomic<int> started{0};
		auto set = std::make_shared<qn::task_set>();
		// The blocker keeps a unfinished while b is chained, so b really has to wait.
		auto a = blocker(gate, started);
		system->run_task(a, set, -1, 0);
		std::atomic<bool> b_ran{false};
		auto b = make_task([&] {
			EXPECT_EQ(started.load(), 1);
			b_ran = true;
		});
		// Again no set is given. b joins the set of a, so the wait on that set further down covers
		// both tasks.
		system->run_task_after_task(b, a, -1, 0);
		{
			std::lock_guard<std::mutex> lock(system->mutex);
			EXPECT_TRUE(system->is_task_pending(b));
		}
		EXPECT_FALSE(b_ran.load());
		gate.open();
		EXPECT_TRUE(qn::task_system::wait_set(set, true));
		EXPECT_TRUE(b_ran.load());
		EXPECT_EQ(b->set, set);
	}
	// Task after a finished task: submitted at once into its set.
	{
		auto set = std::make_shared<qn::task_set>();
		auto a = make_task([] {});
		system->run_task(a, set, -1, 0);
		system->wait_task(a);
		Gate gate;
		std::atomic<int> started{0};
		// The follower is a blocker so that its effect on the set can be seen: had it finished
		// quickly, the set might be complete again before the check.
		system->run_task_after_task(blocker(gate, started), a, -1, 0);
		EXPECT_FALSE(qn::task_system::wait_set(set, false)); // counted in at once
		gate.open();
		EXPECT_TRUE(qn::task_system::wait_set(set, true));
		EXPECT_EQ(started.load(), 1);
	}
	// Set S chained after set T: waiting on S returns only after T's tasks finished.
	{
		auto t_set = std::make_shared<qn::task_set>();
		auto s_set = std::make_shared<qn::task_set>();
		std::atomic<int> t_done{0};
		// Without the hold, t_set could complete as soon as its first tasks ended while the rest
		// were still being submitted, and the tasks chained to it would run too early.
		system->hold_set(t_set);
		system->chain_sets(s_set, t_set);
		for (int i = 0; i < 8; ++i)
			system->run_task(make_task([&] {
				std::this_thread::yield();
				++t_done;
			}),
				t_set, -1, 0);
		std::atomic<int> t_done_when_s_ran{-1};
		// This task does not wait for t_set. It may finish early, and only the chain then keeps
		// s_set from counting as complete.
		system->run_task(make_task([&] {}), s_set, -1, 0);
		// Records how many tasks of t_set were done when it ran. It has to be 8, since it may
		// start only after the whole set has completed.
		system->run_task_after_set(make_task([&] { t_done_when_s_ran = t_done.load(); }), s_set, t_set, -1, 0);
		system->release_set(t_set);
		EXPECT_TRUE(qn::task_system::wait_set(s_set, true));
		EXPECT_EQ(t_done.load(), 8);
		EXPECT_EQ(t_done_when_s_ran.load(), 8);
	}
	system->wait_all();
	std::lock_guard<std::mutex> lock(system->mutex);
	EXPECT_TRUE(system->pending_sets.empty());
	EXPECT_TRUE(system->running.empty());
}

TEST(TaskSystemThreads, StaleRenderThreadTaskIsAgedFromTheThirdFrame) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	Gate gate;
	std::atomic<int> started{0};
	system->run_task(blocker(gate, started), nullptr, 0, 0);
	ASSERT_TRUE(eventually([&] { return started.load() == 1; }));

	const uint32_t f = 40;
	// The counter is set before anything is submitted, because a task's age is measured from the
	// frame stored at submission.
	system->frame_counter = f;
	auto peer = make_task([] {});  // priority 1, queued first, never stale
	auto stale = make_task([] {}); // priority 0, submitted at frame f
	auto second = make_task([] {}); // also stale, but behind the first one
	system->run_task(stale, nullptr, 0, 0);
	system->run_task(second, nullptr, 0, 0);
	// Two frames later, so the peer is only 1 and 2 frames old in the steps below and does not
	// qualify.
	system->frame_counter = f + 2;
	system->run_task(peer, nullptr, 0, 1);

	auto names_in_queue = [&] {
		std::vector<std::string> names;
		for (const auto &info : system->get_worker_tasks(0))
			names.push_back(info.name);
		return names;
	};
	const std::string stale_name = stale->debug_name();
	const std::string second_name = second->debug_name();
	const std::string peer_name = peer->debug_name();
	// The peer was submitted last but leads because of its priority 1. The two stale tasks have 0
	// and keep their order.
	EXPECT_EQ(names_in_queue(), (std::vector<std::string>{peer_name, stale_name, second_name}));

	// The end-of-frame step: increment, then age one task of worker 0.
	auto end_frame = [&] {
		++system->frame_counter;
		// The arguments are how many tasks may be raised and which worker's queue to look at. With
		// a limit of 1, the second stale task is left alone while the first one qualifies.
		system->age_tasks(1, 0);
	};
	// The age is now 43 - 40 = 3, the first that counts as stale. The task reaches priority 1 but
	// stays behind the peer, which already had that level.
	end_frame(); // f + 3: the first stale task, in queue order, gains a level
	auto infos = system->get_worker_tasks(0);
	ASSERT_EQ(infos.size(), 3u);
	EXPECT_EQ(infos[0].name, peer_name);
	EXPECT_EQ(infos[1].name, stale_name);
	EXPECT_EQ(infos[1].priority, 1);
	EXPECT_EQ(infos[1].aging_frame, f + 3);
	EXPECT_EQ(infos[1].submit_frame, f);
	EXPECT_EQ(infos[2].priority, 0);

	// The age is 4 and the task still qualifies, so it gains a level again. With 2 against 1 it
	// moves ahead of the peer.
	end_frame(); // f + 4: it keeps qualifying and passes the peer
	infos = system->get_worker_tasks(0);
	EXPECT_EQ(infos[0].name, stale_name);
	EXPECT_EQ(infos[0].priority, 2);
	EXPECT_EQ(infos[0].aging_frame, f + 4);
	EXPECT_EQ(infos[2].aging_frame, 0u);

	// Ageing stops at the highest priority.
	stale->priority = 127;
	{
		// A queue entry carries its own copy of the priority, so raising the task alone is not
		// enough. Both are set, the entry under the lock.
		std::lock_guard<std::mutex> lock(system->mutex);
		system->workers[0].queue[0].priority = 127;
	}
	// One more step would take the int8_t from 127 to -128 and send the oldest task to the back.
	system->age_tasks(1, 0);
	EXPECT_EQ(system->get_worker_tasks(0)[0].priority, 127);
	system->age_all_tasks(3);
	system->age_tasks(1, 9); // no such worker
	gate.open();
	system->wait_all();
}

TEST(TaskSystemThreads, StaleTaskIsNotAgedBeforeTheThirdFrame) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(1));
	Gate gate;
	std::atomic<int> started{0};
	system->run_task(blocker(gate, started), nullptr, 0, 0);
	ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
	// Frame counter near its wrap-around: the distance is taken modulo 2^32.
	system->frame_counter = 0xFFFFFFFEu;
	// The task is stamped with 0xFFFFFFFE. Three increments later the counter is 1, and 1 -
	// 0xFFFFFFFE is 3 in 32-bit unsigned arithmetic, while a plain comparison would take the task
	// for one from the future.
	system->run_task(make_task([] {}), nullptr, 0, 0);
	for (int frame = 1; frame <= 2; ++frame) {
		// Distances 1 and 2 are too young, so the priority stays 0 in both passes.
		++system->frame_counter;
		system->age_tasks(1, 0);
		EXPECT_EQ(system->get_worker_tasks(0)[0].priority, 0) << frame;
	}
	++system->frame_counter;
	system->age_tasks(1, 0);
	EXPECT_EQ(system->get_worker_tasks(0)[0].priority, 1);
	// The stamp is the wrapped counter value, not the distance.
	EXPECT_EQ(system->get_worker_tasks(0)[0].aging_frame, 1u);
	gate.open();
	system->wait_all();
}

TEST(TaskSystemThreads, ShutdownRunsQueuedTasksFirst) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	Gate gate;
	std::atomic<int> started{0};
	// One blocker is bound to each worker, so none of the ten tasks below can start before the
	// gate opens.
	system->run_task(blocker(gate, started), nullptr, 0, 0);
	system->run_task(blocker(gate, started), nullptr, 1, 0);
	ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
	std::atomic<int> ran{0};
	for (int i = 0; i < 5; ++i) {
		system->run_task(make_task([&] { ++ran; }), nullptr, 0, 0);
		system->run_task(make_task([&] { ++ran; }), nullptr, -1, 0);
	}
	// shutdown waits for the workers and they wait for the gate, so another thread has to open it.
	// It does so only after worker 0 has been told to stop, which puts all ten tasks in the queues
	// at the moment shutdown begins.
	std::thread opener([&] {
		EXPECT_TRUE(eventually([&] { return system->workers && system->workers[0].state.load() == 2; }));
		gate.open();
	});
	system->shutdown();
	opener.join();
	// Five tasks were bound to worker 0 and five went to the global queue.
	EXPECT_EQ(ran.load(), 10);
	EXPECT_TRUE(system->get_worker_tasks(0).empty());
	// Afterwards every task runs inline again.
	bool inline_ran = false;
	system->run_task(make_task([&] { inline_ran = true; }), nullptr, 0, 0);
	EXPECT_TRUE(inline_ran);
}

TEST(TaskSystemThreads, TasksSubmittedDuringShutdownAreNotLost) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	auto set = std::make_shared<qn::task_set>();
	std::atomic<int> ran{0};
	// Written by a task without a lock, so it is read only after shutdown has returned.
	std::string late_ran_on;
	Gate gate;
	std::atomic<int> started{0};
	// Worker 1 stays busy until worker 0 has left, then submits work bound to worker 0 and
	// global work: both must still run.
	system->run_task(make_task([&] {
		++started;
		EXPECT_TRUE(gate.wait());
		// State 0 means worker 0 has left, so nobody will look at its queue again when the next
		// task is bound to it.
		EXPECT_TRUE(eventually([&] { return system->workers[0].state.load() == 0; }));
		system->run_task(make_task([&] {
			late_ran_on = current_thread_name();
			++ran;
		}),
			set, 0, 0);
		for (int i = 0; i < 3; ++i)
			system->run_task(make_task([&] { ++ran; }), set, -1, 0);
	}),
		nullptr, 1, 0);
	// Worker 1 has to be inside this task before shutdown begins. It then stays in service while
	// worker 0 leaves.
	ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
	// The gate opens once worker 0 is no longer in normal service, whether it is stopping or
	// already gone. It must not open earlier, as the submissions are meant to fall into the
	// shutdown.
	std::thread opener([&] {
		EXPECT_TRUE(eventually([&] { return system->workers && system->workers[0].state.load() != 1; }));
		gate.open();
	});
	system->shutdown();
	opener.join();
	// One task bound to the departed worker and three global ones. All are counted into set, whose
	// count must be back at 0 as well.
	EXPECT_EQ(ran.load(), 4);
	EXPECT_EQ(set->pending.load(), 0);
	EXPECT_TRUE(qn::task_system::wait_set(set, true));
	EXPECT_EQ(late_ran_on, "Task worker #1"); // worker 0 had gone: run by the submitter
}

TEST(TaskSystemThreads, TasksSubmittedDuringStartupAreNotLost) {
	Watchdog watchdog;
	// The moment at which submissions meet the startup differs from run to run, so the race is
	// tried several times.
	for (int round = 0; round < 5; ++round) {
		ScopedTaskSystem system;
		auto set = std::make_shared<qn::task_set>();
		std::atomic<int> ran{0};
		std::atomic<bool> stop{false};
		std::atomic<int> submitted{0};
		std::thread submitter([&] {
			// Keeps submitting until startup has returned and at least 200 tasks are out, so tasks
			// fall before, during and possibly after the switch from inline running to workers.
			while (!stop.load() || submitted.load() < 200) {
				const int8_t affinity = static_cast<int8_t>(submitted.load() % 3 - 1); // -1, 0, 1
				system->run_task(make_task([&] { ++ran; }), set, affinity, 0);
				++submitted;
			}
		});
		// Makes sure submissions have begun before the workers are created.
		EXPECT_TRUE(eventually([&] { return submitted.load() > 0; }));
		ASSERT_TRUE(system->startup(3));
		stop = true;
		// Joining first fixes the number submitted. Only then does waiting for the set cover every
		// task, and the two counts can be compared.
		submitter.join();
		EXPECT_TRUE(qn::task_system::wait_set(set, true));
		EXPECT_EQ(ran.load(), submitted.load());
	}
	// A task prepared before startup (affinity kept as given) is bound when dispatched.
	ScopedTaskSystem system;
	auto t = make_task([] {});
	std::string ran_on;
	t = make_task([&] { ran_on = current_thread_name(); });
	// There are no workers yet, so the affinity 9 is stored as given. dispatch resolves it against
	// the two workers that exist by then, and 9 falls to the last one, worker 1.
	system->prepare_task(t, nullptr, 9, 0);
	EXPECT_EQ(t->affinity, 9);
	ASSERT_TRUE(system->startup(2));
	system->dispatch(t);
	system->wait_task(t);
	EXPECT_EQ(ran_on, "Task worker #1");
}

TEST(TaskSystemThreads, WaitAllAndWaitTaskHelpWithGlobalWork) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(1));
	Gate gate;
	std::atomic<int> started{0};
	system->run_task(blocker(gate, started), nullptr, 0, 0);
	ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
	const uint32_t me = qn::GetCurrentThreadId();
	std::atomic<int> on_me{0};
	auto last = make_task([&] { on_me += qn::GetCurrentThreadId() == me; });
	for (int i = 0; i < 4; ++i)
		system->run_task(make_task([&] { on_me += qn::GetCurrentThreadId() == me; }), nullptr, -1, 0);
	system->run_task(last, nullptr, -1, 0);
	// The only worker is blocked, so this thread must run the queue itself. The priorities are
	// equal and last was submitted last, so the four tasks before it run here too, which makes 5.
	system->wait_task(last); // runs the queue's front tasks, whatever they are
	EXPECT_EQ(on_me.load(), 5);
	// wait_all cannot run the blocker, which already occupies the worker, so the gate has to be
	// opened from another thread while this one waits.
	std::thread opener([&] {
		// wait_all must also wait for the worker's own task.
		std::this_thread::yield();
		gate.open();
	});
	system->wait_all();
	// An open gate shows that wait_all did not return before the worker's own task could end.
	EXPECT_TRUE(gate.is_open());
	opener.join();
	std::lock_guard<std::mutex> lock(system->mutex);
	EXPECT_TRUE(system->running.empty());
}

TEST(TaskSystemThreads, DebugNamesOnDifferentThreadsDoNotShareStorage) {
	Watchdog watchdog;
	constexpr int threads = 4;
	std::vector<std::shared_ptr<qn::task>> made;
	for (int i = 0; i < threads; ++i)
		made.push_back(make_task([] {}));
	std::atomic<int> ready{0};
	// Raw pointers as debug_name returns them, kept so that a buffer shared between threads would
	// show up as another task's address.
	std::vector<const char *> labels(threads);
	std::vector<std::string> copies(threads);
	std::vector<std::thread> pool;
	for (int i = 0; i < threads; ++i) {
		pool.emplace_back([&, i] {
			labels[i] = made[i]->debug_name();
			++ready;
			// Everybody has written a label before anybody reads its own again.
			EXPECT_TRUE(eventually([&] { return ready.load() == threads; }));
			// The copy is made inside the thread, before its storage can go away. The main thread
			// then reads only the copies.
			copies[i] = labels[i];
		});
	}
	for (auto &t : pool)
		t.join();
	for (int i = 0; i < threads; ++i) {
		char expected[64];
		std::snprintf(expected, sizeof(expected), "task @%p", static_cast<const void *>(made[i].get()));
		EXPECT_EQ(copies[i], expected);
	}
}

TEST(TaskSystemThreads, ManyThreadsSubmittingChainsAndWaiting) {
	Watchdog watchdog(120);
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(4));
	constexpr int producers = 4;
	constexpr int rounds = 60;
	std::atomic<int> ran{0};
	std::atomic<int> expected{0};
	std::vector<std::thread> pool;
	for (int p = 0; p < producers; ++p) {
		pool.emplace_back([&, p] {
			// Fixed seeds of 1 to 4 give each producer the same choices in every run. Only the
			// timing between threads varies.
			std::mt19937 random(static_cast<uint32_t>(p) + 1);
			for (int r = 0; r < rounds; ++r) {
				auto set = std::make_shared<qn::task_set>();
				auto later = std::make_shared<qn::task_set>();
				// Keeps the set open while the round adds its tasks. Otherwise it could complete
				// between two submissions and let the task in later run too soon.
				system->hold_set(set);
				system->chain_sets(later, set);
				std::shared_ptr<qn::task> previous;
				const int count = 1 + static_cast<int>(random() % 6);
				for (int i = 0; i < count; ++i) {
					// Gives -2 to 3: the last worker through -2, no binding through -1, and each
					// of the four workers by index.
					const int8_t affinity = static_cast<int8_t>(static_cast<int>(random() % 6) - 2);
					const int8_t priority = static_cast<int8_t>(random() % 3);
					auto t = make_task([&] { ++ran; });
					// About half of the tasks after the first follow the previous one, which may
					// be queued, running or already finished. They join its set, so the same set
					// counts them either way.
					if (previous && random() % 2)
						system->run_task_after_task(t, previous, affinity, priority);
					else
						system->run_task(t, set, affinity, priority);
					previous = t;
					++expected;
				}
				system->run_task_after_set(make_task([&] { ++ran; }), later, set, -1, 0);
				++expected;
				system->release_set(set);
				EXPECT_TRUE(qn::task_system::wait_set(later, true));
				// No further wait is needed: later is chained to set, so it cannot complete before
				// set has.
				EXPECT_TRUE(qn::task_system::wait_set(set, false));
			}
		});
	}
	for (auto &t : pool)
		t.join();
	system->wait_all();
	EXPECT_EQ(ran.load(), expected.load());
	std::lock_guard<std::mutex> lock(system->mutex);
	EXPECT_TRUE(system->pending_sets.empty());
	EXPECT_TRUE(system->tasks_after_tasks.empty());
	EXPECT_TRUE(system->tasks_after_sets.empty());
	EXPECT_TRUE(system->sets_after_sets.empty());
}

TEST(TaskSystemThreads, WorkersTakeWorkWhetherIdleBrieflyOrAsleep) {
	Watchdog watchdog(120);
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(3));
	// Only workers run these tasks (nobody waits and helps), so a wake-up that gets lost leaves
	// the count short.
	struct Case {
		const char *name;
		int8_t affinity;
		int pause_us; // between rounds: short keeps the workers watching, long lets them sleep
	};
	const Case cases[] = {
		{"global, back to back", -1, 0},
		{"global, after a sleep", -1, 5000},
		{"bound, back to back", 1, 0},
		{"bound, after a sleep", 1, 5000},
		{"mixed, after a sleep", -2, 5000},
	};
	for (const Case &c : cases) {
		std::atomic<int> ran{0};
		int submitted = 0;
		for (int round = 0; round < 20; ++round) {
			// With a pause of 0 the next round comes while the workers are still looking for work.
			// After 5000 microseconds they have had time to go to sleep and need a wake-up.
			std::this_thread::sleep_for(std::chrono::microseconds(c.pause_us));
			const int count = 1 + round % 7;
			for (int i = 0; i < count; ++i) {
				// In the mixed case odd tasks go to the global queue and even ones keep -2, the
				// last worker, so both kinds of submission must wake somebody within the same
				// round.
				const int8_t affinity = c.affinity == -2 && i % 2 ? int8_t{-1} : c.affinity;
				system->run_task(make_task([&ran] { ++ran; }), nullptr, affinity, 0);
			}
			submitted += count;
			// Polls the counter instead of calling a wait function, because a waiting thread would
			// run tasks itself and hide a lost wake-up.
			EXPECT_TRUE(eventually([&] { return ran.load() == submitted; }, 20)) << c.name << ", round " << round;
		}
	}
	system->wait_all();
}

TEST(TaskSystemThreads, FinishedTaskIsReleasedWithoutWaitingForMoreWork) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	// What a finished task holds is let go once it has run, even when its thread gets no more
	// work afterwards.
	const struct {
		const char *name;
		int8_t affinity;
	} cases[] = {{"worker 0", 0}, {"last worker", -2}, {"any worker or the waiting thread", -1}};
	for (const auto &c : cases) {
		auto token = std::make_shared<int>(1);
		// The weak pointer expires when the last owner of the token is gone, so it shows when the
		// task's captures have been destroyed.
		const std::weak_ptr<int> watch = token;
		auto set = std::make_shared<qn::task_set>();
		// The test keeps no reference to the task, so after the reset below only the task system
		// can keep it and the token alive.
		system->run_task(make_task([token] { EXPECT_EQ(*token, 1); }), set, c.affinity, 0);
		token.reset();
		EXPECT_TRUE(qn::task_system::wait_set(set, true));
		// The set may complete shortly before the thread lets go of the task, hence the polling.
		// No more work is submitted meanwhile, so the release cannot depend on a next task
		// arriving.
		EXPECT_TRUE(eventually([&] { return watch.expired(); }, 5)) << c.name;
	}
}

TEST(TaskSystemThreads, TasksFinishingOnWorkersRaceChainsAndWaitsWithoutLosingEither) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(3));
	// A worker finishes a short task while this thread chains a task to it or to its set, or
	// waits for it: a follow-up runs exactly once, and a task waited for has left running, its
	// set completed, when the wait returns.
	for (int round = 0; round < 2000; ++round) {
		auto set = std::make_shared<qn::task_set>();
		std::atomic<int> first{0}, follower{0};
		auto task = make_task([&first] { ++first; });
		// Submitted without a hold, so the task may be queued, running or finished when the code
		// below chains to it or waits for it. That is the race being tested.
		system->run_task(task, set, -1, 0);
		if (round % 3 == 0) {
			system->run_task_after_task(make_task([&follower] { ++follower; }), task, -1, 0);
			// The follower joined this set, so one wait covers both tasks. If it could slip in
			// after the count had dropped to 0, the wait would return too early and the check
			// below would see 0.
			ASSERT_TRUE(qn::task_system::wait_set(set, true));
			ASSERT_EQ(follower.load(), 1) << "round " << round;
		} else if (round % 3 == 1) {
			// Chained to the set, which may be completing right now.
			auto next = std::make_shared<qn::task_set>();
			system->run_task_after_set(make_task([&follower] { ++follower; }), next, set, -1, 0);
			ASSERT_TRUE(qn::task_system::wait_set(set, true));
			// The follower is counted in next and not in set, so this second wait is the one that
			// covers it. It also keeps the local counter alive until the task is done with it.
			ASSERT_TRUE(qn::task_system::wait_set(next, true));
			ASSERT_EQ(follower.load(), 1) << "round " << round;
		} else {
			system->wait_task(task);
			// Pending state, running list and sets are checked under one lock, so they describe
			// the same moment.
			std::lock_guard<std::mutex> lock(system->mutex);
			ASSERT_FALSE(system->is_task_pending(task)) << "round " << round;
			ASSERT_EQ(std::count(system->running.begin(), system->running.end(), task), 0) << "round " << round;
			ASSERT_FALSE(system->is_pending(set)) << "round " << round;
		}
		ASSERT_EQ(first.load(), 1);
		ASSERT_EQ(set->pending.load(), 0);
	}
	system->wait_all();
	std::lock_guard<std::mutex> lock(system->mutex);
	EXPECT_TRUE(system->running.empty());
	EXPECT_TRUE(system->pending_sets.empty());
	EXPECT_TRUE(system->tasks_after_tasks.empty());
}

TEST(TaskSystemThreads, SetCompletedOnAWorkerIsNoLongerPendingToWhoeverLooks) {
	Watchdog watchdog;
	ScopedTaskSystem system;
	ASSERT_TRUE(system->startup(2));
	for (int round = 0; round < 500; ++round) {
		auto set = std::make_shared<qn::task_set>();
		std::atomic<bool> ran{false};
		system->run_task(make_task([&ran] { ran = true; }), set, -1, 0);
		// Only polled, never waited for: once its count is 0 the set is complete to anyone who
		// asks under the lock.
		ASSERT_TRUE(eventually([&] { return qn::task_system::wait_set(set, false); }));
		// Taking the lock right after the count was seen at 0 leaves no room for late bookkeeping:
		// the set must have left pending_sets by the time a thread that saw the 0 gets the mutex.
		std::lock_guard<std::mutex> lock(system->mutex);
		ASSERT_FALSE(system->is_pending(set)) << "round " << round;
		ASSERT_EQ(std::count(system->pending_sets.begin(), system->pending_sets.end(), set), 0);
		ASSERT_TRUE(ran.load());
	}
}

TEST(TaskSystemThreads, ExceptionOnAWorkerEndsTheProgramWithALogLine) {
	// The threadsafe style runs the test binary again for the child instead of only forking, which
	// suits code that starts threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The death check matches its pattern against standard error, so the child redirects standard
	// output there. The final sleep keeps the child from ending normally before the worker's
	// exception has ended the program.
	EXPECT_DEATH(
		{
			dup2(2, 1); // the log line goes to standard output
			qn::task_system system;
			system.startup(1);
			system.run_task(make_task([] { throw std::runtime_error("task went wrong"); }), nullptr, 0, 0);
			system.wait_all();
			std::this_thread::sleep_for(std::chrono::seconds(30));
		},
		"Task worker #0: task @0x[0-9a-f]+ ended with an unhandled exception: task went wrong");
}

} // namespace
