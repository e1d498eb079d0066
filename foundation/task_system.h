#pragma once

#include "foundation/task.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn {

// The engine's pool of worker threads. Tasks with affinity -1 go to one global queue that
// every worker serves; tasks bound to a worker go to that worker's own queue. Queues are
// ordered by priority (highest first), tasks of equal priority in the order they were queued.
// Until startup() (and again after shutdown()) every task runs at once on the submitting
// thread. Threads that wait help by running queued global tasks.
//
// An exception leaving a task run on the submitting thread reaches the submitter once the
// task's bookkeeping is done; one leaving a task on a worker thread ends the program.
class task_system {
public:
	// One queue entry: the task and the priority it was queued with.
	struct queued_task {
		std::shared_ptr<task> item;
		int8_t priority = 0;
	};
	using task_queue = std::deque<queued_task>;

	// Each on cache lines of its own: an idle worker spins on its state and queue size.
	class alignas(64) worker {
	public:
		// The thread body: names the thread "Task worker #<index>", then runs tasks until a
		// stop is asked and both its queue and the global queue are empty.
		void run();
		// Next task for this worker (its own queue first, then the global queue), waiting while
		// there is none; empty once a stop is asked and nothing is left.
		std::shared_ptr<task> pop();

		uint32_t index = 0;
		task_system *owner = nullptr;
		std::thread thread;
		std::atomic<int32_t> state{0}; // 0 not running, 1 running, 2 stop asked
		std::mutex mutex;              // taken after the system mutex
		task_queue queue;

	private:
		friend class task_system;
		bool gone = false;   // left its loop: takes no more tasks (system mutex)
		bool asleep = false; // waiting on the work condition (system mutex)
		uint64_t bit = 0;    // this worker's bit in the system's accepting mask (0: never handed work)
		std::atomic<uint32_t> size_hint{0}; // size of the queue, readable without the lock
		// A global task handed over while the worker watched, already in running: the worker
		// runs it without taking the lock again. Both written under the system mutex by the
		// thread that took the worker off the accepting mask; `handed` last.
		std::atomic<task *> handed{nullptr};
		std::shared_ptr<task> handed_ref;
		// The worker's own reference to the task it runs, and those of the tasks it finished
		// aside, kept until the system took them out of running (worker thread only).
		std::shared_ptr<task> current;
		std::vector<std::shared_ptr<task>> aside;
		// The tasks this worker finished aside and that are still in running, linked through
		// task::next_finished: the first one's address, with the length of the list in the top
		// 16 bits. Any holder of the system lock may take them out.
		alignas(64) std::atomic<uint64_t> finished_aside{0};
	};

	struct task_info {
		std::string name;
		int8_t priority = 0;
		uint32_t submit_frame = 0;
		uint32_t aging_frame = 0;
	};

	struct task_after_set {
		std::shared_ptr<task_set> awaited;
		std::shared_ptr<task_set> set;
		int8_t affinity = -1;
		int8_t priority = 0;
		std::shared_ptr<task> item;
	};
	struct task_after_task {
		std::shared_ptr<task> awaited;
		int8_t affinity = -1;
		int8_t priority = 0;
		std::shared_ptr<task> item;
	};
	struct set_after_set {
		std::shared_ptr<task_set> dependent;
		std::shared_ptr<task_set> awaited;
	};

	task_system();
	~task_system();
	task_system(const task_system &) = delete;
	task_system &operator=(const task_system &) = delete;

	// Starts `count` workers (0: one per logical processor), one after the other. False when
	// workers are running already.
	bool startup(uint32_t count);
	// Lets every worker finish the queued work, joins them and returns to running every task
	// inline. Chains still waiting for a task or set are kept.
	void shutdown();

