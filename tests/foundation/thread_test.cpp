/*
 * Checks worker threads, thread names, priority, affinity and processor counts on a live Linux
 * system, comparing several results with what /proc, getpriority and the pthread calls report.
 * Most values that must come from inside a worker travel through run_on, which posts a call and
 * blocks on its future. Vectors filled on a worker carry no lock: they are read after stop() or
 * handed over through a promise. Processor topology is tested on a folder tree built by the
 * fixture, so its expected counts do not depend on the machine.
 */
#include "foundation/thread.h"
#include "foundation/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The thread must still be alive: once its folder is gone the open fails, getline reads nothing
// and the result is an empty string.
std::string comm_of(uint32_t tid) {
	std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
	std::string name;
	std::getline(in, name);
	return name;
}

// Every name visible under /proc/self/task/*/comm.
std::vector<std::string> all_comms() {
	std::vector<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream in(entry.path() / "comm");
		std::string name;
		std::getline(in, name);
		names.push_back(name);
	}
	return names;
}

// Runs a call on the worker and waits for it.
template <typename F>
auto run_on(qn::worker_thread &worker, F f) {
	// packaged_task can only be moved, so it sits behind a shared_ptr to keep the posted lambda
	// copyable. An exception thrown by f is rethrown from future.get(). Calling this from the
	// worker itself would deadlock, because the posted call cannot begin until the current one
	// returns.
	auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
	auto future = task->get_future();
	worker.post([task] { (*task)(); });
	return future.get();
}

TEST(WorkerThreadThreads, CallsPostedBeforeStartRunInOrderAfterStart) {
	qn::worker_thread worker(false);
	std::vector<int> order; // only touched on the worker, read after stop()
	for (int i = 1; i <= 3; ++i)
		worker.post([&order, i] { order.push_back(i); });
	EXPECT_EQ(worker.get_state(), qn::worker_thread::Stopped);
	worker.start();
	EXPECT_EQ(worker.get_state(), qn::worker_thread::Running);
	// stop() finishes the queued calls before it returns, which makes reading order from this
	// thread free of a race.
	worker.stop();
	EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(worker.get_state(), qn::worker_thread::Stopped);
}

TEST(WorkerThreadThreads, CallPostedFromACallRunsAfterItOnTheSameThread) {
	qn::worker_thread worker;
	std::promise<std::vector<uint32_t>> done;
	std::vector<uint32_t> seen;
	worker.post([&] {
		seen.push_back(qn::GetCurrentThreadId());
		worker.post([&] {
			seen.push_back(qn::GetCurrentThreadId());
			done.set_value(seen);
		});
		// The zero marks the end of the first call, giving {tid, 0, tid}. If post ran the inner
		// call at once, the promise would receive just {tid, tid} and the size check would fail.
		seen.push_back(0); // still inside the first call: the posted one has not run
	});
	const auto result = done.get_future().get();
	ASSERT_EQ(result.size(), 3u);
	EXPECT_EQ(result[1], 0u);
	EXPECT_EQ(result[0], result[2]);
	EXPECT_NE(result[0], qn::GetCurrentThreadId());
	worker.stop();
}

TEST(WorkerThreadThreads, StopRunsEveryQueuedCallFirst) {
	qn::worker_thread worker;
	std::mutex gate;
	// Taken before the first post, so that the first call is certain to block on the gate.
	std::unique_lock<std::mutex> hold(gate);
	std::atomic<int> ran{0};
	std::promise<void> blocked;
	worker.post([&] {
		blocked.set_value();
		std::lock_guard<std::mutex> wait_for_gate(gate);
		++ran;
	});
	// From here the worker is inside the first call, so the ten calls posted next have to queue
	// behind it.
	blocked.get_future().wait();
	for (int i = 0; i < 10; ++i)
		worker.post([&] { ++ran; });
	// stop() needs its own thread: called here with the gate still held, it would wait for a call
	// that cannot finish. It may begin before or after the unlock, and both orders must give 1 +
	// 10 = 11.
	std::thread stopper([&] { worker.stop(); });
	hold.unlock();
	stopper.join();
	EXPECT_EQ(ran.load(), 11);
}

