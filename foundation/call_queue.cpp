#include "foundation/call_queue.h"

#include <atomic>
#include <thread>

namespace qn {

void call_queue_mt::push(std::function<void()> function) {
	auto call = std::make_unique<future_call<void>>(std::move(function));
	std::lock_guard<std::mutex> lock(mutex);
	calls.push_back(std::move(call));
}

void call_queue_mt::execute() {
	std::vector<std::unique_ptr<future_call<void>>> batch;
	for (;;) {
		{
			// The emptied batch hands its storage back to the queue.
			std::lock_guard<std::mutex> lock(mutex);
			batch.swap(calls);
		}
		if (batch.empty())
			return;
		for (const auto &call : batch)
			call->call();
		batch.clear();
	}
}

namespace MainThreadQueue {

namespace {

// Made on first use and never freed, so calls posted before Init are kept too.
call_queue_mt &queue() {
	static call_queue_mt *instance = new call_queue_mt;
	return *instance;
}

std::atomic<std::thread::id> main_thread{};

} // namespace

void Init() {
	queue();
	main_thread.store(std::this_thread::get_id());
}

call_queue_mt *Get() { return &queue(); }

bool IsMainThread() { return main_thread.load() == std::this_thread::get_id(); }

void Post(std::function<void()> function) { queue().push(std::move(function)); }

void Execute() {
	if (IsMainThread())
		queue().execute();
}

} // namespace MainThreadQueue

} // namespace qn
