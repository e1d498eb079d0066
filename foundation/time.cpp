/*
 * Measures time from one start reading of the steady clock and smooths frame durations with it.
 * Update appends each delta to a window kept in arrival order, then sorts only a copy, since a
 * later push drops the oldest entry from the front.
 */
#include "foundation/time.h"

#include <algorithm>
#include <chrono>

namespace qn {

namespace {

int64_t steady_ns() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

// Read once; a function-local static so that a static initializer elsewhere that asks for the
// time before this file's initializers ran still gets a proper start.
int64_t engine_start() {
	static const int64_t start = steady_ns();
	return start;
}

// Forces the start to be read during load instead of at the first request.
[[maybe_unused]] const int64_t read_at_load = engine_start();

} // namespace

int64_t time_now() { return steady_ns() - engine_start(); }

int64_t time_origin() { return engine_start(); }

FrameClock::FrameClock() : last(time_now()), history(kHistorySize, 0) {
	for (int32_t i = 0; i < kHistorySize; ++i)
		push(kInitialSample);
}

void FrameClock::push(int64_t delta) {
	if (count == kHistorySize)
		std::rotate(history.begin(), history.begin() + 1, history.end());
	else
		++count;
	history[static_cast<size_t>(count - 1)] = delta;
}

void FrameClock::Update(int64_t now) {
	int64_t delta = 0;
	if (last != 0) {
		delta = now - last;
		total += delta;
	}
	last = now;
	// A time earlier than the previous one enters the window as 0, never as a negative sample.
	if (delta < 0)
		delta = 0;
	push(delta);
	if (count == kHistorySize) {
		std::vector<int64_t> sorted(history);
		std::sort(sorted.begin(), sorted.end());
		// Seven deltas of 16 ms and one of 100 ms give 16 ms.
		filtered = (sorted[2] + sorted[3] + sorted[4] + sorted[5]) / 4;
	} else if (count > 0) {
		filtered = history[static_cast<size_t>(count - 1)];
	} else {
		filtered = 0;
	}
}

// Old entries stay until overwritten; filtered holds until the next Update.
void FrameClock::ClearHistory() {
	last = time_now();
	count = 0;
}

void FrameClock::Restart() {
	last = time_now();
	filtered = 0;
}

} // namespace qn