TEST(WorkerThreadThreads, StopOnNeverStartedThreadAndRestart) {
	qn::worker_thread worker(false);
	worker.stop();
	EXPECT_EQ(worker.get_state(), qn::worker_thread::Stopped);
	worker.start();
	worker.start(); // already running: nothing happens
	EXPECT_EQ(run_on(worker, [] { return 7; }), 7);
	worker.stop();
	worker.stop();
	EXPECT_EQ(worker.get_state(), qn::worker_thread::Stopped);
	worker.start();
	EXPECT_EQ(run_on(worker, [] { return 8; }), 8);
	worker.stop();
}

TEST(WorkerThreadThreads, CallsLeftQueuedAtDestructionAreNotRun) {
	auto token = std::make_shared<int>(0);
	std::weak_ptr<int> watch = token;
	bool ran = false;
	{
		qn::worker_thread worker(false);
		worker.post([&ran, token] { ran = true; });
		// The queued call now holds the last reference, so watch expires exactly when that call is
		// destroyed.
		token.reset();
		EXPECT_FALSE(watch.expired());
	}
	EXPECT_FALSE(ran);
	EXPECT_TRUE(watch.expired());
}

class HookedWorker : public qn::worker_thread {
public:
	// Starting is left to the caller, because a thread started by the base constructor could reach
	// OnStart before this object is complete.
	HookedWorker() : qn::worker_thread(false) {}
	// Stopping has to happen here: by the time the base destructor runs, events is destroyed and
	// OnExit no longer resolves to this class.
	~HookedWorker() override { stop(); }
	std::vector<std::string> events; // written on the worker, read after stop()
	std::string name_in_start;

protected:
	void OnStart() override {
		// Read before the renaming below, to show that the thread already has its default name
		// when OnStart is entered.
		name_in_start = qn::GetThreadName(qn::GetCurrentThreadId());
		qn::SetThreadName("Hooked worker");
		events.push_back("start");
	}
	void OnExit() override { events.push_back("exit"); }
};

TEST(WorkerThreadThreads, HooksRunOnTheThreadAroundTheCalls) {
	HookedWorker worker;
	worker.post([&] { worker.events.push_back("call"); });
	worker.start();
	// OnStart has finished when start returns.
	EXPECT_EQ(worker.name_in_start, "Worker thread");
	const uint32_t tid = run_on(worker, [] { return qn::GetCurrentThreadId(); });
	EXPECT_EQ(qn::GetThreadName(tid), "Hooked worker");
	EXPECT_EQ(comm_of(tid), "Hooked worker");
	worker.stop();
	EXPECT_EQ(worker.events, (std::vector<std::string>{"start", "call", "exit"}));
}

TEST(ThreadNameThreads, NamesAreRegisteredAndVisibleToTheSystem) {
	qn::worker_thread worker;
	const uint32_t tid = run_on(worker, [] { return qn::GetCurrentThreadId(); });
	EXPECT_EQ(qn::GetThreadName(tid), "Worker thread");
	const auto comms = all_comms();
	EXPECT_NE(std::find(comms.begin(), comms.end(), "Worker thread"), comms.end());

	// Long names are kept whole in the registry and cut to 15 bytes for the system, never inside
	// a UTF-8 sequence; the last name wins.
	std::promise<uint32_t> named;
	std::promise<void> checked;
	std::promise<void> renamed;
	std::promise<void> finish;
	// The four promises run the two threads in lockstep: named, checked, renamed, finish. Waiting
	// on finish keeps the thread alive while comm_of reads its /proc entry.
	std::thread t([&] {
		qn::SetThreadName("First name");
		qn::SetThreadName("Task worker #12345");
		named.set_value(qn::GetCurrentThreadId());
		checked.get_future().wait();
		// Fourteen letters plus the first byte of the two-byte character would fill 15 bytes, so
		// the cut must fall back to 14.
		qn::SetThreadName("abcdefghijklmn\xc3\xa9z"); // U+00E9 takes bytes 15 and 16
		renamed.set_value();
		finish.get_future().wait();
	});
	const uint32_t other = named.get_future().get();
	EXPECT_EQ(qn::GetThreadName(other), "Task worker #12345");
	EXPECT_EQ(comm_of(other), "Task worker #12");
	checked.set_value();
	renamed.get_future().wait();
	EXPECT_EQ(comm_of(other), "abcdefghijklmn");
	finish.set_value();
	t.join();
	// The registry still answers after the thread has ended, unlike /proc.
	EXPECT_EQ(qn::GetThreadName(other), "abcdefghijklmn\xc3\xa9z");
	worker.stop();
}

