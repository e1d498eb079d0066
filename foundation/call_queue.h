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
#include <vector>

namespace qn {

class call_batch;

// Calls pushed by any thread and run by the queue's owner when it decides to drain them.
//
// A call is stored by value, in blocks of memory the queue keeps from drain to drain, rather
// than boxed on the heap one by one: a scene's commit queues one call per property set, and a
// frame of animation sets thousands of them.
class call_queue_mt {
public:
	// Queued calls, oldest first, laid one after the other in a chain of blocks. Calls of one type
	// pushed one after the other share one record, a run: a frame's property sets are mostly long
	// runs of the same setter, which then take only their captures' bytes each and run in one
	// loop of their own.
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
		friend class call_batch;

		// One run of calls of one type: the operation that runs (when `run`) and then destroys, in
		// order, the `calls` callables that follow the header, and the record's bytes from its
		// header to the next one.
		struct record {
			void (*operate)(std::byte *callables, uint32_t calls, bool run) = nullptr;
			uint32_t size = 0;
			uint32_t calls = 0;
		};
		static constexpr size_t kAlign = 16;
		static constexpr size_t kHeaderBytes = (sizeof(record) + kAlign - 1) / kAlign * kAlign;
		static constexpr size_t kBlockBytes = 8192 - 2 * sizeof(void *);

		struct block {
			block *next = nullptr;
			size_t used = 0;
			alignas(kAlign) std::byte data[kBlockBytes];
		};

		// Emptied blocks kept for reuse.
		struct block_pool {
			block *first = nullptr;
			size_t count = 0;

			block_pool() = default;
			block_pool(const block_pool &) = delete;
			block_pool &operator=(const block_pool &) = delete;
			~block_pool();
			// An empty block: a kept one, or a new one.
			block *take();
			// Keeps `emptied` while fewer than `bound` are kept, frees it otherwise.
			void give(block *emptied, size_t bound) noexcept;
		};

		// Callables too large for a block, or aligned beyond it, are boxed on the heap.
		template <typename F> static constexpr bool kStoredInline =
			alignof(F) <= kAlign && kHeaderBytes + sizeof(F) <= kBlockBytes;

		// Bytes between two callables of one run.
		template <typename Callable> static constexpr size_t kStride =
			(sizeof(Callable) + alignof(Callable) - 1) / alignof(Callable) * alignof(Callable);
		static constexpr size_t RoundUp(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

		// Appends a call, with a block from `take_block()` when the last block is full. Locks
		// nothing. A call of the type of the last run joins it while its block has room.
		template <typename F, typename TakeBlock> void emplace(F &&function, TakeBlock &&take_block) {
			using Callable = std::decay_t<F>;
			if constexpr (kStoredInline<Callable>) {
				constexpr size_t stride = kStride<Callable>;
				if (record *const run = last_run; run && run->operate == &operate_run<Callable>) {
					const size_t callables = size_t(run->calls) * stride;
					const size_t grown = kHeaderBytes + RoundUp(callables + stride);
					const size_t start = size_t(reinterpret_cast<std::byte *>(run) - tail->data);
					if (start + grown <= kBlockBytes) {
						std::byte *const at = reinterpret_cast<std::byte *>(run) + kHeaderBytes + callables;
						::new (static_cast<void *>(at)) Callable(std::forward<F>(function));
						++run->calls;
						run->size = uint32_t(grown);
						tail->used = start + grown;
						++count;
						return;
					}
				}
				constexpr size_t size = kHeaderBytes + RoundUp(stride);
				block *last = tail;
				if (!last || last->used + size > kBlockBytes)
					last = append(take_block());
				std::byte *const at = last->data + last->used;
				::new (static_cast<void *>(at + kHeaderBytes)) Callable(std::forward<F>(function));
				last_run = ::new (static_cast<void *>(at)) record{&operate_run<Callable>, uint32_t(size), 1};
				last->used += size;
				++count;
			} else {
				emplace([boxed = std::make_unique<Callable>(std::forward<F>(function))] { (*boxed)(); },
					std::forward<TakeBlock>(take_block));
			}
		}

		template <typename Callable> static void operate_run(std::byte *callables, uint32_t calls, bool run) {
			const auto at = [callables](uint32_t i) -> Callable & {
				return *std::launder(reinterpret_cast<Callable *>(callables + size_t(i) * kStride<Callable>));
			};
			const auto destroy_from = [&at, calls](uint32_t first) {
				for (uint32_t i = first; i < calls; ++i)
					at(i).~Callable();
			};
			if (!run) {
				destroy_from(0);
				return;
			}
			uint32_t i = 0;
			try {
				for (; i < calls; ++i) {
					// Destroyed whether the call returns or throws.
					struct destroy_after {
						Callable &callable;
						~destroy_after() { callable.~Callable(); }
					} guard{at(i)};
					guard.callable();
				}
			} catch (...) {
				// The thrower is destroyed already; the calls after it in the run are dropped unrun.
				destroy_from(i + 1);
				throw;
			}
		}

		// Links an empty block after the last one; returns it.
		block *append(block *fresh) noexcept;
		// Moves every call of `other` after the calls of this list, in their order; `other` is
		// left empty, without blocks.
		void splice(call_list &other) noexcept;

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
		// The last record of the tail block, which a call of its type may join; null when a
		// new call starts a record of its own (no block, or its calls were run or dropped).
		record *last_run = nullptr;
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

	// A number no other queue of the process has had (never 0): callers that keep a queue alive
	// recognise it by this without touching its owner.
	const uint64_t id = next_id();

private:
	friend class call_batch;
	using block = call_list::block;

	static uint64_t next_id() noexcept;

	template <typename F> void emplace(F &&function);
	// With the lock held: the blocks of a drained batch are kept for later pushes, up to a bound.
	void recycle(call_list &drained) noexcept;

	// Emptied blocks kept for reuse.
	call_list::block_pool spare;
};

// Gathers the pushes made by one thread while it lives and hands them to their queues when it
// ends, each queue locked once for all its calls rather than once per call. The batch becomes
// its thread's current one, unless one is current already: it then stays idle and the pushes
// join the outer batch.
//
// A queue receives the gathered calls in the order they were made, after the calls other
// threads pushed before the hand-over; nobody sees them before. A push of this thread that
// bypasses the batch (call_queue_mt::push) and a drain on this thread hand the queue's gathered
// calls over first, so that the thread's calls keep their order.
class call_batch {
public:
	// The calls gathered for one queue.
	struct staged {
		std::shared_ptr<call_queue_mt> queue;
		uint64_t queue_id = 0;
		call_queue_mt::call_list calls;
		// Whether a call among them names its object by address (push_vouched).
		bool vouched = false;
	};

