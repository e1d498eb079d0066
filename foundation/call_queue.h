#pragma once

#include "foundation/future_call.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace qn {

// Calls pushed by any thread and run by the queue's owner when it decides to drain them.
//
// A call is stored by value, in blocks of memory the queue keeps from drain to drain, rather
// than boxed on the heap one by one: a scene's commit queues one call per property set, and a
// frame of animation sets thousands of them.
class call_queue_mt {
public:
	// Queued calls, oldest first, laid one after the other in a chain of blocks.
	class call_list {
	public:
		call_list() = default;
		call_list(const call_list &) = delete;
		call_list &operator=(const call_list &) = delete;
		// Destroys the calls left unrun and frees the blocks.
		~call_list();

		size_t size() const { return count; }
		bool empty() const { return count == 0; }
		void swap(call_list &other) noexcept;

	private:
		friend class call_queue_mt;

		// One call: the operation that runs (when `run`) and then destroys the callable that
		// follows the header, and the record's bytes from its header to the next one.
		struct record {
			void (*operate)(void *callable, bool run) = nullptr;
			size_t size = 0;
		};
		static constexpr size_t kAlign = 16;
		static constexpr size_t kHeaderBytes = (sizeof(record) + kAlign - 1) / kAlign * kAlign;
		static constexpr size_t kBlockBytes = 8192 - 2 * sizeof(void *);

		struct block {
			block *next = nullptr;
			size_t used = 0;
			alignas(kAlign) std::byte data[kBlockBytes];
		};

		// Runs every call in order, each destroyed once it returned. A call that throws is
		// destroyed, so are the calls after it, unrun; the exception then leaves. Blocks stay.
		void run_all();
		// Destroys every call unrun; blocks stay.
		void destroy_all() noexcept;
		// Destroys unrun the calls from byte `offset` of `first` to the end of the chain.
		static void drop_from(block *first, size_t offset) noexcept;

		block *head = nullptr;
		block *tail = nullptr;
		size_t count = 0;
	};

	call_queue_mt() = default;
	call_queue_mt(const call_queue_mt &) = delete;
	call_queue_mt &operator=(const call_queue_mt &) = delete;
	~call_queue_mt();

	// Appends a call; wakes nobody.
	void push(std::function<void()> function) { emplace(std::move(function)); }
	// Appends any callable taking no argument, stored as it is (no std::function around it).
	template <typename F>
		requires(!std::same_as<std::decay_t<F>, std::function<void()>> && std::invocable<std::decay_t<F> &>)
	void push(F &&function) {
		emplace(std::forward<F>(function));
	}

	// Runs every queued call, oldest first, with no lock held; calls pushed meanwhile (also by
	// the calls themselves) run in a further batch of the same drain, which returns once the
	// queue is found empty. An exception thrown by a call leaves the drain; the rest of its
	// batch is destroyed without being called.
	void execute();

	std::mutex mutex;
	call_list calls;

private:
	using block = call_list::block;
	using record = call_list::record;

	// Callables too large for a block, or aligned beyond it, are boxed on the heap.
	template <typename F> static constexpr bool kStoredInline =
		alignof(F) <= call_list::kAlign && call_list::kHeaderBytes + sizeof(F) <= call_list::kBlockBytes;

	template <typename F> void emplace(F &&function) {
		using Callable = std::decay_t<F>;
		if constexpr (kStoredInline<Callable>) {
			constexpr size_t size = call_list::kHeaderBytes +
				(sizeof(Callable) + call_list::kAlign - 1) / call_list::kAlign * call_list::kAlign;
			std::lock_guard<std::mutex> lock(mutex);
			std::byte *at = reserve(size);
			::new (static_cast<void *>(at + call_list::kHeaderBytes)) Callable(std::forward<F>(function));
			commit(at, size, &operate_callable<Callable>);
		} else {
			emplace([boxed = std::make_unique<Callable>(std::forward<F>(function))] { (*boxed)(); });
		}
	}

	template <typename Callable> static void operate_callable(void *callable, bool run) {
		// Destroyed whether the call returns or throws.
		struct destroy_after {
			Callable &callable;
			~destroy_after() { callable.~Callable(); }
		} guard{*static_cast<Callable *>(callable)};
		if (run)
			guard.callable();
	}

	// With the lock held: room for `size` bytes at the end of `calls`, in a new block when the
	// last one is full. Commits nothing.
	std::byte *reserve(size_t size) {
		block *last = calls.tail;
		if (!last || last->used + size > call_list::kBlockBytes)
			last = append_block();
		return last->data + last->used;
	}
	// With the lock held: a spare (or new) block at the end of `calls`.
	block *append_block();
	// With the lock held: the record at `at` (its callable constructed) joins `calls`.
	void commit(std::byte *at, size_t size, void (*operate)(void *, bool)) noexcept {
		::new (static_cast<void *>(at)) record{operate, size};
		calls.tail->used += size;
		++calls.count;
	}
	// With the lock held: the blocks of a drained batch are kept for later pushes, up to a bound.
	void recycle(call_list &drained) noexcept;

	// Emptied blocks kept for reuse, and how many.
	block *spare = nullptr;
	size_t spare_count = 0;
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
