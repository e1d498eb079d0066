#include "foundation/future_call_task.h"

#include "foundation/task_system.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace qn {

namespace {

// Calls are mostly made on one thread and finished on another: their blocks are recycled
// through a cache per thread, and whole batches go back and forth through one shared pool,
// so neither side pays the allocator's cross-thread costs per call.
constexpr size_t kBlockSize = 128;
constexpr size_t kBatch = 64;

struct free_block {
	free_block *next;
};

struct shared_pool {
	std::mutex mutex;
	std::vector<free_block *> batches; // chains of kBatch blocks each
};

shared_pool &pool() {
	static auto *instance = new shared_pool; // outlives every thread's cache
	return *instance;
}

struct block_cache {
	free_block *head = nullptr;
	size_t count = 0;
	bool closed = false; // the thread is ending: blocks go straight back to the allocator

	~block_cache() {
		closed = true;
		while (head) {
			free_block *next = head->next;
			::operator delete(head);
			head = next;
		}
	}

	void *take() {
		if (closed)
			return ::operator new(kBlockSize);
		if (!head) {
			shared_pool &shared = pool();
			const std::lock_guard<std::mutex> lock(shared.mutex);
			if (shared.batches.empty())
				return ::operator new(kBlockSize);
			head = shared.batches.back();
			shared.batches.pop_back();
			count = kBatch;
		}
		free_block *block = head;
		head = block->next;
		--count;
		return block;
	}

	void give(void *memory) {
		if (closed) {
			::operator delete(memory);
			return;
		}
		auto *block = static_cast<free_block *>(memory);
		block->next = head;
		head = block;
		if (++count < 2 * kBatch)
			return;
		// Too many here: the oldest batch goes to the shared pool for the threads that allocate.
		free_block *last = head;
		for (size_t i = 1; i < kBatch; ++i)
			last = last->next;
		free_block *rest = last->next;
		last->next = nullptr;
		{
			shared_pool &shared = pool();
			const std::lock_guard<std::mutex> lock(shared.mutex);
			shared.batches.push_back(head);
		}
		head = rest;
		count -= kBatch;
	}
};

thread_local block_cache t_blocks;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false; // every block fresh, so that a use after free is caught
#else
constexpr bool kRecycle = true;
#endif

template <typename T>
struct call_allocator {
	using value_type = T;
	static constexpr bool pooled =
		kRecycle && sizeof(T) <= kBlockSize && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;

	call_allocator() = default;
	template <typename U>
	call_allocator(const call_allocator<U> &) {}

	T *allocate(size_t n) {
		if (pooled && n == 1)
			return static_cast<T *>(t_blocks.take());
		return std::allocator<T>().allocate(n);
	}
	void deallocate(T *p, size_t n) {
		if (pooled && n == 1)
			t_blocks.give(p);
		else
			std::allocator<T>().deallocate(p, n);
	}
	template <typename U>
	bool operator==(const call_allocator<U> &) const {
		return true;
	}
};

// The task and its reference counts in one block.
template <typename T, typename R>
std::shared_ptr<T> make_call(std::function<R()> function) {
	return std::allocate_shared<T>(call_allocator<T>(), std::move(function));
}

} // namespace

void run_call(task_system &system, std::function<void()> function, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority) {
	system.run_task(make_call<future_call_task<void>, void>(std::move(function)), set, affinity, priority);
}

void run_call(task_system &system, std::function<bool()> function, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority) {
	system.run_task(make_call<future_call_task<bool>, bool>(std::move(function)), set, affinity, priority);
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
