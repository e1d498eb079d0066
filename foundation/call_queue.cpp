#include "foundation/call_queue.h"

#include <atomic>
#include <new>
#include <thread>
#include <utility>

namespace qn {

namespace {

// Emptied blocks a queue keeps for its next pushes (256 KiB): enough for the calls of a busy
// frame, while a burst of calls once (a document landing) does not pin its memory for good.
constexpr size_t kSpareBlocks = 32;

} // namespace

// --- call_list ---

call_queue_mt::call_list::~call_list() {
	destroy_all();
	while (head) {
		block *next = head->next;
		delete head;
		head = next;
	}
}

void call_queue_mt::call_list::swap(call_list &other) noexcept {
	std::swap(head, other.head);
	std::swap(tail, other.tail);
	std::swap(count, other.count);
	std::swap(last_run, other.last_run);
}

void call_queue_mt::call_list::run_all() {
	// A block's bytes count live calls only: each block is marked empty once its calls ran.
	last_run = nullptr;
	for (block *current = head; current; current = current->next) {
		for (size_t offset = 0; offset < current->used;) {
			record *const entry = std::launder(reinterpret_cast<record *>(current->data + offset));
			offset += entry->size;
			count -= entry->calls;
			try {
				entry->operate(current->data + (offset - entry->size) + kHeaderBytes, entry->calls, true);
			} catch (...) {
				// The thrower and the rest of its run are destroyed already; the calls after them
				// are dropped unrun.
				drop_from(current, offset);
				count = 0;
				throw;
			}
		}
		current->used = 0;
	}
}

void call_queue_mt::call_list::destroy_all() noexcept {
	drop_from(head, 0);
	count = 0;
	last_run = nullptr;
}

void call_queue_mt::call_list::drop_from(block *first, size_t offset) noexcept {
	for (block *current = first; current; current = current->next, offset = 0) {
		while (offset < current->used) {
			record *const entry = std::launder(reinterpret_cast<record *>(current->data + offset));
			entry->operate(current->data + offset + kHeaderBytes, entry->calls, false);
			offset += entry->size;
		}
		current->used = 0;
	}
}

void call_queue_mt::call_list::splice(call_list &other) noexcept {
	if (!other.head)
		return;
	(tail ? tail->next : head) = other.head;
	tail = other.tail;
	count += other.count;
	last_run = other.last_run;
	other.head = other.tail = nullptr;
	other.count = 0;
	other.last_run = nullptr;
}

call_queue_mt::block *call_queue_mt::call_list::append(block *fresh) noexcept {
	fresh->next = nullptr;
	fresh->used = 0;
	(tail ? tail->next : head) = fresh;
	tail = fresh;
	last_run = nullptr;
	return fresh;
}

call_queue_mt::call_list::block_pool::~block_pool() {
	while (first) {
		block *next = first->next;
		delete first;
		first = next;
	}
}

call_queue_mt::block *call_queue_mt::call_list::block_pool::take() {
	block *fresh = first;
	if (!fresh)
		return new block;
	first = fresh->next;
	--count;
	return fresh;
}

void call_queue_mt::call_list::block_pool::give(block *emptied, size_t bound) noexcept {
	if (count >= bound) {
		delete emptied;
		return;
	}
	emptied->next = first;
	emptied->used = 0;
	first = emptied;
	++count;
}

// --- call_queue_mt ---

call_queue_mt::~call_queue_mt() = default;

uint64_t call_queue_mt::next_id() noexcept {
	static std::atomic<uint64_t> last{0};
	return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void call_queue_mt::recycle(call_list &drained) noexcept {
	while (block *current = drained.head) {
		drained.head = current->next;
		spare.give(current, kSpareBlocks);
	}
	drained.tail = nullptr;
	drained.count = 0;
	drained.last_run = nullptr;
}

void call_queue_mt::execute() {
	// This thread's calls gathered for the queue go first.
	if (call_batch *const gathering = call_batch::current(); gathering && gathering->holds(*this)) [[unlikely]]
		gathering->hand_over(*this);
	call_list batch;
	for (;;) {
		{
			// The drained batch hands its blocks back to the queue and takes the calls queued
			// since.
			std::lock_guard<std::mutex> lock(mutex);
			recycle(batch);
			batch.swap(calls);
		}
		if (batch.empty())
			return;
		try {
			batch.run_all();
		} catch (...) {
			std::lock_guard<std::mutex> lock(mutex);
			recycle(batch);
			throw;
		}
	}
}

// --- call_batch ---

constinit thread_local call_batch *call_batch::current_batch = nullptr;

call_batch::call_batch() noexcept {
	if (current_batch)
		idle = true;
	else
		current_batch = this;
}

call_batch::~call_batch() {
	hand_over();
	if (!idle)
		current_batch = nullptr;
}

call_queue_mt::call_list::block *call_batch::take_spare(call_queue_mt &queue) {
	std::lock_guard<std::mutex> lock(queue.mutex);
	return queue.spare.take();
}

call_batch::staged &call_batch::add(const std::shared_ptr<call_queue_mt> &queue) noexcept {
	if (used == kQueues)
		hand_over();
	staged &entry = entries[used++];
	entry.queue = queue;
	entry.queue_id = queue->id;
	return entry;
}

void call_batch::keep(std::shared_ptr<const void> keeper) {
	if (idle)
		current_batch->keep(std::move(keeper));
	else if (keeper)
		keepers.push_back(std::move(keeper));
}

void call_batch::hand_over(staged &entry) noexcept {
	call_queue_mt &queue = *entry.queue;
	if (entry.vouched) {
		// The calls that name their objects by address are followed by one that holds the
		// objects' keepers: a queue runs and destroys its calls in order, even when one throws or
		// the queue goes undrained. Without the memory for that holder the gathered calls are
		// dropped unrun rather than let one reach a freed object.
		try {
			if (!kept || kept->size() != keepers.size())
				kept = std::make_shared<const std::vector<std::shared_ptr<const void>>>(keepers);
			push(entry, [held = kept] {});
		} catch (...) {
			entry.calls.destroy_all();
		}
		entry.vouched = false;
	}
	{
		std::lock_guard<std::mutex> lock(queue.mutex);
		queue.calls.splice(entry.calls);
	}
	// The queue's owner may go with this last reference: after the lock is released.
	entry.queue.reset();
	entry.queue_id = 0;
}

void call_batch::hand_over() noexcept {
	for (size_t i = 0; i < used; ++i)
		hand_over(entries[i]);
	used = 0;
}

void call_batch::hand_over(call_queue_mt &queue) noexcept {
	for (size_t i = 0; i < used; ++i) {
		if (entries[i].queue.get() != &queue)
			continue;
		hand_over(entries[i]);
		// The last entry takes the freed place.
		if (i + 1 != used) {
			staged &last = entries[used - 1];
			entries[i].queue = std::move(last.queue);
			entries[i].queue_id = last.queue_id;
			entries[i].calls.swap(last.calls);
			entries[i].vouched = last.vouched;
			last.queue_id = 0;
			last.vouched = false;
		}
		--used;
		return;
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
