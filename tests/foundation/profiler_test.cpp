/*
 * Checks how timed sections become a captured frame. Beginning a section appends an event, ending
 * it stamps that event, and EndFrame moves the events into the last frame with per-name totals,
 * after which collecting starts afresh. Some tests call the profiler directly, while
 * ProfileSection works through the global g_profiler, which must be set first. Captured frames are
 * read through read_frame, under the profiler's lock.
 */
#include "foundation/profiler.h"
#include "foundation/thread.h"
#include "foundation/time.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Makes the profiler the process-wide one for the test's lifetime.
class ProfilerTest : public ::testing::Test {
protected:
	qn::Profiler profiler;
	// Must stay below profiler: members are destroyed in reverse order, so the swap ends while the
	// object it points to still exists.
	const qn_test::ScopedGlobal<qn::Profiler *> profiler_swap{qn::g_profiler, &profiler};
};

// Runs `f` with the profiler locked, as the profiler window does.
template <typename F>
void read_frame(qn::Profiler &profiler, F f) {
	// The lock covers the whole of f because f reads the frame by reference. A failing ASSERT
	// inside f returns from f alone, so Unlock still runs and the test goes on.
	profiler.Lock();
	f(profiler.GetLastFrame());
	profiler.Unlock();
}

TEST(Profiler, NamesFallInTheirFnvBuckets) {
	const struct {
		const char *name;
		uint32_t bucket;
	} cases[] = {{"Scene.Commit", 158}, {"RenderSystem.DrawRenderables", 73}, {"", 197}};
	for (const auto &c : cases)
		EXPECT_EQ(qn::Profiler::HashName(c.name), c.bucket) << c.name;
	// The low byte alone: h = ((h ^ byte) * 147) mod 256 from 197.
	for (const char *name : {"Scene.Update", "a", "Scene.WaitCommit.WaitCommitSystems", "\xC3\xA9"}) {
		// Masking at each step loses nothing, since the low eight bits of a product depend only on
		// the low eight bits of its factors. For "a", 197 ^ 97 = 164, 164 * 147 = 24108, and the
		// bucket is 44.
		uint32_t h = 197;
		for (const char *p = name; *p; ++p)
			h = ((h ^ static_cast<unsigned char>(*p)) * 147) & 0xFF;
		EXPECT_EQ(qn::Profiler::HashName(name), h) << name;
	}
}

TEST(Profiler, SectionLandsInTheBucketOfItsName) {
	qn::Profiler profiler;
	// The bucket and the name are passed separately and the bucket is not recomputed, so a caller
	// must hash the same text it passes.
	const uint32_t a = profiler.FindOrAddSection(qn::Profiler::HashName("Scene.Commit"), "Scene.Commit");
	const uint32_t b = profiler.FindOrAddSection(qn::Profiler::HashName("Scene.Update"), "Scene.Update");
	EXPECT_NE(a, b);
	EXPECT_EQ(profiler.FindOrAddSection(158, "Scene.Commit"), a);
	// Looked up in another bucket, the name is not found there and becomes a new section.
	EXPECT_NE(profiler.FindOrAddSection(73, "Scene.Commit"), a);
	// A name built at run time finds the literal's section.
	std::string built = "Scene.";
	built += "Commit";
	EXPECT_EQ(profiler.FindOrAddSection(qn::Profiler::HashName(built), built), a);
}

TEST(Profiler, EmptyFrameCapturesNothing) {
	qn::Profiler profiler;
	profiler.EndFrame();
	read_frame(profiler, [](const qn::ProfilerFrame &frame) {
		// The capture carries the number from before the increment: the first frame is 0 while the
		// counter already reads 1. Without events there is no time span, so start and end are 0.
		EXPECT_EQ(frame.frame, 0);
		EXPECT_EQ(frame.start, 0);
		EXPECT_EQ(frame.end, 0);
		EXPECT_TRUE(frame.sections.empty());
		EXPECT_TRUE(frame.events.empty());
	});
	EXPECT_EQ(profiler.GetFrameCounter(), 1);
	profiler.EndFrame();
	read_frame(profiler, [](const qn::ProfilerFrame &frame) { EXPECT_EQ(frame.frame, 1); });
}

