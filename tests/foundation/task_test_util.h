#pragma once

#include "foundation/task_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tasktest {

// Ends the test program when a test body outlives its time limit, so that a wait that never
// ends fails the test instead of hanging it.
class Watchdog {
public:
	explicit Watchdog(int seconds = 60) : thread([this, seconds] { watch(seconds); }) {}
	~Watchdog() {
		{
			std::lock_guard<std::mutex> lock(mutex);
			done = true;
		}
		condition.notify_all();
		thread.join();
	}

private:
	void watch(int seconds) {
		std::unique_lock<std::mutex> lock(mutex);
		if (!condition.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
			std::fprintf(stderr, "Watchdog: the test did not finish within %d s\n", seconds);
			std::fflush(stderr);
			std::abort();
		}
	}

	std::mutex mutex;
	std::condition_variable condition;
	bool done = false;
	std::thread thread;
};

// A one-way gate: threads wait until it is opened.
class Gate {
public:
	void open() {
		{
			std::lock_guard<std::mutex> lock(mutex);
			opened = true;
		}
		condition.notify_all();
	}
	// Waits until the gate is open; false if that takes longer than the bound.
	bool wait(int seconds = 30) {
		std::unique_lock<std::mutex> lock(mutex);
		return condition.wait_for(lock, std::chrono::seconds(seconds), [this] { return opened; });
	}
	bool is_open() {
		std::lock_guard<std::mutex> lock(mutex);
		return opened;
	}

private:
	std::mutex mutex;
	std::condition_variable condition;
	bool opened = false;
};

// A task that runs a function.
class FnTask : public qn::task {
public:
	explicit FnTask(std::function<void()> f) : function(std::move(f)) {}
	void run() override { function(); }
	std::function<void()> function;
};

inline std::shared_ptr<qn::task> make_task(std::function<void()> f) {
	return std::make_shared<FnTask>(std::move(f));
}

// Waits (bounded) until `condition` holds; false on time-out.
inline bool eventually(const std::function<bool()> &condition, int seconds = 30) {
	const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (!condition()) {
		if (std::chrono::steady_clock::now() > limit)
			return false;
		std::this_thread::yield();
	}
	return true;
}

// Installs a task system of its own as the process-wide one for the test's lifetime.
class ScopedTaskSystem {
public:
	ScopedTaskSystem() : previous(qn::g_task_system) { qn::g_task_system = &system; }
	~ScopedTaskSystem() {
		system.shutdown();
		qn::g_task_system = previous;
	}
	qn::task_system *operator->() { return &system; }
	qn::task_system &operator*() { return system; }

	qn::task_system system;

private:
	qn::task_system *previous;
};

} // namespace tasktest
