#pragma once

#include "foundation/future_call.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qn {

// A thread that owns a first-in first-out queue of calls and runs them one after the other.
// Subclasses customise the thread through OnStart (before the first call) and OnExit (after the
// last one); a subclass must call stop() in its own destructor.
class worker_thread {
public:
	enum State : int32_t { Stopped = 0, Starting = 1, Running = 2, Stopping = 3 };

	explicit worker_thread(bool start_now = true);
	virtual ~worker_thread();

	worker_thread(const worker_thread &) = delete;
	worker_thread &operator=(const worker_thread &) = delete;

	// Launches the thread; returns once OnStart has run and the loop is running. Does nothing
	// unless the thread is stopped.
	virtual void start();
	// Asks the loop to end after the calls already queued, and joins the thread.
	virtual void stop();

	// Queues a call; works in every state (calls posted while stopped run after the next start).
	void post(std::function<void()> call);

	int32_t get_state() const { return state.load(); }

protected:
	virtual void OnStart() {}
	virtual void OnExit() {}

	void run();

	std::atomic<int32_t> state{Stopped};
	std::thread thread;
	std::mutex mutex;
	std::condition_variable condition;
	std::deque<std::unique_ptr<future_call<void>>> queue;
};

} // namespace qn
