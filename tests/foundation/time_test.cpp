/*
 * Checks the time conversions, the clock, the version texts and the frame-time filter of
 * qn::FrameClock. Times are in nanoseconds. Most filter tests pin clock.last and pass Update an
 * absolute time, so a delta is the difference of two chosen numbers and not of real clock
 * readings. The results are read from the clock's public fields.
 */
#include "foundation/time.h"
#include "foundation/version.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int64_t ms = 1000000;

TEST(Time, Conversions) {
	// The expected values round towards zero, not down: -1500000 ns is -1 ms, and -1 ns is 0 in
	// each unit.
	const struct {
		int64_t time, ms, sec, us;
	} cases[] = {
		{0, 0, 0, 0},
		{999999999, 999, 0, 999999},
		{1000000000, 1000, 1, 1000000},
		{-1, 0, 0, 0},
		{-1500000, -1, 0, -1500},
		{-2500000000, -2500, -2, -2500000},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(qn::time_to_ms(c.time), c.ms) << c.time;
		EXPECT_EQ(qn::time_to_sec(c.time), c.sec) << c.time;
		EXPECT_EQ(qn::time_to_us(c.time), c.us) << c.time;
	}
}

TEST(Time, NowNeverGoesBackwards) {
	int64_t previous = qn::time_now();
	EXPECT_GE(previous, 0);
	for (int i = 0; i < 100000; ++i) {
		const int64_t now = qn::time_now();
		// ASSERT ends the test at the first backward step; EXPECT could report up to 100000 of
		// them.
		ASSERT_GE(now, previous);
		previous = now;
	}
}

TEST(FrameClock, StartsWithAFullHistoryOf16ms) {
	const int64_t before = qn::time_now();
	qn::FrameClock clock;
	EXPECT_GE(clock.last, before);
	EXPECT_EQ(clock.count, 8);
	EXPECT_EQ(clock.history, std::vector<int64_t>(8, 16 * ms));
	EXPECT_EQ(clock.filtered, 0);
	EXPECT_EQ(clock.total, 0);
}

TEST(FrameClock, FilterIgnoresTheTwoShortestAndLongestFrames) {
	qn::FrameClock clock;
	// Update measures from last, so without this the first delta would depend on when the clock
	// was constructed.
	clock.last = 1000 * ms;
	int64_t now = clock.last;
	const struct {
		int64_t delta, filtered;
	} frames[] = {
		{33 * ms, 16 * ms},       // one slow frame among 16 ms ones changes nothing
		{33 * ms, 16 * ms},
		{33 * ms, 20250000},      // middle four: 16, 16, 16, 33
		{33 * ms, 24500000},      // middle four: 16, 16, 33, 33
		{100 * ms, 28750000},     // 16 16 | 16 33 33 33 | 33 100
	};
	int64_t total = 0;
	for (const auto &f : frames) {
		now += f.delta;
		total += f.delta;
		clock.Update(now);
		EXPECT_EQ(clock.filtered, f.filtered) << f.delta;
	}
	EXPECT_EQ(clock.total, total);
	EXPECT_EQ(clock.count, 8);
	EXPECT_EQ(clock.history.back(), 100 * ms);
}

TEST(FrameClock, ASingleHitchLeavesTheFilterAlone) {
	qn::FrameClock clock;
	clock.last = 50 * ms;
	int64_t now = clock.last;
	// Eight updates replace the whole prefilled history, so the 100 ms hitch is then one value
	// among seven of 16 ms.
	for (int i = 0; i < 8; ++i)
		clock.Update(now += 16 * ms);
	clock.Update(now += 100 * ms);
	EXPECT_EQ(clock.filtered, 16 * ms);
}

TEST(FrameClock, ClearHistoryUsesTheNewestDeltaUntilEightUpdates) {
	qn::FrameClock clock;
	const int64_t cleared_at = qn::time_now();
	clock.ClearHistory();
	EXPECT_EQ(clock.count, 0);
	EXPECT_GE(clock.last, cleared_at);
	int64_t now = clock.last;
	const int64_t deltas[] = {10 * ms, 30 * ms, 20 * ms, 5 * ms, 40 * ms, 1 * ms, 7 * ms};
	for (const int64_t d : deltas) {
		clock.Update(now += d);
		EXPECT_EQ(clock.filtered, d);
	}
	clock.Update(now += 2 * ms); // eighth: sorted 1 2 5 7 10 20 30 40 -> (5 + 7 + 10 + 20) / 4
	// Multiplied before dividing: 42 * ms / 4 is 10500000, while 42 / 4 alone would lose the half
	// millisecond.
	EXPECT_EQ(clock.filtered, (5 + 7 + 10 + 20) * ms / 4);
}

TEST(FrameClock, NegativeAndFirstDeltas) {
	qn::FrameClock clock;
	clock.last = 100 * ms;
	clock.ClearHistory();
	// ClearHistory sets last to the current time, so it has to be pinned again.
	clock.last = 100 * ms;
	clock.Update(90 * ms); // time went backwards: counted in total, clamped in the history
	EXPECT_EQ(clock.total, -10 * ms);
	EXPECT_EQ(clock.filtered, 0);
	EXPECT_EQ(clock.history[0], 0);

	qn::FrameClock fresh;
	fresh.last = 0; // no previous update: delta 0, total unchanged
	fresh.ClearHistory();
	fresh.last = 0;
	fresh.Update(500 * ms);
	EXPECT_EQ(fresh.total, 0);
	EXPECT_EQ(fresh.filtered, 0);
	EXPECT_EQ(fresh.last, 500 * ms);
}

TEST(FrameClock, RestartKeepsTheHistory) {
	qn::FrameClock clock;
	clock.last = 10 * ms;
	clock.Update(30 * ms);
	const auto history = clock.history;
	clock.Restart();
	EXPECT_EQ(clock.filtered, 0);
	EXPECT_EQ(clock.history, history);
	EXPECT_EQ(clock.count, 8);
	// This delta comes from the real clock, yet the result is fixed: the history holds one 20 ms
	// frame, this delta and six of 16 ms, so the middle four are 16 ms.
	clock.Update();
	EXPECT_EQ(clock.filtered, 16 * ms);
}

TEST(Version, TextsOfTheBuild) {
	EXPECT_STREQ(qn::engine_version(), "1.1.0");
	const char *sha = qn::engine_build_sha();
	ASSERT_EQ(std::strlen(sha), 40u);
	for (const char *p = sha; *p; ++p)
		EXPECT_TRUE((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) << sha;
}

} // namespace
