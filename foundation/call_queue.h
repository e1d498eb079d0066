#pragma once

#include "foundation/future_call.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qn {

// Calls pushed by any thread and run by the queue's owner when it decides to drain them.
class call_queue_mt {
public:
	// Appends a call; wakes nobody.
	void push(std::function<void()> function);

	// Runs every queued call, oldest first, with no lock held; calls pushed meanwhile (also by
	// the calls themselves) run in a further batch of the same drain, which returns once the
	// queue is found empty. An exception thrown by a call leaves the drain; the rest of its
	// batch is destroyed without being called.
	void execute();

	std::mutex mutex;
	std::vector<std::unique_ptr<future_call<void>>> calls;
};

// The queue drained by the thread that started the engine.
namespace MainThreadQueue {

// Records the calling thread as the main thread (start-up calls it on the thread it names
// "Main").
void Init();
call_queue_mt *Get();
bool IsMainThread();
// Queues a call for the main thread; from any thread.
void Post(std::function<void()> function);
// Drains the queue on the main thread; elsewhere does nothing.
void Execute();

} // namespace MainThreadQueue

} // namespace qn
