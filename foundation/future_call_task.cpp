#include "foundation/future_call_task.h"

#include "foundation/task_system.h"

namespace qn {

void run_call(task_system &system, std::function<void()> function, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority) {
	system.run_task(std::make_shared<future_call_task<void>>(std::move(function)), set, affinity, priority);
}

void run_call(task_system &system, std::function<bool()> function, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority) {
	system.run_task(std::make_shared<future_call_task<bool>>(std::move(function)), set, affinity, priority);
}

void run_detached(std::function<void()> function, int8_t affinity, int8_t priority) {
	if (task_system *system = g_task_system) {
		run_call(*system, std::move(function), nullptr, affinity, priority);
		return;
	}
	function();
}

std::future<void> run_async(task_system &system, std::function<void()> function, int8_t affinity, int8_t priority) {
	auto item = std::make_shared<future_call_task_with_return_value<void>>(std::move(function));
	std::future<void> future = item->call.get_future();
	system.prepare_task(item, nullptr, affinity, priority);
	system.dispatch(item);
	return future;
}

std::future<bool> run_async(task_system &system, std::function<bool()> function,
	const std::shared_ptr<task_set> &set, int8_t affinity, int8_t priority) {
	auto item = std::make_shared<future_call_task_with_return_value<bool>>(std::move(function));
	std::future<bool> future = item->call.get_future();
	system.run_task(item, set, affinity, priority);
	return future;
}

} // namespace qn
