#include "foundation/task_system.h"

#include "foundation/detail/lock_probe.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "foundation/time.h"

#include <algorithm>
#include <exception>

namespace qn {

task_system *g_task_system = nullptr;

namespace {

// The task system and index of the worker running on this thread, if any.
struct worker_identity {
	const task_system *system = nullptr;
	uint32_t index = 0;
};
thread_local worker_identity current_worker;

[[noreturn]] void end_program(task &item, uint32_t worker_index, const char *what) {
	const std::string name = item.debug_name();
	error(format("Task worker #%1: %2 ended with an unhandled exception: %3").arg(worker_index).arg(name).arg(what).str());
	flush_log();
	std::abort();
}

// How long an idle worker or a waiting thread watches for work before it sleeps.
constexpr int64_t kSpinNanoseconds = 50000;

// Polls `done` until it holds or the time `until` (time_now) has passed.
template <typename Done>
bool spin_until(Done done, int64_t until) {
	for (uint32_t i = 1;; ++i) {
		if (done())
			return true;
#if defined(__x86_64__) || defined(__i386__)
		__builtin_ia32_pause();
#endif
		if ((i & 63) == 0) {
			if (time_now() >= until)
				return done();
			if ((i & 1023) == 0) // now and then, let other threads of a busy machine run
				std::this_thread::yield();
		}
	}
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#endif
}

// How long an idle worker watches for work with a plain spin: hand-overs within a frame come
// sooner than this. Past it the worker gives its processor away between looks, because when
// the program runs more threads than there are free cores (a render thread, audio, another
// process), a spinning worker holds a core that a working thread needs.
constexpr int64_t kIdleSpinNanoseconds = 4000;

// Polls `done` with a spin until `spin_end`, then yielding between polls until `until`.
template <typename Done>
bool spin_then_yield(Done done, int64_t spin_end, int64_t until) {
	if (spin_until(done, std::min(spin_end, until)))
		return true;
	while (time_now() < until) {
		std::this_thread::yield();
		if (done())
			return true;
	}
	return done();
}

// The list of tasks finished aside is one word: the first task's address in the low 48 bits (user
// space addresses fit), the list's length above. The holders of the lock take the tasks out of
// running; a worker that makes the list this long takes the lock for it.
constexpr uint64_t kAsideLengthShift = 48;
constexpr uint64_t kAsideAddressMask = (uint64_t{1} << kAsideLengthShift) - 1;
constexpr uint64_t kMaxFinishedAside = 64;

// Threads on their way to the lock for a queued global task, at most: more would only contend
// with the submitting thread, since the lock hands out one task at a time.
constexpr uint32_t kMaxHunters = 1;

// How long a thread keeps trying the system lock before it blocks on it.
constexpr int64_t kLockSpinNanoseconds = 20000;

// Takes a mutex, trying a while before blocking: the system lock is only ever held for short
// steps, and a thread put to sleep on it costs far more than the wait, to itself and to every
// thread that unlocks after it.
void acquire(std::mutex &mutex) {
	if (mutex.try_lock())
		return;
	int64_t until = 0;
	// The lock is watched with plain reads and only tried when it looks free, so that waiting
	// threads leave its cache line to the holder. A pause is long on some processors (tens of
	// nanoseconds, as long as a short critical step): one at a time between looks.
	for (uint32_t i = 1, lost = 0;; ++i) {
		cpu_pause();
		if (!detail::MutexLooksHeld(mutex)) {
			if (mutex.try_lock())
				return;
			// Another thread got there first: give it a moment, longer after every lost race.
			for (uint32_t p = 0, n = 1u << std::min<uint32_t>(lost++, 4); p < n; ++p)
				cpu_pause();
		}
		if ((i & 15) == 0) {
			const int64_t now = time_now();
			if (until == 0)
				until = now + kLockSpinNanoseconds;
			else if (now >= until)
				break;
		}
	}
	mutex.lock();
}

std::unique_lock<std::mutex> take(std::mutex &mutex) {
	acquire(mutex);
	return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
}

void relock(std::unique_lock<std::mutex> &lock) {
	acquire(*lock.mutex());
	std::unique_lock<std::mutex> adopted(*lock.mutex(), std::adopt_lock);
	lock.swap(adopted);
	adopted.release();
}

void keep_first(std::exception_ptr &error) {
	if (!error)
		error = std::current_exception();
}

// Moves the chain records that wait for `awaited` out of `list`, keeping the others in order.
template <typename Record>
std::vector<Record> take_waiting(std::vector<Record> &list, const void *awaited) {
	std::vector<Record> taken;
	auto out = list.begin();
	for (auto it = list.begin(); it != list.end(); ++it) {
		if (it->awaited.get() == awaited) {
			taken.push_back(std::move(*it));
		} else {
			if (out != it)
				*out = std::move(*it);
			++out;
		}
	}
	list.erase(out, list.end());
	return taken;
}

} // namespace

// --- worker ---

void task_system::worker::run() {
	SetThreadName(format("Task worker #%1").arg(index).str());
	current_worker = {owner, index};
	state.store(1);
	// Running holds a reference to each task and so does the worker (`current`). A task that
	// nothing waits for is finished aside, without the lock; otherwise finishing it and taking
	// the next one share one lock, and running's reference comes back in `finished`, to be
	// released after the unlock.
	std::shared_ptr<task> finished;
	task *item = nullptr;
	{
		std::unique_lock<std::mutex> lock = owner->lock_worker(*this);
		item = owner->pop_locked(*this, lock, nullptr);
	}
	while (item) {
		try {
			item->run();
			if (owner->finish_aside(*this, *item)) {
				item = owner->pop_after_aside(*this);
			} else {
				current.reset(); // running's reference keeps the task until it is finished
				item = owner->finish_and_pop(*this, *item, finished);
				finished.reset();
			}
		} catch (const std::exception &e) {
			end_program(*item, index, e.what());
		} catch (...) {
			end_program(*item, index, "unknown exception");
		}
	}
	{
		// Whatever this worker finished aside is taken out of running by this lock.
		const std::unique_lock<std::mutex> lock = owner->lock_worker(*this);
	}
	aside.clear();
	current_worker = {};
	state.store(0);
}

std::shared_ptr<task> task_system::worker::pop() {
	std::unique_lock<std::mutex> lock = owner->lock_worker(*this);
	// Nothing is handed over here, so the lock is still held when a task is returned.
	if (!owner->pop_locked(*this, lock, nullptr, false))
		return nullptr;
	return std::move(current);
}

task *task_system::take_for(worker &w) {
	// The worker's queue only changes under the system mutex, so an empty one is seen without
	// its own mutex.
	task *item = nullptr;
	if (!w.queue.empty()) {
		std::lock_guard<std::mutex> own(w.mutex);
		item = move_to_running(w.queue, 0);
		w.size_hint.store(static_cast<uint32_t>(w.queue.size()), std::memory_order_relaxed);
	} else if (!global_queue.empty()) {
		item = move_to_running(global_queue, 0);
		note_global_size();
	} else {
		return nullptr;
	}
	w.current = running.back();
	return item;
}

bool task_system::claim_global() {
	uint32_t claimed = hunters.load(std::memory_order_relaxed);
	while (claimed < std::min<uint32_t>(global_size_hint.load(std::memory_order_relaxed), kMaxHunters))
		if (hunters.compare_exchange_weak(claimed, claimed + 1))
			return true;
	return false;
}

bool task_system::watch_for_work(worker &w, int64_t until) {
	bool claimed = false;
	spin_then_yield(
		[&] {
			if (w.handed.load(std::memory_order_acquire) || w.size_hint.load(std::memory_order_relaxed) != 0 ||
				w.state.load() != 1)
				return true;
			claimed = claim_global();
			return claimed;
		},
		time_now() + kIdleSpinNanoseconds, until);
	return claimed;
}

task *task_system::watch_idle(worker &w, int64_t until, bool accept, bool &claimed) {
	spinning.fetch_add(1);
	// While it watches, a global task may be handed to this worker directly, put in running by
	// the submitter: the lock is not taken for it.
	if (accept)
		accepting_mask.fetch_or(w.bit);
	release_aside(w);
	claimed = watch_for_work(w, until);
	if (accept && !(accepting_mask.fetch_and(~w.bit) & w.bit)) {
		// Taken off the watchers (and off spinning) by a thread handing a task over.
		if (claimed)
			hunters.fetch_sub(1);
		return take_handed(w);
	}
	spinning.fetch_sub(1);
	return nullptr;
}

task *task_system::take_handed(worker &w) {
	// The bit was cleared by a thread that holds the lock and hands the task over before it
	// lets go: wait for it.
	task *item = w.handed.load(std::memory_order_acquire);
	while (!item) {
		cpu_pause();
		item = w.handed.load(std::memory_order_acquire);
	}
	w.handed.store(nullptr, std::memory_order_relaxed);
	w.current = std::move(w.handed_ref);
	return item;
}

task *task_system::pop_locked(worker &w, std::unique_lock<std::mutex> &lock, std::shared_ptr<task> *finished,
	bool accept, int64_t spin_end) {
	accept = accept && w.bit != 0;
	for (;;) {
		if (task *item = take_for(w)) {
			// More global work than the watching workers will take, and nobody on the way to
			// take it: wake one more worker.
			if (!global_queue.empty() && sleepers > 0 && !waking &&
				global_queue.size() > spinning.load(std::memory_order_relaxed)) {
				waking = true;
				work_condition.notify_one();
			}
			return item;
		}
		if (w.state.load() != 1) {
			// Leaving: from now on, work for this worker runs on the thread that submits it.
			w.gone = true;
			--live_workers;
			return nullptr;
		}
		// Watch for new work a little while before going to sleep: waking a sleeping worker
		// costs far more than a short spin. Only the queue sizes are watched; the lock is
		// taken for the worker's own work, or once a queued global task was claimed.
		const int64_t now = time_now();
		if (spin_end == 0)
			spin_end = now + kSpinNanoseconds;
		if (now < spin_end) {
			lock.unlock();
			// Nothing to do: the task finished last is released now, not when work comes.
			if (finished)
				finished->reset();
			bool claimed = false;
			if (task *item = watch_idle(w, spin_end, accept, claimed))
				return item;
			relock_worker(w, lock);
			if (claimed)
				hunters.fetch_sub(1);
			continue;
		}
		if (!w.aside.empty()) {
			// Everything this worker finished aside left running when the lock was taken (or was
			// run and finished again elsewhere, and is held there): the references go before
			// it sleeps.
			lock.unlock();
			w.aside.clear();
			relock_worker(w, lock);
			continue;
		}
		++sleepers;
		w.asleep = true;
		work_condition.wait(lock);
		w.asleep = false;
		--sleepers;
		waking = false;
		spin_end = 0;
	}
}

task *task_system::finish_and_pop(worker &w, task &item, std::shared_ptr<task> &finished) {
	std::exception_ptr error;
	std::unique_lock<std::mutex> lock = lock_worker(w);
	finish_locked(lock, item, &finished, error);
	// Every finished task wakes the waiting threads (a no-op when nobody waits).
	done_condition.notify_all();
	if (error) {
		// A follow-up run at once on this worker threw.
		lock.unlock();
		std::rethrow_exception(error);
	}
	return pop_locked(w, lock, &finished);
}

bool task_system::finish_aside(worker &w, task &item) {
	// Not while chains may wait for sets: then the set is counted out and completed under the
	// lock, as it always was.
	task_set *counted = item.set.get();
	if (counted && set_chains.load(std::memory_order_seq_cst) != 0)
		return false;
	// Only while no chain waits for the task and it is not already waiting to leave running
	// (it ran twice at once): a chain added from now on sees it finished.
	uint32_t expected = 0;
	if (!item.finish_state.compare_exchange_strong(expected, task::kFinishedAside, std::memory_order_acq_rel))
		return false;
	// Counted out of its set first, so that whoever sees the task gone from running also sees
	// its set without it. A set brought to 0 completes when the task is taken out of running,
	// by the next holder of the lock that looks at running or at sets (a chain added meanwhile
	// is seen then); a holder of the lock that finds its count at 0 before completes it itself.
	if (counted && counted->pending.fetch_sub(1) - 1 == 0)
		item.finish_state.fetch_or(task::kCompletedSetAside, std::memory_order_relaxed);
	uint64_t head = w.finished_aside.load(std::memory_order_relaxed);
	uint64_t length = 0;
	do {
		item.next_finished = reinterpret_cast<task *>(head & kAsideAddressMask);
		length = std::min<uint64_t>((head >> kAsideLengthShift) + 1, 0xffff);
	} while (!w.finished_aside.compare_exchange_weak(head, reinterpret_cast<uint64_t>(&item) | (length << kAsideLengthShift),
		std::memory_order_seq_cst, std::memory_order_relaxed));
	w.aside.push_back(std::move(w.current));
	if (done_waiters.load(std::memory_order_seq_cst) != 0 || length >= kMaxFinishedAside) {
		// A thread waits: it learns of this task (and set) under the lock. Or the list grew
		// long: the lock takes its tasks out of running.
		{
			const std::unique_lock<std::mutex> lock = lock_worker(w);
		}
		done_condition.notify_all();
	}
	return true;
}

void task_system::release_aside(worker &w) {
	// A task still waiting to leave running keeps the worker's reference, so that running's is
	// never the last one dropped under the lock.
	std::erase_if(w.aside, [](const std::shared_ptr<task> &item) {
		return (item->finish_state.load(std::memory_order_acquire) & task::kFinishedAside) == 0;
	});
}

task *task_system::pop_after_aside(worker &w) {
	int64_t spin_end = 0;
	if (w.bit != 0 && w.aside.size() < kMaxFinishedAside && w.size_hint.load(std::memory_order_relaxed) == 0 &&
		w.state.load() == 1) {
		// Nothing bound to this worker: watch for a task handed over (a new one, or the front of the
		// global queue) before taking the lock at all; queued work brings one watcher to the lock.
		spin_end = time_now() + kSpinNanoseconds;
		bool claimed = false;
		if (task *item = watch_idle(w, spin_end, true, claimed))
			return item;
		std::unique_lock<std::mutex> lock = lock_worker(w);
		if (claimed)
			hunters.fetch_sub(1);
		// Watched long enough: with nothing to take, the worker sleeps.
		return pop_locked(w, lock, nullptr, true, time_now() < spin_end ? spin_end : 1);
	}
	std::unique_lock<std::mutex> lock = lock_worker(w);
	return pop_locked(w, lock, nullptr);
}

std::unique_lock<std::mutex> task_system::lock_system() {
	std::unique_lock<std::mutex> lock = take(mutex);
	reap_all();
	return lock;
}

void task_system::relock_system(std::unique_lock<std::mutex> &lock) {
	relock(lock);
	reap_all();
}

std::unique_lock<std::mutex> task_system::lock_worker(worker &w) {
	std::unique_lock<std::mutex> lock = take(mutex);
	reap(w);
	return lock;
}

void task_system::relock_worker(worker &w, std::unique_lock<std::mutex> &lock) {
	relock(lock);
	reap(w);
}

bool task_system::reap(worker &w) {
	if (!w.finished_aside.load(std::memory_order_seq_cst))
		return false;
	task *item = reinterpret_cast<task *>(w.finished_aside.exchange(0, std::memory_order_seq_cst) & kAsideAddressMask);
	while (item) {
		task *next = item->next_finished;
		std::shared_ptr<task> reference;
		remove_from_running(*item, &reference);
		reference.reset(); // the worker that finished the task still holds it
		if (item->finish_state.load(std::memory_order_relaxed) & task::kCompletedSetAside)
			complete_deferred(item->set);
		item->finish_state.fetch_and(~(task::kFinishedAside | task::kCompletedSetAside), std::memory_order_release);
		item = next;
	}
	return true;
}

void task_system::note_set_chains() {
	set_chains.store(static_cast<uint32_t>(tasks_after_sets.size() + sets_after_sets.size()),
		std::memory_order_seq_cst);
}

void task_system::rethrow_deferred_error(std::unique_lock<std::mutex> &lock) {
	if (!deferred_error)
		return;
	std::exception_ptr error = std::move(deferred_error);
	deferred_error = nullptr;
	lock.unlock();
	std::rethrow_exception(error);
}

bool task_system::reap_all() {
	bool any = false;
	const uint32_t count = worker_count.load(std::memory_order_relaxed);
	for (uint32_t i = 0; i < count; ++i)
		any = reap(workers[i]) || any;
	return any;
}

// --- life cycle ---

task_system::task_system() = default;

task_system::~task_system() { shutdown(); }

bool task_system::startup(uint32_t count) {
	debug(format("Task system startup: %1 worker requested").arg(count).str());
	{
		const std::unique_lock<std::mutex> lock = take(mutex);
		if (worker_count.load() > 0)
			return false;
		if (count == 0)
			count = GetCPUCount();
		workers = std::make_unique<worker[]>(count);
		for (uint32_t i = 0; i < count; ++i) {
			workers[i].owner = this;
			workers[i].index = i;
			workers[i].bit = i < 64 ? uint64_t{1} << i : 0;
		}
		// Tasks submitted from now on are queued; each worker drains its queue once it runs.
		live_workers = count;
		worker_count.store(count);
	}
	for (uint32_t i = 0; i < count; ++i) {
		worker &w = workers[i];
		w.thread = std::thread([&w] { w.run(); });
		while (w.state.load() == 0)
			std::this_thread::yield();
	}
	log(format("Task system started: %1 worker created").arg(count).str(), "", "");
	return true;
}

void task_system::shutdown() {
	uint32_t count = 0;
	{
		const std::unique_lock<std::mutex> lock = take(mutex);
		count = worker_count.load();
		if (count == 0)
			return;
		// Asked under the lock, so a worker about to sleep sees the request.
		for (uint32_t i = 0; i < count; ++i)
			workers[i].state.store(2);
	}
	work_condition.notify_all();
	// Each worker drains its own queue and the global queue before it leaves.
	for (uint32_t i = 0; i < count; ++i)
		if (workers[i].thread.joinable())
			workers[i].thread.join();

	std::vector<std::shared_ptr<task>> released; // destroyed after the unlock
	std::unique_ptr<worker[]> old;
	{
		const std::unique_lock<std::mutex> lock = take(mutex);
		auto drop = [&](task_queue &queue) {
			for (queued_task &entry : queue) {
				--entry.item->listed_count;
				released.push_back(std::move(entry.item));
			}
			queue.clear();
		};
		drop(global_queue);
		note_global_size();
		for (uint32_t i = 0; i < count; ++i) {
			std::lock_guard<std::mutex> own(workers[i].mutex);
			drop(workers[i].queue);
		}
		worker_count.store(0);
		live_workers = 0;
		sleepers = 0;
		waking = false;
		old = std::move(workers);
	}
}

// --- submitting ---

int8_t task_system::effective_affinity(int8_t affinity) const {
	const uint32_t count = worker_count.load();
	if (count == 0 || affinity == -1)
		return affinity;
	if (static_cast<uint32_t>(static_cast<int32_t>(affinity)) < count)
		return affinity;
	return static_cast<int8_t>(std::min<uint32_t>(count - 1, 127));
}

void task_system::list_set(const std::shared_ptr<task_set> &set) {
	if (!set->listed.load(std::memory_order_relaxed)) {
		set->listed.store(true, std::memory_order_relaxed);
		pending_sets.push_back(set);
	}
	set->pending.fetch_add(1);
}

void task_system::prepare_task(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority) {
	// The fields are written under the lock: threads asking whether the task is pending read
	// its set under it.
	const std::unique_lock<std::mutex> lock = take(mutex);
	item->affinity = effective_affinity(affinity);
	item->priority = priority;
	item->submit_frame = frame_counter.load();
	item->set = set;
	if (set)
		list_set(set);
}

task_system::route task_system::place(const std::shared_ptr<task> &item) {
	const uint32_t count = worker_count.load();
	if (count > 0) {
		// Prepared before the workers existed: bind it now by the same rule.
		const int8_t affinity = effective_affinity(item->affinity);
		item->affinity = affinity;
		if (affinity == -1) {
			if (worker *watcher = claim_watcher()) {
				// A watching worker takes the front of the global queue, already running, without
				// taking the lock: the new task when the queue is empty, otherwise the front after
				// the new task was inserted, so the queue order holds.
				std::shared_ptr<task> front = item;
				if (global_queue.empty()) {
					add_to_running(item);
				} else {
					insert_by_priority(global_queue, item);
					move_to_running(global_queue, 0);
					front = running.back();
					note_global_size();
				}
				watcher->handed_ref = std::move(front);
				watcher->handed.store(watcher->handed_ref.get(), std::memory_order_release);
				return wake_for_queue();
			}
			if (live_workers > 0) {
				insert_by_priority(global_queue, item);
				note_global_size();
				return wake_for_queue();
			}
		} else {
			worker &w = workers[static_cast<uint32_t>(affinity)];
			const bool own_thread = current_worker.system == this && current_worker.index == w.index;
			if (!own_thread && !w.gone) {
				std::lock_guard<std::mutex> own(w.mutex);
				insert_by_priority(w.queue, item);
				w.size_hint.store(static_cast<uint32_t>(w.queue.size()), std::memory_order_relaxed);
				return w.asleep ? route::queued_worker_wake : route::queued;
			}
		}
	}
	// No workers, the worker's own thread, or a worker that already left during shutdown:
	// the task runs here rather than being lost.
	add_to_running(item);
	return route::here;
}

task_system::worker *task_system::claim_watcher() {
	for (uint64_t mask = accepting_mask.load(std::memory_order_relaxed); mask != 0;
		 mask = accepting_mask.load(std::memory_order_relaxed)) {
		const uint64_t bit = mask & (~mask + 1);
		if (!(accepting_mask.fetch_and(~bit) & bit))
			continue; // it stopped watching meanwhile
		// Off the spinning count at once: a task queued next must not count on it.
		spinning.fetch_sub(1);
		return &workers[static_cast<uint32_t>(__builtin_ctzll(bit))];
	}
	return nullptr;
}

task_system::route task_system::wake_for_queue() {
	// Watching workers take what is queued without a wake-up.
	if (global_queue.empty() || sleepers == 0 || waking ||
		global_queue.size() <= spinning.load(std::memory_order_relaxed))
		return route::queued;
	waking = true; // one wake-up at a time; the woken worker passes it on
	return route::queued_global_wake;
}

void task_system::wake(route where) {
	if (where == route::queued_global_wake)
		work_condition.notify_one();
	else if (where == route::queued_worker_wake)
		work_condition.notify_all(); // only the right worker can take it
}

void task_system::dispatch(const std::shared_ptr<task> &item) {
	std::unique_lock<std::mutex> lock = take(mutex);
	const route where = place(item);
	lock.unlock();
	if (where == route::here)
		execute(item);
	else
		wake(where);
}

void task_system::run_task(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set,
	int8_t affinity, int8_t priority) {
	submit(item, set, affinity, priority, false);
}

void task_system::submit(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set, int8_t affinity,
	int8_t priority, bool from_chain) {
	// Prepare and dispatch under one lock.
	std::unique_lock<std::mutex> lock = take(mutex);
	item->affinity = effective_affinity(affinity);
	item->priority = priority;
	item->submit_frame = frame_counter.load();
	item->set = set;
	if (set)
		list_set(set);
	const route where = place(item);
	// A task taken from a chain record stayed listed until now, so that nobody saw it as
	// finished on its way from the record to its queue.
	if (from_chain) {
		--item->listed_count;
		--handoffs;
	}
	lock.unlock();
	if (where == route::here)
		execute(item);
	else
		wake(where);
}

void task_system::run_inline(const std::shared_ptr<task> &item) {
	{
		const std::unique_lock<std::mutex> lock = take(mutex);
		add_to_running(item);
	}
	execute(item);
}

void task_system::insert_by_priority(task_queue &queue, const std::shared_ptr<task> &item) {
	const int8_t priority = item->priority;
	++item->listed_count;
	// The queue is ordered by priority: the new task goes right after the last one of equal or
	// higher priority.
	if (queue.empty() || queue.back().priority >= priority) {
		queue.push_back({item, priority});
		return;
	}
	const auto at = std::partition_point(
		queue.begin(), queue.end(), [priority](const queued_task &entry) { return entry.priority >= priority; });
	queue.insert(at, queued_task{item, priority});
}

void task_system::note_global_size() {
	global_size_hint.store(static_cast<uint32_t>(global_queue.size()), std::memory_order_relaxed);
}

task *task_system::move_to_running(task_queue &queue, size_t at) {
	// From a queue to running, the task stays listed.
	const auto entry = queue.begin() + static_cast<std::ptrdiff_t>(at);
	task *item = entry->item.get();
	item->running_slot = static_cast<uint32_t>(running.size());
	running.push_back(std::move(entry->item));
	if (at == 0)
		queue.pop_front();
	else
		queue.erase(entry);
	return item;
}

void task_system::add_to_running(const std::shared_ptr<task> &item) {
	item->running_slot = static_cast<uint32_t>(running.size());
	running.push_back(item);
	++item->listed_count;
}

void task_system::remove_from_running(task &item, std::shared_ptr<task> *owned) {
	// The slot noted when the task was put in is right unless the task runs twice at once.
	size_t i = item.running_slot;
	if (i >= running.size() || running[i].get() != &item) {
		i = running.size();
		while (i-- > 0 && running[i].get() != &item) {
		}
		if (i >= running.size())
			return;
	}
	// Either the caller still holds the task, or it takes running's reference to release it
	// after the unlock: never the last reference dropped under the lock.
	if (owned)
		*owned = std::move(running[i]);
	if (i + 1 != running.size()) {
		running[i] = std::move(running.back());
		running[i]->running_slot = static_cast<uint32_t>(i);
	}
	running.pop_back();
	--item.listed_count;
}

// --- running and completing ---

void task_system::execute(const std::shared_ptr<task> &item) {
	std::exception_ptr error;
	try {
		item->run();
	} catch (...) {
		error = std::current_exception();
	}
	// The bookkeeping is completed even when the task threw, so that waits on its set end.
	{
		std::unique_lock<std::mutex> lock = take(mutex);
		finish_locked(lock, *item, nullptr, error);
	}
	done_condition.notify_all();
	if (error)
		std::rethrow_exception(error);
}

void task_system::finish_locked(std::unique_lock<std::mutex> &lock, task &item, std::shared_ptr<task> *owned,
	std::exception_ptr &error) {
	remove_from_running(item, owned);
	if ((item.finish_state.load(std::memory_order_acquire) & task::kAwaitedMask) == 0) {
		// No follow-up: the set is counted out without releasing the lock, so the task's own
		// reference is enough unless the set completes.
		if (task_set *counted = item.set.get())
			if (counted->pending.fetch_sub(1) - 1 == 0)
				set_completed(std::shared_ptr<task_set>(item.set), error);
		return;
	}
	// Read under the lock: once the task is no longer listed it may be submitted again.
	std::shared_ptr<task_set> set = item.set;
	{
		// The follow-ups stay listed (counted in handoffs) until they are queued.
		std::vector<task_after_task> followers = take_waiting(tasks_after_tasks, &item);
		item.finish_state.fetch_sub(static_cast<uint32_t>(followers.size()));
		handoffs += static_cast<uint32_t>(followers.size());
		if (!followers.empty()) {
			lock.unlock();
			// Each follow-up joins the finished task's set before that task is counted out.
			for (task_after_task &follower : followers) {
				try {
					submit(follower.item, set, follower.affinity, follower.priority, true);
				} catch (...) {
					keep_first(error);
				}
			}
			followers.clear(); // a follow-up that already ran is released here, not under the lock
			relock(lock);
		}
	}
	if (set)
		complete_set(set, error);
}

void task_system::complete_set(const std::shared_ptr<task_set> &set) {
	std::exception_ptr error;
	complete_set(set, error);
	if (error)
		std::rethrow_exception(error);
}

void task_system::complete_set(const std::shared_ptr<task_set> &set, std::exception_ptr &error) {
	if (set->pending.fetch_sub(1) - 1 != 0)
		return;
	set_completed(set, error);
}

void task_system::set_completed(const std::shared_ptr<task_set> &set, std::exception_ptr &error) {
	// The chained tasks stay listed (counted in handoffs) until they are queued.
	std::vector<task_after_set> ready = take_waiting(tasks_after_sets, set.get());
	note_set_chains();
	handoffs += static_cast<uint32_t>(ready.size());
	if (!ready.empty()) {
		const bool outer = !set->completing;
		set->completing = true;
		mutex.unlock();
		for (task_after_set &record : ready) {
			try {
				submit(record.item, record.set, record.affinity, record.priority, true);
			} catch (...) {
				keep_first(error);
			}
		}
		ready.clear(); // a task that already ran is released here, not under the lock
		acquire(mutex);
		if (outer)
			set->completing = false;
	}
	std::vector<set_after_set> dependents = take_waiting(sets_after_sets, set.get());
	note_set_chains();
	for (const set_after_set &record : dependents)
		complete_set(record.dependent, error);
	// While the lock was released a task may have been counted into the set again: then it
	// stays pending.
	if (set->listed.load(std::memory_order_relaxed) && set->pending.load() == 0) {
		set->listed.store(false, std::memory_order_release);
		for (size_t i = 0; i < pending_sets.size(); ++i) {
			if (pending_sets[i].get() == set.get()) {
				if (i + 1 != pending_sets.size())
					pending_sets[i] = std::move(pending_sets.back());
				pending_sets.pop_back();
				break;
			}
		}
		// Whatever path completed it, a thread asleep in a wait learns of it.
		if (done_waiters.load(std::memory_order_relaxed) != 0)
			done_condition.notify_all();
	}
}

// --- chains and holds ---

void task_system::run_task_after_task(const std::shared_ptr<task> &item, const std::shared_ptr<task> &awaited,
	int8_t affinity, int8_t priority) {
	std::unique_lock<std::mutex> lock = lock_system();
	if (is_task_pending(awaited)) {
		// Unless a worker finished it aside meanwhile: then it counts as finished.
		uint32_t state = awaited->finish_state.load(std::memory_order_relaxed);
		while ((state & task::kFinishedAside) == 0) {
			if (awaited->finish_state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) {
				tasks_after_tasks.push_back({awaited, affinity, priority, item});
				++item->listed_count;
				return;
			}
		}
	}
	std::shared_ptr<task_set> set = awaited->set;
	lock.unlock();
	run_task(item, set, affinity, priority);
}

void task_system::run_task_after_set(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set,
	const std::shared_ptr<task_set> &awaited, int8_t affinity, int8_t priority) {
	std::unique_lock<std::mutex> lock = take(mutex);
	if (is_pending(awaited)) {
		tasks_after_sets.push_back({awaited, set, affinity, priority, item});
		note_set_chains();
		++item->listed_count;
		return;
	}
	lock.unlock();
	run_task(item, set, affinity, priority);
}

void task_system::chain_sets(const std::shared_ptr<task_set> &dependent, const std::shared_ptr<task_set> &awaited) {
	const std::unique_lock<std::mutex> lock = take(mutex);
	list_set(dependent);
	sets_after_sets.push_back({dependent, awaited});
	note_set_chains();
}

void task_system::hold_set(const std::shared_ptr<task_set> &set) {
	const std::unique_lock<std::mutex> lock = take(mutex);
	list_set(set);
}

void task_system::release_set(const std::shared_ptr<task_set> &set) {
	std::exception_ptr error;
	{
		const std::unique_lock<std::mutex> lock = take(mutex);
		complete_set(set, error);
	}
	done_condition.notify_all();
	if (error)
		std::rethrow_exception(error);
}

// --- waiting ---

void task_system::wait_done(std::unique_lock<std::mutex> &lock) {
	// Waiting for tasks: a worker finishing one aside takes the lock to wake this thread once
	// it sees it counted, so nothing finished after the count is missed; one finished before
	// is taken out of running here, and the caller looks again.
	done_waiters.fetch_add(1, std::memory_order_seq_cst);
	if (!reap_all())
		done_condition.wait(lock);
	done_waiters.fetch_sub(1, std::memory_order_relaxed);
}

bool task_system::is_pending(const std::shared_ptr<task_set> &set) {
	reap_all();
	if (!set || !set->listed.load(std::memory_order_relaxed))
		return false;
	// Counted out to 0 by a worker that has not handed its task over yet: complete now.
	if (set->pending.load() == 0)
		complete_deferred(set);
	return set->listed.load(std::memory_order_relaxed);
}

void task_system::complete_deferred(const std::shared_ptr<task_set> &set) {
	// Unless a task was counted into the set again meanwhile: then it goes on.
	// Nor while another thread completes it (that thread released the lock to submit its chained
	// tasks, and unlists the set when they are in).
	if (!set->listed.load(std::memory_order_relaxed) || set->pending.load() != 0 || set->completing)
		return;
	std::exception_ptr error;
	set_completed(set, error);
	if (error && !deferred_error)
		deferred_error = error;
}

bool task_system::is_task_pending(const std::shared_ptr<task> &item) {
	reap_all();
	return item && item->listed_count > 0;
}

void task_system::help(size_t at, std::shared_ptr<task> &retired) {
	task *item = move_to_running(global_queue, at);
	note_global_size();
	mutex.unlock();
	// The task run before is released here, with no lock held: its destructor may submit work.
	retired.reset();
	std::exception_ptr error;
	try {
		item->run();
	} catch (...) {
		error = std::current_exception();
	}
	// Finished under the lock the caller goes on with; running's reference moves to `retired`.
	std::unique_lock<std::mutex> lock = take(mutex);
	finish_locked(lock, *item, &retired, error);
	lock.release();
	done_condition.notify_all();
	if (error) {
		mutex.unlock();
		retired.reset();
		acquire(mutex);
		std::rethrow_exception(error);
	}
}

size_t task_system::find_in_global(const std::shared_ptr<task_set> &set) const {
	for (size_t i = 0; i < global_queue.size(); ++i)
		if (global_queue[i].item->set.get() == set.get())
			return i;
	return 0;
}

bool task_system::run_one(const std::shared_ptr<task_set> &set) {
	if (global_queue.empty())
		return false;
	std::shared_ptr<task> retired;
	help(set ? find_in_global(set) : 0, retired);
	mutex.unlock();
	retired.reset();
	acquire(mutex);
	return true;
}

// Releases the task a waiting thread ran last, outside the lock.
void task_system::drop_retired(std::unique_lock<std::mutex> &lock, std::shared_ptr<task> &retired) {
	lock.unlock();
	retired.reset();
	relock_system(lock);
}

bool task_system::wait_set(const std::shared_ptr<task_set> &set, bool blocking) {
	if (!set)
		return true;
	if (!blocking)
		return set->pending.load() == 0;
	task_system *system = g_task_system;
	if (!system)
		return true; // without a task system every task ran where it was submitted
	// The listing is cleared under the lock once the set completed, the last step of completing
	// it: a set seen unlisted needs nothing more.
	const auto completed = [&set] { return !set->listed.load(std::memory_order_acquire); };
	if (completed())
		return true;
	std::shared_ptr<task> retired; // released after the lock
	std::unique_lock<std::mutex> lock(system->mutex, std::defer_lock);
	bool spun = false;
	for (;;) {
		if (!lock.owns_lock()) {
			bool claimed = false;
			if (!spun && system->global_size_hint.load(std::memory_order_relaxed) == 0) {
				// The set's last tasks are probably running on workers right now: watch it a
				// little while before taking the lock or sleeping. A count of 0 is completed
				// under the lock, perhaps by this thread.
				retired.reset();
				spin_until(
					[&] {
						if (completed() || set->pending.load(std::memory_order_relaxed) == 0)
							return true;
						claimed = system->claim_global();
						return claimed;
					},
					time_now() + kSpinNanoseconds);
				spun = true;
				if (!claimed && completed())
					return true;
			}
			system->relock_system(lock);
			if (claimed)
				system->hunters.fetch_sub(1);
		}
		if (!system->is_pending(set))
			break;
		if (!system->global_queue.empty()) {
			system->help(system->find_in_global(set), retired);
			spun = false;
			continue;
		}
		if (!spun) {
			lock.unlock();
			continue;
		}
		if (retired) {
			system->drop_retired(lock, retired);
			continue;
		}
		system->wait_done(lock);
		spun = false;
	}
	system->rethrow_deferred_error(lock);
	return true;
}

void task_system::wait_task(const std::shared_ptr<task> &item) {
	std::shared_ptr<task> retired; // released after the lock
	std::unique_lock<std::mutex> lock = lock_system();
	while (is_task_pending(item)) {
		if (!global_queue.empty())
			help(0, retired);
		else if (retired)
			drop_retired(lock, retired);
		else
			wait_done(lock);
	}
	rethrow_deferred_error(lock);
}

bool task_system::run_own_task() {
	if (current_worker.system != this)
		return false;
	worker &w = workers[current_worker.index];
	std::shared_ptr<task> retired; // released after the lock
	std::unique_lock<std::mutex> lock = lock_system();
	if (w.queue.empty())
		return false;
	task *item = nullptr;
	{
		std::lock_guard<std::mutex> own(w.mutex);
		item = move_to_running(w.queue, 0);
		w.size_hint.store(static_cast<uint32_t>(w.queue.size()), std::memory_order_relaxed);
	}
	lock.unlock();
	std::exception_ptr error;
	try {
		item->run();
	} catch (...) {
		error = std::current_exception();
	}
	relock_system(lock);
	finish_locked(lock, *item, &retired, error);
	lock.unlock();
	done_condition.notify_all();
	retired.reset();
	if (error)
		std::rethrow_exception(error);
	return true;
}

void task_system::wait_all() {
	std::shared_ptr<task> retired; // released after the lock
	std::unique_lock<std::mutex> lock = lock_system();
	for (;;) {
		size_t count = global_queue.size() + running.size() + tasks_after_sets.size() + tasks_after_tasks.size() +
			handoffs;
		const uint32_t n = worker_count.load();
		for (uint32_t i = 0; i < n; ++i) {
			std::lock_guard<std::mutex> own(workers[i].mutex);
			count += workers[i].queue.size();
		}
		if (count == 0) {
			rethrow_deferred_error(lock);
			return;
		}
		if (!global_queue.empty())
			help(0, retired);
		else if (retired)
			drop_retired(lock, retired);
		else
			wait_done(lock);
	}
}

void task_system::release_finished_tasks() {
	// Each worker drops its own references, in a task of its own: the list of tasks finished aside
	// belongs to the worker's thread. Taking the lock first takes the worker's tasks finished aside
	// out of running, so that the worker's reference is the last one and goes with the list.
	const auto release = [this](uint32_t index) {
		worker &w = workers[index];
		{
			const std::unique_lock<std::mutex> lock = lock_worker(w);
		}
		release_aside(w);
	};
	std::vector<std::future<void>> done;
	const uint32_t count = std::min<uint32_t>(worker_count.load(), 128);
	for (uint32_t i = 0; i < count; ++i) {
		if (is_worker_thread(i)) {
			release(i);
			continue;
		}
		// The worker took this task after the one it ran last, which it has dropped by then. A worker
		// that has left its loop runs nothing more: the task then runs here and leaves the list to
		// the worker, which clears it on its way out.
		done.push_back(run_async(*this, [this, i, release] {
			if (is_worker_thread(i))
				release(i);
		}, static_cast<int8_t>(i), 0));
	}
	for (std::future<void> &each : done)
		each.wait();
}

// --- debugger and ageing ---

bool task_system::is_worker_thread(uint32_t worker_index) const {
	return current_worker.system == this && current_worker.index == worker_index;
}

std::vector<task_system::task_info> task_system::get_worker_tasks(uint32_t worker_index) {
	std::vector<task_info> infos;
	const std::unique_lock<std::mutex> lock = take(mutex);
	if (worker_index >= worker_count.load())
		return infos;
	worker &w = workers[worker_index];
	std::lock_guard<std::mutex> own(w.mutex);
	infos.reserve(w.queue.size());
	for (const queued_task &entry : w.queue)
		infos.push_back({entry.item->debug_name(), entry.item->priority, entry.item->submit_frame,
			entry.item->aging_frame});
	return infos;
}

void task_system::age_tasks(int32_t count, uint32_t worker_index) {
	const std::unique_lock<std::mutex> lock = take(mutex);
	if (count <= 0 || worker_index >= worker_count.load())
		return;
	worker &w = workers[worker_index];
	std::lock_guard<std::mutex> own(w.mutex);
	const uint32_t now = frame_counter.load();
	std::vector<std::shared_ptr<task>> stale;
	auto out = w.queue.begin();
	for (auto it = w.queue.begin(); it != w.queue.end(); ++it) {
		if (stale.size() < static_cast<size_t>(count) && now - it->item->submit_frame > 2) {
			--it->item->listed_count;
			stale.push_back(std::move(it->item));
		} else {
			if (out != it)
				*out = std::move(*it);
			++out;
		}
	}
	w.queue.erase(out, w.queue.end());
	for (const std::shared_ptr<task> &item : stale) {
		item->aging_frame = now;
		// Stops at the highest priority instead of wrapping round to the lowest.
		if (item->priority < 127)
			++item->priority;
		insert_by_priority(w.queue, item);
	}
}

void task_system::age_all_tasks(int32_t count) {
	const uint32_t n = worker_count.load();
	for (uint32_t i = 0; i < n; ++i)
		age_tasks(count, i);
}

} // namespace qn