TEST(ThreadName, UnknownIdIsUnnamed) {
	EXPECT_EQ(qn::GetThreadName(0), "Unnamed");
	EXPECT_EQ(qn::GetThreadName(0xFFFFFFFFu), "Unnamed");
}

TEST(ThreadNameThreads, NamingFromManyThreadsAtOnce) {
	std::vector<std::thread> threads;
	std::vector<uint32_t> ids(8);
	for (int i = 0; i < 8; ++i)
		threads.emplace_back([i, &ids] {
			for (int n = 0; n < 100; ++n)
				qn::SetThreadName("Namer " + std::to_string(i));
			// The vector is sized beforehand and each thread writes its own element, so no lock is
			// needed; join() orders the writes before the reads.
			ids[i] = qn::GetCurrentThreadId();
		});
	for (auto &t : threads)
		t.join();
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(qn::GetThreadName(ids[i]), "Namer " + std::to_string(i));
}

TEST(ThreadPriority, LevelsOutsideTheTableAreRefused) {
	// Compared with the nice value the test started with: it may run under `nice`.
	const int before = getpriority(PRIO_PROCESS, qn::GetCurrentThreadId());
	for (int32_t level : {7, -1, 1000, -1000})
		EXPECT_FALSE(qn::SetThreadPriorityLevel(pthread_self(), level)) << level;
	// On Linux PRIO_PROCESS accepts a thread id, so this reads the nice value of the calling
	// thread alone, the same one pthread_self() names above.
	EXPECT_EQ(getpriority(PRIO_PROCESS, qn::GetCurrentThreadId()), before);
}

TEST(ThreadPriorityThreads, LevelsSetTheThreadsNiceValueAndPolicy) {
	qn::worker_thread worker;
	// Both identifiers are needed: getpriority takes the kernel's thread id, the pthread calls
	// take the handle.
	const uint32_t tid = run_on(worker, [] { return qn::GetCurrentThreadId(); });
	const pthread_t handle = run_on(worker, [] { return pthread_self(); });
	// Lowering is always allowed.
	ASSERT_TRUE(qn::SetThreadPriorityLevel(handle, 2));
	EXPECT_EQ(getpriority(PRIO_PROCESS, tid), qn::detail::PriorityLevelNice(2));
	ASSERT_TRUE(qn::SetThreadPriorityLevel(handle, 1));
	EXPECT_EQ(getpriority(PRIO_PROCESS, tid), qn::detail::PriorityLevelNice(1));
	// Level 0 changes the scheduling policy, so it is checked through pthread_getschedparam
	// instead of the nice value.
	ASSERT_TRUE(qn::SetThreadPriorityLevel(handle, 0));
	int policy = -1;
	sched_param param{};
	ASSERT_EQ(pthread_getschedparam(handle, &policy, &param), 0);
	EXPECT_EQ(policy, SCHED_IDLE);
	// Back to normal needs the right to raise priority (root or RLIMIT_NICE).
	if (geteuid() == 0) {
		EXPECT_TRUE(qn::SetThreadPriorityLevel(handle, 3));
		ASSERT_EQ(pthread_getschedparam(handle, &policy, &param), 0);
		EXPECT_EQ(policy, SCHED_OTHER);
		EXPECT_EQ(getpriority(PRIO_PROCESS, tid), 0);
	}
	// The worker still runs calls.
	EXPECT_EQ(run_on(worker, [] { return 5; }), 5);
	worker.stop();
}

