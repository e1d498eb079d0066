#include "foundation/timer_thread.h"

#include "foundation/thread.h"
#include "foundation/registration_sweep.h"
#include "foundation/time.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace qn {

timer_thread *g_timer_thread = nullptr;

namespace {
// The shortest sleep of a pass: the engine runs its timers at a 1 ms resolution.
constexpr int64_t kMinimumSleep = 1000000;
} // namespace

timer_thread::timer_thread(const std::string &name) : name(name) {}

timer_thread::~timer_thread() {
	stop();
}

void timer_thread::start(int64_t period) {
	if (thread.joinable())
		return;
	pass_period.store(period);
	running.store(1);
	thread = std::thread([this] { run(); });
}

void timer_thread::stop() {
	if (thread.joinable() && thread.get_id() == std::this_thread::get_id()) {
		// Called from a timer callback: the loop ends after this pass, but a thread cannot join
		// itself (and the timer mutex is held by this very call chain).
		running.store(0);
		throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
	}
	{
		std::lock_guard<std::mutex> lock(mutex);
		running.store(0);
	}
	wake.notify_all();
	if (thread.joinable()) {
		thread.join();
		thread = std::thread();
	}
}

void timer_thread::add_timer(const std::function<void()> &callback, int64_t delay) {
	std::lock_guard<std::mutex> lock(mutex);
	one_shots.push_back({callback, delay});
}

int32_t timer_thread::add_periodic_timer(const std::function<void()> &callback, int64_t period, int64_t first_countdown) {
	// A period of 0 or less would make the catch-up loop of a pass run for ever.
	if (period <= 0)
		return -1;
	std::lock_guard<std::mutex> lock(mutex);
	periodics.push_back({callback, period, first_countdown});
	return static_cast<int32_t>(periodics.size()) - 1;
}

size_t timer_thread::disarm_timers_if(const std::function<bool(const std::function<void()> &)> &predicate) {
	std::lock_guard<std::mutex> lock(mutex);
	size_t count = 0;
	auto disarm = [&](std::function<void()> &callback) {
		if (predicate(callback)) {
			callback = []() {};
			++count;
		}
	};
	for (auto &timer : one_shots)
		disarm(timer.callback);
	for (auto &timer : periodics)
		disarm(timer.callback);
	return count;
}

void timer_thread::remove_periodic_timer(int32_t index) {
	std::lock_guard<std::mutex> lock(mutex);
	if (index < 0 || static_cast<size_t>(index) >= periodics.size())
		return;
	periodics.erase(periodics.begin() + index);
}

size_t timer_thread::timer_count() const {
	std::lock_guard<std::mutex> lock(mutex);
	return one_shots.size();
}

size_t timer_thread::periodic_timer_count() const {
	std::lock_guard<std::mutex> lock(mutex);
	return periodics.size();
}

void timer_thread::pass(int64_t elapsed) {
	std::lock_guard<std::mutex> lock(mutex);
	pass_locked(elapsed);
}

void timer_thread::pass_locked(int64_t elapsed) {
	for (size_t i = 0; i < one_shots.size();) {
		OneShot &timer = one_shots[i];
		timer.remaining -= elapsed;
		if (timer.remaining > 0) {
			++i;
			continue;
		}
		timer.callback();
		one_shots.erase(one_shots.begin() + static_cast<ptrdiff_t>(i));
	}
	for (Periodic &timer : periodics) {
		timer.remaining -= elapsed;
		// A timer late by several periods is called once per missed period.
		while (timer.remaining <= 0) {
			timer.callback();
			timer.remaining += timer.period;
		}
	}
}

void timer_thread::run() {
	thread_id.store(std::this_thread::get_id());
	SetThreadName(name);
	int64_t last = time_now();
	int64_t elapsed = 0;
	std::unique_lock<std::mutex> lock(mutex);
	while (running.load() == 1) {
		pass_locked(elapsed);
		const int64_t now = time_now();
		elapsed = std::max<int64_t>(now - last, 0);
		last = now;
		const int64_t sleep = std::max(pass_period.load(), kMinimumSleep);
		// The wait releases the mutex; stop() wakes it early.
		wake.wait_for(lock, std::chrono::nanoseconds(sleep), [this] { return running.load() != 1; });
	}
	// Pending timers are dropped without being called.
	periodics.clear();
	one_shots.clear();
	lock.unlock();
	thread_id.store(std::thread::id());
}

namespace {

// Timers a module armed on the host's timer thread are disarmed in place.
size_t sweep_timers(const ModuleCode &module, RemovedCallables &) {
	timer_thread *timer = g_timer_thread;
	return timer ? timer->disarm_timers_if([&module](const std::function<void()> &callback) { return module.owns_callable(callback); }) : 0;
}
const SweeperRegistration timer_sweeper(&sweep_timers);

} // namespace

} // namespace qn
