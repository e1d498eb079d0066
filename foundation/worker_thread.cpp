#include "foundation/worker_thread.h"

#include "foundation/thread.h"

namespace qn {

worker_thread::worker_thread(bool start_now) {
	if (start_now)
		start();
}

worker_thread::~worker_thread() {
	if (thread.joinable())
		stop();
	// Calls still queued are destroyed without being run.
}

void worker_thread::start() {
	int32_t expected = Stopped;
	if (!state.compare_exchange_strong(expected, Starting))
		return;
	thread = std::thread([this] { run(); });
	while (state.load() != Running)
		std::this_thread::yield();
}

void worker_thread::stop() {
	bool asked = false;
	{
		std::lock_guard<std::mutex> lock(mutex);
		int32_t expected = Running;
		asked = state.compare_exchange_strong(expected, Stopping);
		if (asked)
			condition.notify_all();
	}
	if (asked && thread.joinable()) {
		thread.join(); // on the worker itself this throws the resource-deadlock error
		thread = std::thread();
	}
	state.store(Stopped);
}

void worker_thread::post(std::function<void()> call) {
	auto packaged = std::make_unique<future_call<void>>(std::move(call));
	std::lock_guard<std::mutex> lock(mutex);
	queue.push_back(std::move(packaged));
	condition.notify_one();
}

void worker_thread::run() {
	SetThreadName("Worker thread");
	OnStart();
	std::unique_lock<std::mutex> lock(mutex);
	state.store(Running);
	while (state.load() == Running) {
		condition.wait(lock, [this] { return !queue.empty() || state.load() != Running; });
		// Every call queued before the queue was found empty runs, also after a stop request.
		while (!queue.empty()) {
			std::unique_ptr<future_call<void>> call = std::move(queue.front());
			queue.pop_front();
			lock.unlock();
			call->call();
			// Destroyed before relocking, so a destructor that posts again cannot deadlock.
			call.reset();
			lock.lock();
		}
	}
	OnExit();
}

} // namespace qn