TEST_F(ProfilerTest, SameNameSharesOneSectionAndSumsItsDurations) {
	// The two clock readings enclose all sections, which bounds the frame's start and end without
	// knowing exact times.
	const int64_t before = qn::time_now();
	{
		qn::ProfileSection outer("Scene.Update");
		{ qn::ProfileSection inner("Scene.Commit"); }
		qn::ProfileSection again("Scene.Update", "second");
	}
	const int64_t after = qn::time_now();
	profiler.EndFrame();
	read_frame(profiler, [&](const qn::ProfilerFrame &frame) {
		// Events are numbered in the order they begin: outer 0, inner 1, again 2. Sections are
		// sorted by name instead, so Scene.Commit comes first although it began later.
		ASSERT_EQ(frame.events.size(), 3u);
		ASSERT_EQ(frame.sections.size(), 2u);
		EXPECT_EQ(frame.sections[0].name, "Scene.Commit");
		EXPECT_EQ(frame.sections[1].name, "Scene.Update");
		EXPECT_EQ(frame.sections[1].events, (std::vector<uint32_t>{0, 2}));
		EXPECT_EQ(frame.sections[0].events, (std::vector<uint32_t>{1}));
		const auto duration = [&](uint32_t i) { return frame.events[i].end - frame.events[i].start; };
		// The second section runs inside the first under the same name, so its time is counted
		// twice in the total.
		EXPECT_EQ(frame.sections[1].total, duration(0) + duration(2));
		EXPECT_EQ(frame.sections[0].total, duration(1));
		EXPECT_EQ(frame.events[2].details, "second");
		EXPECT_EQ(frame.events[0].thread, qn::GetCurrentThreadId());
		EXPECT_GE(frame.start, before);
		EXPECT_LE(frame.end, after);
		EXPECT_EQ(frame.start, frame.events[0].start);
		for (const auto &e : frame.events)
			EXPECT_GE(e.end, e.start);
	});
}

TEST_F(ProfilerTest, OpenSectionEndsAtTheCaptureAndLaterEndsHitTheNewFrame) {
	// This section is event 0 and stays open over the capture, which has to give it an end time
	// without closing the ProfileSection object itself.
	qn::ProfileSection open("Frame.Open");
	qn::ProfileSection closed("Frame.Closed");
	closed.End();
	closed.End(); // a second End does nothing
	const int64_t before_capture = qn::time_now();
	profiler.EndFrame();
	const int64_t after_capture = qn::time_now();
	read_frame(profiler, [&](const qn::ProfilerFrame &frame) {
		ASSERT_EQ(frame.events.size(), 2u);
		EXPECT_GE(frame.events[0].end, before_capture);
		EXPECT_LE(frame.events[0].end, after_capture);
		EXPECT_EQ(frame.end, frame.events[0].end);
	});
	// The new frame has no events: ending the old index does nothing there.
	open.End();
	profiler.EndFrame();
	read_frame(profiler, [](const qn::ProfilerFrame &frame) { EXPECT_TRUE(frame.events.empty()); });
}

TEST(Profiler, EndSectionOutsideTheEventsDoesNothing) {
	qn::Profiler profiler;
	const uint32_t index = profiler.BeginSection("A", "");
	// index + 1 is just past the last event and UINT32_MAX is the extreme case; neither may touch
	// event 0.
	profiler.EndSection(index + 1);
	profiler.EndSection(UINT32_MAX);
	// Read after the two stray calls, so an end time at or after it points to the capture as what
	// closed the event.
	const int64_t before = qn::time_now();
	profiler.EndFrame();
	read_frame(profiler, [&](const qn::ProfilerFrame &frame) {
		ASSERT_EQ(frame.events.size(), 1u);
		EXPECT_GE(frame.events[0].end, before); // still open at the capture
	});
}

