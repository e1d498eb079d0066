#pragma once

// Keeps a task worker busy until released, so that work posted to it is seen waiting in its
// queue.

#include "foundation/future_call_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qn_test {

class BusyWorker {
public:
	// Posts the blocking task to `worker` of the process-wide task system and waits (at most
	// 30 s) until it runs.
	explicit BusyWorker(int8_t worker = 0) : state(std::make_shared<State>()) {
		qn::run_detached(
			[state = state] {
				std::unique_lock<std::mutex> lock(state->mutex);
				state->busy = true;
				state->condition.notify_all();
				EXPECT_TRUE(state->condition.wait_for(lock, std::chrono::seconds(30), [&] { return state->released; }));
			},
			worker, 0);
		std::unique_lock<std::mutex> lock(state->mutex);
		state->condition.wait_for(lock, std::chrono::seconds(30), [&] { return state->busy; });
	}
	~BusyWorker() { release(); }
	BusyWorker(const BusyWorker &) = delete;
	BusyWorker &operator=(const BusyWorker &) = delete;

	bool busy() const {
		std::lock_guard<std::mutex> lock(state->mutex);
		return state->busy;
	}
	void release() {
		{
			std::lock_guard<std::mutex> lock(state->mutex);
			state->released = true;
		}
		state->condition.notify_all();
	}

private:
	struct State {
		std::mutex mutex;
		std::condition_variable condition;
		bool busy = false;
		bool released = false;
	};
	std::shared_ptr<State> state; // shared with the task, which may outlive this object
};

} // namespace qn_test