	// Submitting. The task may be counted into `set` (empty for none).
	void run_task(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set, int8_t affinity,
		int8_t priority);
	void prepare_task(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set, int8_t affinity,
		int8_t priority);
	void dispatch(const std::shared_ptr<task> &item);
	void run_inline(const std::shared_ptr<task> &item);
	// Submits `item` when `awaited` has finished, counted into the awaited task's set.
	void run_task_after_task(const std::shared_ptr<task> &item, const std::shared_ptr<task> &awaited,
		int8_t affinity, int8_t priority);
	// Submits `item` into `set` when `awaited` is complete.
	void run_task_after_set(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set,
		const std::shared_ptr<task_set> &awaited, int8_t affinity, int8_t priority);
	// `dependent` cannot complete before `awaited`, which must be pending (held) already.
	void chain_sets(const std::shared_ptr<task_set> &dependent, const std::shared_ptr<task_set> &awaited);
	void hold_set(const std::shared_ptr<task_set> &set);
	void release_set(const std::shared_ptr<task_set> &set);

	// Waiting: the waiting thread runs queued global tasks meanwhile. A worker must not wait
	// for work bound to itself.
	void wait_all();
	// On the process-wide task system. Blocking: true once the set is no longer pending; not
	// blocking: whether its counter is 0.
	static bool wait_set(const std::shared_ptr<task_set> &set, bool blocking);
	void wait_task(const std::shared_ptr<task> &item);
	// On a worker thread: runs the first task queued on the calling worker's own queue and
	// answers true; false (and nothing run) elsewhere or when that queue is empty. For a worker
	// that waits on something only its own queued tasks can bring about.
	bool run_own_task();

	// These three expect the caller to hold `mutex`. run_one releases it while the task runs.
	bool is_pending(const std::shared_ptr<task_set> &set);
	bool is_task_pending(const std::shared_ptr<task> &item);
	bool run_one(const std::shared_ptr<task_set> &set);

	// Has every worker let go of the tasks it finished and still holds (the one it ran last and
	// those it finished aside) and returns once each has: code those tasks carry, such as a
	// plug-in's, may leave the process then. Tasks that are queued or running are not waited for.
	void release_finished_tasks();

	// Whether the calling thread is this system's worker `worker_index`.
	bool is_worker_thread(uint32_t worker_index) const;

	// Snapshot of a worker's queue in queue order; empty for an unknown worker.
	std::vector<task_info> get_worker_tasks(uint32_t worker_index);

	// Gives up to `count` stale tasks (queued for more than two frames) of a worker's queue one
	// priority level more, the first stale ones in queue order. Priorities stop at 127.
	void age_tasks(int32_t count, uint32_t worker_index);
	void age_all_tasks(int32_t count);

	// Steps of the algorithms above, for engine code that builds its own chains.
	// insert_by_priority expects `mutex` held; so does complete_set, which releases it while
	// it submits the tasks chained to the set.
	void insert_by_priority(task_queue &queue, const std::shared_ptr<task> &item);
	void execute(const std::shared_ptr<task> &item);
	void complete_set(const std::shared_ptr<task_set> &set);

	alignas(64) std::mutex mutex;
	std::condition_variable work_condition;
	std::condition_variable done_condition;
	task_queue global_queue;
	std::vector<std::shared_ptr<task>> running;
	std::vector<std::shared_ptr<task_set>> pending_sets;
	std::vector<task_after_set> tasks_after_sets;
	std::vector<task_after_task> tasks_after_tasks;
	std::vector<set_after_set> sets_after_sets;
	std::atomic<uint32_t> worker_count{0};
	std::unique_ptr<worker[]> workers;
	std::atomic<uint32_t> frame_counter{0};

private:
	enum class route { queued, queued_global_wake, queued_worker_wake, here };

