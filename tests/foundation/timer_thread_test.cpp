/*
 * Drives qn::timer_thread in two ways. The TimerThread tests never start the thread: they call
 * pass with a chosen elapsed time, so countdowns advance without real waiting and the callbacks
 * have run by the time pass returns. The TimerThreadThreads tests call start, after which
 * callbacks run on the timer's own thread and share state with the test through a mutex or an
 * atomic. Those tests call stop before they check what is left of the timers.
 */
#include "foundation/thread.h"
#include "foundation/time.h"
#include "foundation/timer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr int64_t ms = 1000000;

TEST(TimerThread, OneShotFiresOnceWhenTheAccumulatedTimeReachesItsDelay) {
	qn::timer_thread timers("Test timer");
	int fired = 0;
	timers.add_timer([&] { ++fired; }, 3 * ms);
	// Elapsed times add up across passes: 0 + 1 ms + 1 ms + 999999 ns is one nanosecond short of 3
	// ms, and the pass of 1 ns completes it. The 50 ms pass shows that the timer does not fire
	// again.
	const struct {
		int64_t elapsed;
		int fired_after;
	} passes[] = {{0, 0}, {1 * ms, 0}, {1 * ms, 0}, {999999, 0}, {1, 1}, {50 * ms, 1}};
	for (const auto &p : passes) {
		timers.pass(p.elapsed);
		EXPECT_EQ(fired, p.fired_after) << "after a pass of " << p.elapsed;
	}
	EXPECT_EQ(timers.timer_count(), 0u);
}

TEST(TimerThread, OneShotsWithoutDelayFireAtTheNextPassAndOthersStay) {
	qn::timer_thread timers("Test timer");
	std::vector<std::string> order;
	timers.add_timer([&] { order.push_back("zero"); }, 0);
	timers.add_timer([&] { order.push_back("later"); }, 10 * ms);
	timers.add_timer([&] { order.push_back("negative"); }, -5);
	timers.add_timer([&] { order.push_back("now"); }, 1 * ms);
	timers.pass(1 * ms);
	EXPECT_EQ(order, (std::vector<std::string>{"zero", "negative", "now"}));
	EXPECT_EQ(timers.timer_count(), 1u);
	// The first pass took 1 ms off the 10 ms delay, so 9 ms makes it due exactly.
	timers.pass(9 * ms);
	EXPECT_EQ(order.back(), "later");
	EXPECT_EQ(timers.timer_count(), 0u);
}

TEST(TimerThread, PeriodicTimerCatchesUpOncePerMissedPeriod) {
	qn::timer_thread timers("Test timer");
	int fired = 0;
	// The arguments after the callback are the period and the countdown to the first call. The
	// result is the timer's index.
	EXPECT_EQ(timers.add_periodic_timer([&] { ++fired; }, 5 * ms, 0), 0);
	// A due timer is called and its period added until the countdown is positive again. In the
	// last pass 5 - 50 = -45, and ten calls bring it back to 5, so the count goes from 5 to 15.
	const struct {
		int64_t elapsed;
		int fired_after;
	} passes[] = {
		{0, 1},          // first countdown 0: the first pass
		{4 * ms, 1},     // 1 ms left
		{1 * ms, 2},     // due exactly
		{12 * ms, 4},    // a 12 ms pass: twice back to back (remaining -7, then -2, then 3)
		{3 * ms, 5},     // 3 - 3 = 0: due
		{50 * ms, 15},   // ten periods missed
	};
	for (const auto &p : passes) {
		timers.pass(p.elapsed);
		EXPECT_EQ(fired, p.fired_after) << "after a pass of " << p.elapsed;
	}
	EXPECT_EQ(timers.periodic_timer_count(), 1u);
}

TEST(TimerThread, OneShotsRunBeforePeriodicTimersInTheOrderAdded) {
	qn::timer_thread timers("Test timer");
	std::string order;
	timers.add_periodic_timer([&] { order += "P"; }, 1 * ms, 0);
	timers.add_timer([&] { order += "a"; }, 0);
	timers.add_periodic_timer([&] { order += "Q"; }, 1 * ms, 0);
	timers.add_timer([&] { order += "b"; }, 0);
	// All four countdowns start at 0, so even a pass without elapsed time makes them due together
	// and only the order is tested.
	timers.pass(0);
	EXPECT_EQ(order, "abPQ");
}

