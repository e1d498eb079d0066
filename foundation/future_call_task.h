#pragma once

#include "foundation/future_call.h"
#include "foundation/task.h"

#include <functional>
#include <future>
#include <memory>

namespace qn {

// A task that runs a function; a result is dropped. The function and what it captured are let
// go before the task counts as done, so whoever waits for it finds them released: a last
// reference a call held never dies on the worker after its waiter has moved on.
template <typename T>
class future_call_task : public task {
public:
	explicit future_call_task(std::function<T()> function) : function(std::move(function)) {}
	void run() override {
		function();
		function = nullptr;
	}
	// The type name of the callable held (that of void when the function is empty).
	const char *debug_name() override { return function.target_type().name(); }

	std::function<T()> function;
};

// A task that runs a packaged call whose completion and result go to a std::future.
template <typename T>
class future_call_task_with_return_value : public task {
public:
	explicit future_call_task_with_return_value(std::function<T()> function) : call(std::move(function)) {}
	void run() override { call.call(); }

	future_call_with_return_value<T> call;
};

class task_system;

// Submits a task running `function` (counted into `set`, which may be empty). The caller keeps
// no reference to the task.
void run_call(task_system &system, std::function<void()> function, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority);
void run_call(task_system &system, std::function<bool()> function, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority);

// Fire and forget on the process-wide task system (run at once when there is none).
void run_detached(std::function<void()> function, int8_t affinity, int8_t priority);

// Submits `function` and returns the future of its completion or result. An exception thrown
// by the function is not stored in the future: run inline it reaches the caller, on a worker
// it ends the program.
std::future<void> run_async(task_system &system, std::function<void()> function, int8_t affinity, int8_t priority);
std::future<bool> run_async(task_system &system, std::function<bool()> function,
	const std::shared_ptr<task_set> &set, int8_t affinity, int8_t priority);

} // namespace qn
