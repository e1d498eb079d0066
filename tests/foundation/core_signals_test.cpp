/*
 * Checks what closing a frame does to shared engine state: the measured frame duration, the
 * frame_end signal, the profiler's frame and the task system's frame counter. A fixture points
 * four process-wide pointers at its own objects, so a test drives qn::EndFrame and then reads
 * those objects directly or through the getters. The last test starts two workers and keeps one of
 * them blocked, so that tasks queued behind it stay visible while frames pass.
 */
#include "foundation/core_signals.h"
#include "foundation/profiler.h"
#include "foundation/task_system.h"
#include "task_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Installs the records the end of frame touches, for one test.
class CoreSignalsFixture : public testing::Test {
protected:
	// The old pointers are saved before they are replaced, so TearDown can put back whatever the
	// process had, null included.
	void SetUp() override {
		previous_signals = qn::g_core_signals;
		previous_imgui = qn::g_imgui_signals;
		previous_profiler = qn::g_profiler;
		previous_system = qn::g_task_system;
		qn::g_core_signals = &signals;
		qn::g_imgui_signals = &imgui;
		qn::g_profiler = &profiler;
		qn::g_task_system = &system;
	}
	void TearDown() override {
		// The system is shut down while the globals still point at this fixture; its members are
		// destroyed only after TearDown has returned.
		system.shutdown();
		qn::g_core_signals = previous_signals;
		qn::g_imgui_signals = previous_imgui;
		qn::g_profiler = previous_profiler;
		qn::g_task_system = previous_system;
	}

	qn::CoreSignals signals;
	qn::ImGuiSignals imgui;
	qn::Profiler profiler;
	qn::task_system system;
	qn::CoreSignals *previous_signals = nullptr;
	qn::ImGuiSignals *previous_imgui = nullptr;
	qn::Profiler *previous_profiler = nullptr;
	qn::task_system *previous_system = nullptr;
};

using CoreSignals = CoreSignalsFixture;
using CoreSignalsThreads = CoreSignalsFixture;

// Nanoseconds on the steady clock, the same clock and unit as the stored frame end, so the two can
// be compared directly.
int64_t steady_now() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

TEST_F(CoreSignals, FrameDurationIsZeroUntilTheFirstFrameEndAndAfterAReset) {
	EXPECT_EQ(qn::GetLastFrameDuration(), 0);
	EXPECT_EQ(qn::GetLastFrameDurationSeconds(), 0.0f);
	EXPECT_EQ(qn::GetLastFrameEnd(), 0);

	// This reading and the one taken after the reset bracket the stored frame end, which shows
	// that a reset stores the current time and not zero.
	const int64_t before = steady_now();
	qn::ResetLastFrameDuration();
	EXPECT_GE(qn::GetLastFrameEnd(), before); // an absolute steady-clock time
	EXPECT_LE(qn::GetLastFrameEnd(), steady_now());
	// The reset left a real starting point, so a single frame end is already enough for a positive
	// duration.
	qn::EndFrame();
	EXPECT_GT(qn::GetLastFrameDuration(), 0);
	qn::ResetLastFrameDuration();
	EXPECT_EQ(qn::GetLastFrameDuration(), 0);
	EXPECT_EQ(qn::GetLastFrameDurationSeconds(), 0.0f);
}

TEST_F(CoreSignals, TwoFrameEndsMeasureTheTimeBetweenThem) {
	signals.last_frame_end = steady_now(); // as start-up does
	qn::EndFrame();
	const int64_t first_end = qn::GetLastFrameEnd();
	std::this_thread::sleep_for(std::chrono::milliseconds(16));
	qn::EndFrame();
	const int64_t duration = qn::GetLastFrameDuration();
	EXPECT_EQ(duration, qn::GetLastFrameEnd() - first_end);
	// sleep_for blocks for at least the time asked for, so 16 ms gives a firm lower bound of
	// 16,000,000 ns.
	EXPECT_GE(duration, 16000000);
	EXPECT_LT(duration, 2000000000); // generous: only a gross error fails
	EXPECT_FLOAT_EQ(qn::GetLastFrameDurationSeconds(), static_cast<float>(static_cast<double>(duration) / 1e9));
	EXPECT_GE(qn::GetLastFrameDurationSeconds(), 0.016f);
}