	call_batch() noexcept;
	call_batch(const call_batch &) = delete;
	call_batch &operator=(const call_batch &) = delete;
	~call_batch();

	// The thread's current batch; null when none.
	static call_batch *current() noexcept { return current_batch; }

	// Gathers `function` for `queue` (not null), which the batch keeps alive until the calls are
	// handed over.
	template <typename F> void push(const std::shared_ptr<call_queue_mt> &queue, F &&function) {
		push(gather_for(queue), std::forward<F>(function));
	}
	// The entry gathering for `queue` (not null), made when there is none yet; the batch keeps
	// the queue alive until it hands the entry's calls over.
	staged &gather_for(const std::shared_ptr<call_queue_mt> &queue) {
		staged *entry = find(queue.get());
		return entry ? *entry : add(queue);
	}
	// The entry of the queue numbered `queue_id` when the batch holds calls for it (null for any
	// other, 0 included): that queue lives at least until the hand-over, so a caller that knows
	// only the number of the queue it means can gather for it without taking its owner.
	staged *held(uint64_t queue_id) noexcept {
		for (size_t i = 0; i < used; ++i)
			if (entries[i].queue_id == queue_id)
				return &entries[i];
		return nullptr;
	}
	// Gathers `function` for the queue of an entry that held() answered.
	template <typename F> void push(staged &entry, F &&function) {
		call_queue_mt &queue = *entry.queue;
		entry.calls.emplace(std::forward<F>(function), [&queue] { return take_spare(queue); });
	}

	// Gathers for the queue of `entry` a call that names its object by address only, which the
	// batch's keepers hold (vouches_for): each hand-over of the queue's calls ends with a call
	// that holds the keepers, so that they go only once the calls before them ran or were
	// dropped unrun.
	template <typename F> void push_vouched(staged &entry, F &&function) {
		push(entry, std::forward<F>(function));
		entry.vouched = true;
	}

	// Keeps `keeper` alive until the calls gathered while it is kept have run or been dropped,
	// whatever queue they went to. Kept until the batch ends (an idle batch hands it to the
	// current one).
	void keep(std::shared_ptr<const void> keeper);
	// The object whose calls may name it by address while it is set (null for none): the caller
	// promises that a keeper of the batch holds it. An idle batch sets the current one's.
	void vouch_for(const void *object) noexcept { (idle ? *current_batch : *this).vouched_object = object; }
	bool vouches_for(const void *object) const noexcept { return object && object == vouched_object; }

	// Hands every gathered call to its queue now.
	void hand_over() noexcept;
	// Hands over the calls gathered for `queue`, if any.
	void hand_over(call_queue_mt &queue) noexcept;
	// Whether calls are gathered for `queue`.
	bool holds(const call_queue_mt &queue) const noexcept { return find(&queue) != nullptr; }

private:
	// Queues a batch gathers for at once; one more hands the gathered calls over first.
	static constexpr size_t kQueues = 8;

	staged *find(const call_queue_mt *queue) noexcept {
		return const_cast<staged *>(std::as_const(*this).find(queue));
	}
	const staged *find(const call_queue_mt *queue) const noexcept {
		for (size_t i = 0; i < used; ++i)
			if (entries[i].queue.get() == queue)
				return &entries[i];
		return nullptr;
	}
	staged &add(const std::shared_ptr<call_queue_mt> &queue) noexcept;
	// A block for gathering calls for `queue`, from its spares (locked) or new.
	static call_queue_mt::call_list::block *take_spare(call_queue_mt &queue);
	// Moves the entry's calls into its queue (after them a holder of the keepers, when one of
	// them is vouched for) and lets the queue go.
	void hand_over(staged &entry) noexcept;

	static constinit thread_local call_batch *current_batch;

	bool idle = false;
	size_t used = 0;
	staged entries[kQueues];
	const void *vouched_object = nullptr;
	std::vector<std::shared_ptr<const void>> keepers;
	// The keepers as one shared list, made at the first hand-over that needs it; remade when
	// keepers were added since.
	std::shared_ptr<const std::vector<std::shared_ptr<const void>>> kept;
};

template <typename F> void call_queue_mt::emplace(F &&function) {
	if (call_batch *const batch = call_batch::current(); batch && batch->holds(*this)) [[unlikely]]
		batch->hand_over(*this);
	std::lock_guard<std::mutex> lock(mutex);
	calls.emplace(std::forward<F>(function), [this] { return spare.take(); });
}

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