TEST(ThreadAffinityThreads, MaskRestrictsTheThread) {
	cpu_set_t allowed;
	ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed), 0);
	int cpu = -1;
	// Picks the first CPU this process may use, since asking for one outside its allowed set would
	// fail. The search ends at 32 to keep the shift below within an unsigned int: with CPUs 2 and
	// 3 allowed, cpu is 2 and the mask is 4.
	for (int i = 0; i < 32 && cpu < 0; ++i)
		if (CPU_ISSET(i, &allowed))
			cpu = i;
	ASSERT_GE(cpu, 0);
	qn::worker_thread worker;
	const pthread_t handle = run_on(worker, [] { return pthread_self(); });
	// An empty mask would leave the thread nowhere to run, so it must be refused.
	EXPECT_FALSE(qn::SetThreadAffinity(handle, 0));
	ASSERT_TRUE(qn::SetThreadAffinity(handle, 1u << cpu));
	cpu_set_t now;
	ASSERT_EQ(pthread_getaffinity_np(handle, sizeof(now), &now), 0);
	EXPECT_EQ(CPU_COUNT(&now), 1);
	EXPECT_TRUE(CPU_ISSET(cpu, &now));
	EXPECT_EQ(run_on(worker, [] { return sched_getcpu(); }), cpu);
	worker.stop();
}

class ProcessorRecord : public ::testing::Test {
protected:
	void SetUp() override {
		// The process id keeps test processes running at the same time out of each other's
		// folders; the removal below clears leftovers from an earlier process with the same id.
		root = std::filesystem::temp_directory_path() / ("qn_cpu_" + std::to_string(getpid()));
		std::filesystem::remove_all(root);
	}
	void TearDown() override { std::filesystem::remove_all(root); }
	// Mirrors the layout of the kernel's CPU folders. Each temporary stream closes at the end of
	// its statement, so the files are complete before they are read.
	void add_cpu(int n, int package, int core) {
		const auto dir = root / ("cpu" + std::to_string(n)) / "topology";
		std::filesystem::create_directories(dir);
		std::ofstream(dir / "physical_package_id") << package << "\n";
		std::ofstream(dir / "core_id") << core << "\n";
	}
	std::filesystem::path root;
};

TEST_F(ProcessorRecord, CountsDistinctCoresOverPackages) {
	// Two packages of two cores with two hardware threads each, plus folders that are not cpus.
	int n = 0;
	// Core ids restart at 0 in each package, so cores must be told apart by package and core
	// together: 8 entries give 4 pairs, whereas core ids alone would give 2.
	for (int package = 0; package < 2; ++package)
		for (int core = 0; core < 2; ++core)
			for (int smt = 0; smt < 2; ++smt)
				add_cpu(n++, package, core);
	std::filesystem::create_directories(root / "cpufreq");
	std::filesystem::create_directories(root / "cpuidle");
	const auto record = qn::detail::ReadProcessorRecord(root.string(), 8);
	EXPECT_EQ(record.cores, 4u);
	EXPECT_EQ(record.logical, 8u);
}

TEST_F(ProcessorRecord, FailedQueriesGiveOneAndOne) {
	// One valid CPU makes the root readable, so the last two cases fail through the logical count
	// alone. The first case has a usable count of 4 but no folder, and still yields 1 and 1:
	// either failure resets both numbers.
	add_cpu(0, 0, 0);
	struct Case {
		std::string folder;
		long logical;
	};
	for (const Case &c : {Case{(root / "missing").string(), 4}, Case{root.string(), -1}, Case{root.string(), 0}}) {
		const auto record = qn::detail::ReadProcessorRecord(c.folder, c.logical);
		EXPECT_EQ(record.cores, 1u) << c.folder << " " << c.logical;
		EXPECT_EQ(record.logical, 1u) << c.folder << " " << c.logical;
	}
}

TEST(ProcessorCount, MatchesTheSystem) {
	EXPECT_EQ(qn::GetCPUCount(), static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
	// The core count differs between machines, so it is held to bounds: at least one, and no more
	// than the logical processors.
	EXPECT_GE(qn::GetCPUCoreCount(), 1u);
	EXPECT_LE(qn::GetCPUCoreCount(), qn::GetCPUCount());
}

} // namespace