TEST_F(CoreSignals, EndFrameEmitsFirstThenClosesTheProfilerFrameAndCountsTheFrame) {
	std::vector<std::string> seen;
	// The listener notes both counters at the moment of the signal. Zeros prove that it is emitted
	// before the profiler frame closes and before the task counter moves.
	signals.frame_end.Connect([&] {
		seen.push_back("frame_end profiler=" + std::to_string(profiler.GetFrameCounter()) +
			" tasks=" + std::to_string(system.frame_counter.load()));
	});
	{
		qn::ProfileSection section("Scene.Update");
	}
	qn::EndFrame();
	EXPECT_EQ(seen, (std::vector<std::string>{"frame_end profiler=0 tasks=0"}));
	EXPECT_EQ(profiler.GetFrameCounter(), 1);
	// Without workers the frame counter still advances; ageing finds nothing to do.
	EXPECT_EQ(system.frame_counter.load(), 1u);
	profiler.Lock();
	ASSERT_EQ(profiler.GetLastFrame().sections.size(), 1u);
	EXPECT_EQ(profiler.GetLastFrame().sections[0].name, "Scene.Update");
	profiler.Unlock();
	qn::EndFrame();
	EXPECT_EQ(seen.size(), 2u);
	EXPECT_EQ(system.frame_counter.load(), 2u);
}

TEST_F(CoreSignals, EndFrameWithoutTheCoreRecordsDoesNothingHarmful) {
	// The fixture's task system loses its global pointer but still exists, so the last check can
	// show that EndFrame left its counter alone.
	qn::g_core_signals = nullptr;
	qn::g_profiler = nullptr;
	qn::g_task_system = nullptr;
	qn::EndFrame();
	EXPECT_EQ(qn::GetLastFrameDuration(), 0);
	EXPECT_EQ(qn::GetLastFrameEnd(), 0);
	qn::ResetLastFrameDuration();
	EXPECT_EQ(system.frame_counter.load(), 0u);
}

TEST_F(CoreSignals, UiSignalsAndCoreReadyReachTheirListeners) {
	std::vector<std::string> seen;
	// These pointers are only compared, never dereferenced, so the addresses of two unrelated live
	// objects will do and no real UI context is needed.
	auto *context = reinterpret_cast<ImGuiContext *>(&seen);
	auto *atlas = reinterpret_cast<ImFontAtlas *>(&signals);
	imgui.context_changed.Connect([&](ImGuiContext *c) { seen.push_back(c == context ? "context" : "?"); });
	imgui.font_atlas_changed.Connect([&](ImFontAtlas *a) { seen.push_back(a == atlas ? "atlas" : "?"); });
	const qn::ConnectionId ready = qn::CoreReady.Connect([&] { seen.push_back("ready"); });
	imgui.context_changed.Emit(context);
	imgui.font_atlas_changed.Emit(atlas);
	qn::CoreReady.Emit();
	// CoreReady is not one of the objects the fixture swaps, so the listener must be removed by
	// hand; it would otherwise outlive the vector it refers to. The Emit that follows shows it is
	// gone.
	qn::CoreReady.Disconnect(ready);
	qn::CoreReady.Emit();
	EXPECT_EQ(seen, (std::vector<std::string>{"context", "atlas", "ready"}));
	EXPECT_EQ(signals.spare_signal_a.ConnectionCount(), 0u);
	EXPECT_EQ(signals.spare_signal_b.ConnectionCount(), 0u);
}

TEST_F(CoreSignalsThreads, EndFrameAgesTheFirstStaleRenderThreadTask) {
	tasktest::Watchdog watchdog;
	ASSERT_TRUE(system.startup(2));
	tasktest::Gate gate;
	std::atomic<bool> busy{false};
	// This task occupies worker 0 until the gate opens, so later tasks bound to that worker stay
	// in its queue.
	system.run_task(tasktest::make_task([&] {
		busy = true;
		EXPECT_TRUE(gate.wait());
	}),
		nullptr, 0, 0);
	// Once the blocker is running it is no longer listed among the waiting tasks, so the snapshots
	// below hold just the two that follow.
	ASSERT_TRUE(tasktest::eventually([&] { return busy.load(); }));
	const uint32_t f = system.frame_counter.load();
	auto first = tasktest::make_task([] {});
	auto second = tasktest::make_task([] {});
	system.run_task(first, nullptr, 0, 0);
	system.run_task(second, nullptr, 0, 0);
	auto priorities = [&] {
		std::vector<int> p;
		for (const auto &info : system.get_worker_tasks(0))
			p.push_back(info.priority);
		return p;
	};
	qn::EndFrame(); // f + 1
	qn::EndFrame(); // f + 2
	EXPECT_EQ(priorities(), (std::vector<int>{0, 0}));
	qn::EndFrame(); // f + 3: the first stale task gains a level, only that one
	EXPECT_EQ(priorities(), (std::vector<int>{1, 0}));
	EXPECT_EQ(system.get_worker_tasks(0)[0].aging_frame, f + 3);
	EXPECT_EQ(system.get_worker_tasks(0)[0].name, std::string(first->debug_name()));
	// The raise at f + 3 does not restart the wait: one frame later the same task goes from 1 to 2
	// while the second stays at 0.
	qn::EndFrame(); // f + 4: still first among the stale ones
	EXPECT_EQ(priorities(), (std::vector<int>{2, 0}));
	// The blocker uses the local gate and flag, so it has to finish before this function returns.
	gate.open();
	system.wait_all();
}

} // namespace
