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
}

void call_queue_mt::call_list::run_all() {
	// A block's bytes count live calls only: each block is marked empty once its calls ran.
	for (block *current = head; current; current = current->next) {
		for (size_t offset = 0; offset < current->used;) {
			record *const entry = std::launder(reinterpret_cast<record *>(current->data + offset));
			offset += entry->size;
			--count;
			try {
				entry->operate(current->data + (offset - entry->size) + kHeaderBytes, true);
			} catch (...) {
				// The thrower is destroyed already; the calls after it are dropped unrun.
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
}

void call_queue_mt::call_list::drop_from(block *first, size_t offset) noexcept {
	for (block *current = first; current; current = current->next, offset = 0) {
		while (offset < current->used) {
			record *const entry = std::launder(reinterpret_cast<record *>(current->data + offset));
			entry->operate(current->data + offset + kHeaderBytes, false);
			offset += entry->size;
		}
		current->used = 0;
	}
}

// --- call_queue_mt ---

call_queue_mt::~call_queue_mt() {
	while (spare) {
		block *next = spare->next;
		delete spare;
		spare = next;
	}
}

call_queue_mt::block *call_queue_mt::append_block() {
	block *fresh = spare;
	if (fresh) {
		spare = fresh->next;
		--spare_count;
		fresh->next = nullptr;
		fresh->used = 0;
	} else {
		fresh = new block;
	}
	(calls.tail ? calls.tail->next : calls.head) = fresh;
	calls.tail = fresh;
	return fresh;
}

void call_queue_mt::recycle(call_list &drained) noexcept {
	while (block *current = drained.head) {
		drained.head = current->next;
		if (spare_count < kSpareBlocks) {
			current->next = spare;
			current->used = 0;
			spare = current;
			++spare_count;
		} else {
			delete current;
		}
	}
	drained.tail = nullptr;
	drained.count = 0;
}

void call_queue_mt::execute() {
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
