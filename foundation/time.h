#pragma once

#include <cstdint>
#include <vector>

namespace qn {

// Signed 64-bit nanoseconds since this copy of the core was loaded.
int64_t time_now();

// The steady clock's reading, in nanoseconds, at which this copy's time_now was 0. Each plug-in
// carries its own copy of the core, counting from its own load: a time of another copy becomes
// one of this copy by the difference of the two origins.
int64_t time_origin();

// Conversions with signed division that truncates toward zero.
inline int64_t time_to_ms(int64_t time) { return time / 1000000; }
inline int64_t time_to_sec(int64_t time) { return time / 1000000000; }
inline int64_t time_to_us(int64_t time) { return time / 1000; }

// Smoothed frame duration: the mean of the four middle values of the last eight frame deltas,
// so single spikes never move it.
class FrameClock {
public:
	static constexpr int32_t kHistorySize = 8;
	static constexpr int64_t kInitialSample = 16000000;

	FrameClock();

	// Takes the time since the previous update as this frame's delta.
	void Update() { Update(time_now()); }
	// The same with the current time given (for owners that already read the clock).
	void Update(int64_t now);
	// The next delta is measured from now; the history refills from the next update.
	void ClearHistory();
	void Restart();

	int64_t last = 0;
	int64_t total = 0;
	int64_t filtered = 0;
	int32_t count = 0;
	std::vector<int64_t> history;

private:
	void push(int64_t delta);
};

} // namespace qn