TEST(Profiler, TotalsSortBySignedBytes) {
	qn::Profiler profiler;
	// Six events make five sections, since "b" occurs twice. The byte 0xC3 is -61 as a signed
	// value, ahead of "B" at 66, and "b" precedes the longer "ba".
	for (const char *name : {"b", "ba", "B", "\xC3\xA9", "a", "b"})
		profiler.EndSection(profiler.BeginSection(name, ""));
	profiler.EndFrame();
	read_frame(profiler, [](const qn::ProfilerFrame &frame) {
		std::vector<std::string> names;
		for (const auto &s : frame.sections)
			names.push_back(s.name);
		// Bytes above 127 are negative as signed 8-bit values and sort first.
		EXPECT_EQ(names, (std::vector<std::string>{"\xC3\xA9", "B", "a", "b", "ba"}));
	});
}

TEST(Profiler, WithoutAProfilerSectionsMeasureNothing) {
	// Depends on the other tests having put the global back to null when they finished.
	ASSERT_EQ(qn::g_profiler, nullptr);
	qn::ProfileSection section("Nothing");
	section.End();
}

TEST(ProfilerThreads, OverlappingSectionsOnThreadsSumIntoOneSection) {
	qn::Profiler profiler;
	const qn_test::ScopedGlobal profiler_swap(qn::g_profiler, &profiler);
	constexpr int kThreads = 4;
	std::mutex m;
	std::condition_variable cv;
	int inside = 0;
	std::vector<std::thread> threads;
	// Sized before the threads start, so each thread writes its own element without a lock and the
	// vector never reallocates.
	std::vector<uint32_t> ids(kThreads);
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t] {
			ids[t] = qn::GetCurrentThreadId();
			qn::ProfileSection section("Scene.Update");
			// Every thread waits inside its section until all are inside: they overlap.
			std::unique_lock<std::mutex> lock(m);
			++inside;
			cv.notify_all();
			// The predicate covers both a spurious wake-up and a notification sent before this
			// thread began to wait. On exit the lock is released before the section ends, as it
			// was declared later.
			cv.wait(lock, [&] { return inside == kThreads; });
		});
	// Each section ends inside its thread, so after the joins no event is open and the totals come
	// from real end times.
	for (auto &t : threads)
		t.join();
	profiler.EndFrame();
	read_frame(profiler, [&](const qn::ProfilerFrame &frame) {
		ASSERT_EQ(frame.sections.size(), 1u);
		ASSERT_EQ(frame.events.size(), size_t(kThreads));
		int64_t sum = 0;
		std::vector<uint32_t> seen;
		for (const auto &e : frame.events) {
			sum += e.end - e.start;
			seen.push_back(e.thread);
		}
		EXPECT_EQ(frame.sections[0].total, sum);
		// The order in which threads begin their events is not fixed, so both lists are sorted
		// before they are compared.
		std::sort(seen.begin(), seen.end());
		std::sort(ids.begin(), ids.end());
		EXPECT_EQ(seen, ids);
	});
}

TEST(ProfilerThreads, FramesEndWhileThreadsOpenSections) {
	qn::Profiler profiler;
	const qn_test::ScopedGlobal profiler_swap(qn::g_profiler, &profiler);
	std::atomic<bool> stop{false};
	std::vector<std::thread> threads;
	for (int t = 0; t < 3; ++t)
		threads.emplace_back([&, t] {
			const std::string name = "Worker." + std::to_string(t);
			// Sections open and close without pause, so captures fall at arbitrary points,
			// including between a begin and its end.
			while (!stop.load()) {
				qn::ProfileSection section(name);
			}
		});
	for (int frame = 0; frame < 200; ++frame) {
		profiler.EndFrame();
		read_frame(profiler, [](const qn::ProfilerFrame &f) {
			// An index must fit the events of the same captured frame. One left over from an
			// earlier or later frame could point past the end.
			for (const auto &s : f.sections)
				for (uint32_t i : s.events)
					ASSERT_LT(i, f.events.size());
		});
	}
	// The workers must be joined before the swap and the profiler go out of scope, because they
	// reach the profiler through the global.
	stop = true;
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(profiler.GetFrameCounter(), 200);
}

} // namespace