TEST(TimerThread, RemovingAPeriodicTimerShiftsTheLaterIndices) {
	qn::timer_thread timers("Test timer");
	std::string fired;
	EXPECT_EQ(timers.add_periodic_timer([&] { fired += "a"; }, 10 * ms, 0), 0);
	EXPECT_EQ(timers.add_periodic_timer([&] { fired += "b"; }, 10 * ms, 0), 1);
	EXPECT_EQ(timers.add_periodic_timer([&] { fired += "c"; }, 10 * ms, 0), 2);
	// An index that names no timer is ignored, whether negative, one past the end or far beyond
	// it.
	for (int32_t index : {-1, 3, 1000})
		timers.remove_periodic_timer(index);
	EXPECT_EQ(timers.periodic_timer_count(), 3u);
	timers.remove_periodic_timer(0); // b and c are now 0 and 1
	timers.remove_periodic_timer(1); // removes c
	timers.pass(0);
	EXPECT_EQ(fired, "b");
	EXPECT_EQ(timers.add_periodic_timer([] {}, 10 * ms, 0), 1);
}

TEST(TimerThread, DisarmedTimersKeepTheirPlacesAndCallNothing) {
	qn::timer_thread timer("Timer");
	std::vector<std::string> calls;
	// A named type, so that the predicate given to disarm_timers_if can recognise these callbacks
	// by the target type of their std::function.
	struct Marked {
		std::vector<std::string> *calls;
		std::string name;
		void operator()() const { calls->push_back(name); }
	};
	// The name is captured by copy because the parameter is gone once plain returns; calls
	// outlives the callbacks' use and is captured by reference.
	auto plain = [&calls](std::string name) { return [&calls, name] { calls.push_back(name); }; };
	timer.add_timer(Marked{&calls, "marked once"}, 0);
	timer.add_timer(plain("once"), 0);
	const int32_t first = timer.add_periodic_timer(Marked{&calls, "marked periodic"}, ms, ms);
	const int32_t second = timer.add_periodic_timer(plain("periodic"), ms, ms);
	const size_t disarmed = timer.disarm_timers_if(
		[](const std::function<void()> &callback) { return callback.target_type() == typeid(Marked); });
	EXPECT_EQ(disarmed, 2u);
	EXPECT_EQ(timer.timer_count(), 2u);
	EXPECT_EQ(timer.periodic_timer_count(), 2u);
	timer.pass(ms);
	EXPECT_EQ(calls, (std::vector<std::string>{"once", "periodic"}));
	// The index handed out for the later timer still names it.
	timer.remove_periodic_timer(second);
	// Only the disarmed periodic timer is left: it is due again in this pass and still counted,
	// but calls nothing.
	calls.clear();
	timer.pass(ms);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(timer.periodic_timer_count(), 1u);
	EXPECT_EQ(first, 0);
}

TEST(TimerThread, NonPositivePeriodsAreRefused) {
	qn::timer_thread timers("Test timer");
	// Adding such a period could never bring an overdue countdown above 0. The caller gets -1 in
	// place of an index.
	for (int64_t period : {int64_t(0), int64_t(-1), int64_t(-5 * ms)})
		EXPECT_EQ(timers.add_periodic_timer([] {}, period, 0), -1) << period;
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
}

// Waits (bounded) until `done` holds.
template <typename Pred>
bool wait_until(std::mutex &m, std::condition_variable &cv, Pred done) {
	// The predicate is tested under the lock before the first wait, so a notification sent earlier
	// is not missed. The result is false if it still does not hold after 20 seconds.
	std::unique_lock<std::mutex> lock(m);
	return cv.wait_for(lock, std::chrono::seconds(20), done);
}