	int8_t effective_affinity(int8_t affinity) const;
	void list_set(const std::shared_ptr<task_set> &set);
	route place(const std::shared_ptr<task> &item);
	worker *claim_watcher();
	route wake_for_queue();
	void submit(const std::shared_ptr<task> &item, const std::shared_ptr<task_set> &set, int8_t affinity,
		int8_t priority, bool from_chain);
	void wake(route where);
	void finish_locked(std::unique_lock<std::mutex> &lock, task &item, std::shared_ptr<task> *owned,
		std::exception_ptr &error);
	void complete_set(const std::shared_ptr<task_set> &set, std::exception_ptr &error);
	void set_completed(const std::shared_ptr<task_set> &set, std::exception_ptr &error);
	task *take_for(worker &w);
	// The next task for a worker, its reference in `w.current`. May return with the lock
	// released: for a task handed over while the worker watched. A `spin_end` in the past
	// sends an idle worker to sleep at once.
	task *pop_locked(worker &w, std::unique_lock<std::mutex> &lock, std::shared_ptr<task> *finished,
		bool accept = true, int64_t spin_end = 0);
	task *finish_and_pop(worker &w, task &item, std::shared_ptr<task> &finished);
	// Finishing a task without the lock, when nothing waits for it: see task::finish_state.
	bool finish_aside(worker &w, task &item);
	task *pop_after_aside(worker &w);
	void release_aside(worker &w);
	bool watch_for_work(worker &w, int64_t until);
	// Watches without the lock until `until`, as a watcher tasks may be handed to when `accept`:
	// a task handed over meanwhile (its reference in `w.current`), or none. `claimed`: this
	// thread claimed a queued global task and goes to the lock for it, where it leaves the
	// hunters.
	task *watch_idle(worker &w, int64_t until, bool accept, bool &claimed);
	task *take_handed(worker &w);
	// Taking the system lock where running must be exact: tasks finished aside meanwhile leave
	// it first. A worker taking the lock takes its own out.
	std::unique_lock<std::mutex> lock_system();
	void relock_system(std::unique_lock<std::mutex> &lock);
	std::unique_lock<std::mutex> lock_worker(worker &w);
	void relock_worker(worker &w, std::unique_lock<std::mutex> &lock);
	bool reap(worker &w);
	void note_set_chains();
	void complete_deferred(const std::shared_ptr<task_set> &set);
	void rethrow_deferred_error(std::unique_lock<std::mutex> &lock);
	bool reap_all();
	void drop_retired(std::unique_lock<std::mutex> &lock, std::shared_ptr<task> &retired);
	bool claim_global();
	void wait_done(std::unique_lock<std::mutex> &lock);
	task *move_to_running(task_queue &queue, size_t at);
	void add_to_running(const std::shared_ptr<task> &item);
	void remove_from_running(task &item, std::shared_ptr<task> *owned);
	void note_global_size();
	size_t find_in_global(const std::shared_ptr<task_set> &set) const;
	void help(size_t at, std::shared_ptr<task> &retired);

	uint32_t live_workers = 0; // workers that still take tasks (mutex)
	uint32_t sleepers = 0;     // workers waiting on the work condition (mutex)
	bool waking = false;       // a sleeping worker was woken and has not run yet (mutex)
	uint32_t handoffs = 0;     // chained tasks taken from their record and not queued yet (mutex)
	// What watching threads read while they spin sits on cache lines of its own, apart from
	// the data written under the lock.
	// Size of the global queue, readable without the lock: idle workers and waiting threads
	// watch it for a short while before they sleep.
	alignas(64) std::atomic<uint32_t> global_size_hint{0};
	// Watching threads on their way to the lock to take a global task, at most one per queued
	// task and few at a time: the others keep off the lock, which the submitting thread needs.
	std::atomic<uint32_t> hunters{0};
	// Workers watching to which a global task may be handed, one bit each; a thread holding the
	// lock takes a worker off by clearing its bit, then hands it the task. And the idle workers
	// watching the queues instead of sleeping: on the same line, since both change together.
	alignas(64) std::atomic<uint64_t> accepting_mask{0};
	std::atomic<uint32_t> spinning{0};
	// The threads waiting on the done condition: these need a wake-up for every task finished
	// aside. And how many chain records wait for sets: while there are none, a worker that
	// brings a set's count to 0 leaves its completion to the next holder of the lock.
	alignas(64) std::atomic<uint32_t> done_waiters{0};
	std::atomic<uint32_t> set_chains{0};
	// An exception of a chained task run at once by a completion left to the lock's next holder:
	// rethrown by the next wait.
	std::exception_ptr deferred_error;
};

// The process-wide task system; created by start-up, never freed.
extern task_system *g_task_system;

} // namespace qn
