#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace qn {

class task_set;
class task_system;

// A unit of work for the task system. Subclasses implement run(); the system fills in the
// affinity, priority and frames when the task is submitted.
//
// Affinity: -1 any worker, 0 .. n-1 that worker (0 is the render thread), any other value the
// last worker. Priority: signed 8-bit, larger runs first; the byte 255 is -1, the lowest.
class task {
public:
	task() = default;
	task(const task &) = delete;
	task &operator=(const task &) = delete;
	virtual ~task();

	virtual void run() = 0;

	// A label for the debugger: "task @<address>". The text lives in a buffer of the calling
	// thread and stays valid until that thread's next call.
	virtual const char *debug_name();

	std::shared_ptr<task_set> set;
	int8_t affinity = -1;
	int8_t priority = 0;
	uint32_t submit_frame = 0;
	uint32_t aging_frame = 0;

private:
	friend class task_system;
	// Bookkeeping of the task system, guarded by its mutex: how many of its lists hold this
	// task (queues, running, chain records).
	uint32_t listed_count = 0;
	// Where the task was last put in the running list: checked before that list is searched.
	uint32_t running_slot = 0;
	// How many chain records wait for this task (low bits, changed under the mutex), and
	// whether a worker has finished it without the mutex and it still waits to leave running
	// (kFinishedAside). A worker may finish a task that way only while nothing waits for it;
	// a chain is only added to a task not finished aside.
	static constexpr uint32_t kFinishedAside = 1u << 31;
	static constexpr uint32_t kCompletedSetAside = 1u << 30; // and brought its set's count to 0
	static constexpr uint32_t kAwaitedMask = kCompletedSetAside - 1;
	std::atomic<uint32_t> finish_state{0};
	// Link in the list of tasks finished aside, which the next holder of the mutex takes
	// out of running.
	task *next_finished = nullptr;
};

// Counts the tasks (and holds) of a group that are not finished yet.
class task_set {
public:
	task_set() = default;
	task_set(const task_set &) = delete;
	task_set &operator=(const task_set &) = delete;

	std::atomic<int32_t> pending{0};

private:
	friend class task_system;
	// In the system's pending sets: changed under the system mutex; a waiting thread may read it
	// without the lock.
	std::atomic<bool> listed{false};
	bool completing = false; // its completion is under way (system mutex)
};

} // namespace qn