TEST(TimerThreadThreads, PeriodicTimerFiresAboutEveryPeriodOnTheNamedThread) {
	qn::timer_thread timers("Timer");
	std::mutex m;
	std::condition_variable cv;
	std::vector<int64_t> times;
	uint32_t thread_id = 0;
	timers.add_periodic_timer([&] {
		std::lock_guard<std::mutex> lock(m);
		times.push_back(qn::time_now());
		thread_id = qn::GetCurrentThreadId();
		cv.notify_all();
	}, 5 * ms, 0);
	// Read before start, so it cannot be later than the moment the thread begins to count. The
	// first call has no countdown, which leaves nine periods, 45 ms, up to the tenth.
	const int64_t started = qn::time_now();
	timers.start(5);
	ASSERT_TRUE(wait_until(m, cv, [&] { return times.size() >= 10; }));
	{
		// The timer is still running: the lock keeps times and thread_id steady, and the live
		// thread keeps its entry under /proc.
		std::lock_guard<std::mutex> lock(m);
		std::ifstream comm("/proc/self/task/" + std::to_string(thread_id) + "/comm");
		std::string name;
		std::getline(comm, name);
		EXPECT_EQ(name, "Timer");
		EXPECT_EQ(qn::GetThreadName(thread_id), "Timer");
		EXPECT_NE(thread_id, qn::GetCurrentThreadId());
		// Fires are driven by measured time: the tenth cannot come before nine periods have
		// passed since the thread started counting.
		EXPECT_GE(times[9] - started, 9 * 5 * ms);
	}
	// Stopped while the captured locals exist: m, cv and times are declared after timers and so
	// are destroyed before it.
	timers.stop();
	EXPECT_FALSE(timers.is_running());
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
}

TEST(TimerThreadThreads, StopRightAfterStartDropsPendingTimersUncalled) {
	qn::timer_thread timers("Timer");
	auto token = std::make_shared<int>(0);
	std::weak_ptr<int> watch = token;
	std::atomic<int> calls{0};
	timers.add_timer([&calls, token] { ++calls; }, 3600000 * ms);
	timers.add_periodic_timer([&calls, token] { ++calls; }, 3600000 * ms, 3600000 * ms);
	// From here on only the two callbacks own the integer, so watch expires once both have been
	// destroyed. The one-hour delays keep them from coming due.
	token.reset();
	timers.start(5);
	timers.stop();
	EXPECT_EQ(calls.load(), 0);
	EXPECT_EQ(timers.timer_count(), 0u);
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
	EXPECT_TRUE(watch.expired());
}

TEST(TimerThreadThreads, SecondStartKeepsTheFirstPeriodAndTheThreadRestarts) {
	qn::timer_thread timers("Timer");
	EXPECT_EQ(timers.get_pass_period(), 1 * ms);
	timers.start(5);
	// While the thread runs, a second start changes nothing, so the pass period stays at 5 ns. The
	// second stop below is accepted as well.
	timers.start(50 * ms);
	EXPECT_EQ(timers.get_pass_period(), 5);
	timers.stop();
	timers.stop();

	// Started again, timers added from another thread fire.
	timers.start(2 * ms);
	EXPECT_EQ(timers.get_pass_period(), 2 * ms);
	std::mutex m;
	std::condition_variable cv;
	int fired = 0;
	timers.add_timer([&] {
		std::lock_guard<std::mutex> lock(m);
		++fired;
		cv.notify_all();
	}, 1 * ms);
	ASSERT_TRUE(wait_until(m, cv, [&] { return fired == 1; }));
	timers.stop();
	// Read without the lock, which relies on stop having ended the calls from the timer thread.
	EXPECT_EQ(fired, 1);
}

TEST(TimerThreadThreads, AddAndRemoveFromOtherThreadsWhileRunning) {
	qn::timer_thread timers("Timer");
	timers.start(5);
	std::atomic<int> calls{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&] {
			for (int i = 0; i < 200; ++i) {
				timers.add_timer([&] { ++calls; }, 0);
				const int32_t index = timers.add_periodic_timer([&] { ++calls; }, 1 * ms, 0);
				// The index may be out of date by now: a removal in another thread shifts later
				// timers down, so this can remove another thread's timer or none. That is why no
				// exact number of calls is expected.
				timers.remove_periodic_timer(index);
			}
		});
	for (auto &t : threads)
		t.join();
	timers.stop();
	EXPECT_EQ(timers.timer_count(), 0u);
}

} // namespace
