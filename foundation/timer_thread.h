#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn {

// Clock-driven callback runner: one thread that, pass after pass, counts down one-shot and
// periodic timers and calls those that are due. Callbacks run on the timer thread with the
// timer mutex held: they must not add or remove timers of the same timer thread.
class timer_thread {
public:
	explicit timer_thread(const std::string &name);
	~timer_thread();

	timer_thread(const timer_thread &) = delete;
	timer_thread &operator=(const timer_thread &) = delete;

	// Starts the thread with the given sleep between passes (ns). Every pass sleeps at least
	// 1 ms, the engine's timer resolution, so short periods never make the thread spin. Does
	// nothing when already started.
	void start(int64_t pass_period);
	// Ends the loop (at most one pass later) and joins the thread; pending timers are dropped
	// without being called.
	void stop();

	// One-shot timer called once `delay` ns from now (at the first pass that reaches it).
	void add_timer(const std::function<void()> &callback, int64_t delay);
	// Periodic timer; returns its index, or -1 (nothing added) when the period is not positive.
	int32_t add_periodic_timer(const std::function<void()> &callback, int64_t period, int64_t first_countdown);
	// Removes the periodic timer at that index; later timers move down one place. An index
	// outside the list changes nothing.
	void remove_periodic_timer(int32_t index);

	// Replaces every timer callback for which `predicate` is true by one that does nothing and
	// returns how many it replaced. The timers keep their places, so the indices handed out
	// stay valid; no callback runs meanwhile. Not from a timer callback.
	size_t disarm_timers_if(const std::function<bool(const std::function<void()> &)> &predicate);

	// One pass over both lists with `elapsed` ns since the previous pass: the body of every
	// loop iteration. Takes the timer mutex.
	void pass(int64_t elapsed);

	bool is_running() const { return running.load() == 1; }
	int64_t get_pass_period() const { return pass_period.load(); }
	// True on the timer thread itself (inside a callback).
	bool is_current_thread() const { return thread_id.load() == std::this_thread::get_id(); }
	size_t timer_count() const;
	size_t periodic_timer_count() const;

private:
	struct OneShot {
		std::function<void()> callback;
		int64_t remaining;
	};
	struct Periodic {
		std::function<void()> callback;
		int64_t period;
		int64_t remaining;
	};

	void run();
	void pass_locked(int64_t elapsed);

	std::string name;
	std::thread thread;
	std::atomic<int32_t> running{0};
	mutable std::mutex mutex;
	std::condition_variable wake;
	std::atomic<int64_t> pass_period{1000000};
	std::vector<OneShot> one_shots;
	std::vector<Periodic> periodics;
	std::atomic<std::thread::id> thread_id{};
};

// The engine's timer thread ("Timer"), created by start-up.
extern timer_thread *g_timer_thread;

} // namespace qn
