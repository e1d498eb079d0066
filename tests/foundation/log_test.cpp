/*
 * Tests the log from timestamp text and the default printer to the fixed-size tail of recent
 * messages and the delivery of entries to listeners. A message reaches the output and the tail
 * during the Log call, while listeners get it in a batch at the next flush, which the tests call
 * by hand or leave to a periodic timer armed by the first message. Many tests swap the output for
 * a function that records into one shared vector, so they clear it before or after use. The
 * threaded tests check pacing, single arming of the timer and whole output lines.
 */
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/thread.h"
#include "foundation/time.h"
#include "foundation/timer_thread.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qn_test::capture_stdout;

// True for "seconds:ms:us:ns" with at least one digit of seconds and three of each other part.
bool is_timestamp(const std::string &text) {
	// From the first colon on there are exactly 12 characters: three colons and three groups of
	// three digits. In "3:120:004:512" the first colon is at 1 and the size is 13.
	const size_t first = text.find(':');
	if (first == 0 || first == std::string::npos || text.size() != first + 12)
		return false;
	for (size_t i = 0; i < text.size(); ++i) {
		// In the same example the colons must be at 1, 5 and 9, and every other position must hold
		// a digit.
		const bool colon = i == first || i == first + 4 || i == first + 8;
		if (colon ? text[i] != ':' : (text[i] < '0' || text[i] > '9'))
			return false;
	}
	return true;
}

// Splits a printed line "(timestamp) rest" into its timestamp check and the rest.
bool split_line(const std::string &line, std::string &rest) {
	// The first ") " ends the timestamp, so a message may contain the same characters later on.
	// The rest is written only when the line is well formed.
	const size_t close = line.find(") ");
	if (line.empty() || line[0] != '(' || close == std::string::npos || !is_timestamp(line.substr(1, close - 1)))
		return false;
	rest = line.substr(close + 2);
	return true;
}

std::vector<std::string> lines_of(const std::string &text) {
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
		lines.push_back(text.substr(start, end - start));
	// After the loop, start is just past the last newline. Text that ends in a newline therefore
	// adds no empty line, and empty text gives no lines at all.
	if (start != text.size())
		lines.push_back(text.substr(start)); // an unterminated piece shows up as a bad line
	return lines;
}

TEST(LogSystem, TimestampParts) {
	// Times are in nanoseconds: 5000007 is 0 s, 5 ms, 0 us and 7 ns, printed as "0:005:000:007".
	// The seconds are not padded.
	const struct {
		int64_t t;
		const char *text;
	} cases[] = {
		{0, "0:000:000:000"},
		{999, "0:000:000:999"},
		{5000007, "0:005:000:007"},
		{3120004512, "3:120:004:512"},
		{12345678901, "12:345:678:901"},
		{1000000000, "1:000:000:000"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::LogSystem::FormatTimestamp(c.t), c.text) << c.t;
	// The same text as the message formatter gives, negative times included.
	for (int64_t t : {int64_t(-1), int64_t(-1500), int64_t(-3120004512), int64_t(7), int64_t(86399999999999)}) {
		// Integer division truncates towards zero and a remainder takes the sign of the dividend,
		// so -1500 splits into 0, 0, -1 and -500. The timestamp must show such parts just as the
		// formatter does.
		const std::string reference = qn::format("%1:%2:%3:%4")
			.arg(static_cast<int32_t>(t / 1000000000))
			.arg(static_cast<int32_t>((t / 1000000) % 1000), 3, '0')
			.arg(static_cast<int32_t>((t / 1000) % 1000), 3, '0')
			.arg(static_cast<int32_t>(t % 1000), 3, '0');
		EXPECT_EQ(qn::LogSystem::FormatTimestamp(t), reference) << t;
	}
}

TEST(LogSystem, DefaultOutputLineFormatAndLevelMask) {
	// Mask 6 lets warn and error through and holds debug back, which needs 8. Warn vanishes under
	// 4, so it depends on the bit of value 2. Mask 0 silences even the empty level.
	const struct {
		const char *level;
		int32_t mask;
		const char *details;
		bool show;
		const char *line; // empty: nothing printed
	} cases[] = {
		{"warn", 6, "", false, "(3:120:004:512) warn: Texture missing\n"},
		{"error", 6, "", false, "(3:120:004:512) error: Texture missing\n"},
		{"debug", 6, "", false, ""},
		{"debug", 8, "", false, "(3:120:004:512) debug: Texture missing\n"},
		{"warn", 4, "", false, ""},
		{"warn", 0, "", false, ""},
		// A plain (empty) level prints whatever bits the mask has, without level and colon.
		{"", 6, "", false, "(3:120:004:512) Texture missing\n"},
		{"", 2, "", false, "(3:120:004:512) Texture missing\n"},
		{"", 8, "", false, "(3:120:004:512) Texture missing\n"},
		{"", 1, "", false, "(3:120:004:512) Texture missing\n"},
		{"", 0, "", false, ""},
		// Levels compare exactly: "Warn" is not "warn".
		{"Warn", 1, "", false, "(3:120:004:512) Warn: Texture missing\n"},
		// Details only when asked for and present.
		{"warn", 6, "file.png", false, "(3:120:004:512) warn: Texture missing\n"},
		{"warn", 6, "file.png", true, "(3:120:004:512) warn: Texture missing\n  Details:\nfile.png\n"},
		{"warn", 6, "", true, "(3:120:004:512) warn: Texture missing\n"},
	};
	for (const auto &c : cases) {
		// The whole captured text is compared, so a suppressed message must leave nothing behind,
		// not even a newline.
		const std::string out = capture_stdout([&] {
			qn::LogSystem::DefaultOutput("3:120:004:512", "Texture missing", c.level, c.details, c.mask, c.show);
		});
		EXPECT_EQ(out, c.line) << "level '" << c.level << "' mask " << c.mask;
	}
}

// Output callback that records its calls.
struct Captured {
	std::string timestamp, message, level, details;
	int32_t mask;
	bool show;
};
// Kept outside the tests because capture_output is a plain function with no state of its own.
// Whatever one test leaves here is seen by the next.
std::vector<Captured> captured;
void capture_output(const std::string &timestamp, const std::string &message, const std::string &level,
	const std::string &details, int32_t mask, bool show) {
	// Nothing locks the vector, so this output is installed only in tests that log from a single
	// thread.
	captured.push_back({timestamp, message, level, details, mask, show});
}

TEST(LogSystem, LogPassesEverythingToTheOutputWithTheCurrentSettings) {
	qn::timer_thread timers("Timer"); // never started: the flush timer is armed but never runs
	qn::LogSystem log(&timers);
	captured.clear();
	log.SetOutput(&capture_output);
	log.Log("first", "debug", "d1");
	// Settings apply from the next message on: the first entry still carries mask 6 and no
	// details, the second carries 0 and true.
	log.SetLevelMask(0);
	log.SetShowDetails(true);
	log.Log("second", "", "");
	log.Log("", "warn", "dropped");
	// The mask is handed to the output and not applied before it: a debug message arrives under
	// mask 6, and another message under mask 0. Only the empty one is missing.
	ASSERT_EQ(captured.size(), 2u);
	EXPECT_EQ(captured[0].message, "first");
	EXPECT_EQ(captured[0].level, "debug");
	EXPECT_EQ(captured[0].details, "d1");
	EXPECT_EQ(captured[0].mask, 6);
	EXPECT_FALSE(captured[0].show);
	EXPECT_TRUE(is_timestamp(captured[0].timestamp)) << captured[0].timestamp;
	EXPECT_EQ(captured[1].mask, 0);
	EXPECT_TRUE(captured[1].show);
	// The tail holds messages only, whatever the mask: no timestamp, level or details.
	EXPECT_EQ(log.GetTail(), "first\nsecond\n");
	EXPECT_STREQ(log.TailText(), "first\nsecond\n");
}

TEST(LogSystem, EmptyMessageIsDroppedBeforeAnythingHappens) {
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	captured.clear();
	log.SetOutput(&capture_output);
	log.listeners.Connect([](const std::vector<qn::LogEntry> &) {});
	log.Log("", "error", "x");
	EXPECT_TRUE(captured.empty());
	EXPECT_EQ(log.GetTail(), "");
	// -1 means that no flush timer is armed; the first timer added gets id 0, as the check after
	// the next message shows.
	EXPECT_EQ(log.GetFlushTimer(), -1);
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
	log.Log("armed", "", "");
	EXPECT_EQ(log.GetFlushTimer(), 0);
	// A second message finds the timer armed and must not add another.
	log.Log("again", "", "");
	EXPECT_EQ(timers.periodic_timer_count(), 1u);
}

TEST(LogSystem, TailKeepsTheLastBytes) {
	// The sizes lie just below the tail's 8192 bytes, exactly at it, above it, and at more than
	// twice it.
	const struct {
		size_t size;
	} cases[] = {{8191}, {8192}, {10000}, {20000}};
	// (8191 bytes plus its newline fill the tail exactly.)
	for (const auto &c : cases) {
		qn::timer_thread timers("Timer");
		qn::LogSystem log(&timers);
		log.SetOutput(&capture_output);
		log.Log("earlier message", "", "");
		std::string message(c.size, '\0');
		// The repeating alphabet makes content depend on position, so a tail cut at the wrong
		// offset does not compare equal.
		for (size_t i = 0; i < c.size; ++i)
			message[i] = static_cast<char>('a' + i % 26);
		log.Log(message, "", "");
		const std::string tail = log.GetTail();
		// With 8192 bytes of message, the newline pushes out the first one, so the tail is the
		// message from index 1 on plus the newline.
		ASSERT_EQ(tail.size(), 8192u) << c.size;
		// The last 8191 bytes of the message and its "\n" (nothing of the earlier message).
		EXPECT_EQ(tail, message.substr(c.size - 8191) + "\n") << c.size;
		EXPECT_EQ(std::string(log.TailText()), tail);
	}
	captured.clear();
}

TEST(LogSystem, TailAppendsWrapAcrossMessages) {
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	log.SetOutput(&capture_output);
	std::string expected;
	for (int i = 0; i < 2000; ++i) {
		const std::string message = "message " + std::to_string(i);
		log.Log(message, "debug", "");
		expected += message + "\n";
	}
	// The 2000 lines come to 24890 bytes, so the tail has been overwritten about three times by
	// now.
	EXPECT_EQ(log.GetTail(), expected.substr(expected.size() - 8192));
	// AppendToTail adds no newline of its own, and a text longer than the tail leaves just its
	// last 8192 bytes.
	log.AppendToTail(std::string(9000, 'z'));
	EXPECT_EQ(log.GetTail(), std::string(8192, 'z'));
	captured.clear();
}

TEST(LogSystem, TailMatchesAReferenceOverManyAppends) {
	// Only the tail is used here, so the log works without a timer thread.
	qn::LogSystem log(nullptr);
	std::string reference;
	uint32_t seed = 12345;
	for (int i = 0; i < 3000; ++i) {
		// A fixed seed and a hand-written generator give the same sizes on every run, so a failing
		// append number can be reproduced. Unsigned arithmetic wraps by definition.
		seed = seed * 1103515245u + 12345u;
		// Mostly short texts, sometimes one longer than the whole tail.
		const size_t size = (seed >> 16) % 97 == 0 ? 8000 + (seed >> 8) % 4000 : (seed >> 16) % 300;
		const std::string text(size, static_cast<char>('A' + i % 26));
		log.AppendToTail(text);
		reference += text;
		// The reference is the plain definition of the tail: append everything, then drop all but
		// the last 8192 bytes.
		if (reference.size() > 8192)
			reference.erase(0, reference.size() - 8192);
		ASSERT_EQ(log.GetTail(), reference) << "append " << i;
		// The texts hold only letters, so no zero byte can end this C string comparison early.
		ASSERT_STREQ(log.TailText(), reference.c_str()) << "append " << i;
	}
}

TEST(LogSystem, ListenersGetEntriesLoggedWhileTheyListenInOrder) {
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	log.SetOutput(&capture_output);
	log.SetLevelMask(0); // the mask filters the output only
	log.Log("before anybody listens", "warn", "");
	std::vector<std::vector<qn::LogEntry>> batches;
	// Batches are copied so that they can be inspected after the flush has returned.
	log.listeners.Connect([&](const std::vector<qn::LogEntry> &entries) { batches.push_back(entries); });
	log.Log("one", "debug", "d");
	log.Log("two", "", "");
	log.Flush();
	log.Flush(); // listeners are called on every flush, also with nothing
	// The message logged before the listener connected is in neither batch.
	ASSERT_EQ(batches.size(), 2u);
	ASSERT_EQ(batches[0].size(), 2u);
	EXPECT_EQ(batches[0][0].message, "one");
	EXPECT_EQ(batches[0][0].level, "debug");
	EXPECT_EQ(batches[0][0].details, "d");
	EXPECT_EQ(batches[0][1].message, "two");
	EXPECT_TRUE(batches[1].empty());
	captured.clear();
}

TEST(LogSystem, ListenerThatLogsIsServedByTheNextFlush) {
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	log.SetOutput(&capture_output);
	std::vector<std::string> seen;
	log.listeners.Connect([&](const std::vector<qn::LogEntry> &entries) {
		for (const auto &e : entries) {
			seen.push_back(e.message);
			// Logging from inside a flush must neither block nor lengthen the batch being
			// delivered; "pong" waits for the next one. Answering only "ping" keeps the listener
			// from feeding itself for ever.
			if (e.message == "ping")
				log.Log("pong", "", "");
		}
	});
	log.Log("ping", "", "");
	log.Flush();
	EXPECT_EQ(seen, (std::vector<std::string>{"ping"}));
	log.Flush();
	EXPECT_EQ(seen, (std::vector<std::string>{"ping", "pong"}));
	captured.clear();
}

TEST(LogSystem, ShutdownFlushesOnceThenStopsQueuing) {
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	captured.clear();
	log.SetOutput(&capture_output);
	std::vector<std::string> seen;
	log.listeners.Connect([&](const std::vector<qn::LogEntry> &entries) {
		for (const auto &e : entries)
			seen.push_back(e.message);
	});
	log.Log("queued", "", "");
	EXPECT_EQ(timers.periodic_timer_count(), 1u);
	// Shutdown has to deliver the queue before it drops the listeners, or "queued" would be lost.
	// It also removes the flush timer.
	log.Shutdown();
	EXPECT_EQ(seen, (std::vector<std::string>{"queued"}));
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
	EXPECT_EQ(log.listeners.ConnectionCount(), 0u);

	// Still printed and kept, never queued or re-armed; even a new listener hears nothing.
	int late_calls = 0;
	// This counts entries and not calls, so a flush with an empty batch would not fail the test.
	log.listeners.Connect([&](const std::vector<qn::LogEntry> &entries) { late_calls += int(entries.size()); });
	log.Log("after", "", "");
	log.Flush();
	EXPECT_EQ(late_calls, 0);
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
	EXPECT_EQ(captured.back().message, "after");
	EXPECT_EQ(log.GetTail(), "queued\nafter\n");
	log.Shutdown(); // a second call changes nothing
	captured.clear();
}

TEST(LogSystem, ShutdownBeforeAnyMessageNeverArms) {
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	log.SetOutput(&capture_output);
	log.Shutdown();
	log.Log("late", "", "");
	// Shutting down first also rules out later arming, so the id keeps its initial -1.
	EXPECT_EQ(log.GetFlushTimer(), -1);
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
	captured.clear();
}

TEST(LogSystem, DestroyedLogSystemLeavesNoTimerBehind) {
	qn::timer_thread timers("Timer");
	{
		// The log dies at the end of this block while the timers live on. A timer left behind
		// would call into a destroyed object.
		qn::LogSystem log(&timers);
		log.SetOutput(&capture_output);
		log.Log("x", "", "");
		EXPECT_EQ(timers.periodic_timer_count(), 1u);
	}
	EXPECT_EQ(timers.periodic_timer_count(), 0u);
	captured.clear();
}

TEST(LogFunctions, PrintThroughTheDefaultOutputBeforeALogSystemExists) {
	// The free functions fall back to the default printer only while this pointer is null, so an
	// installed log would defeat the test.
	ASSERT_EQ(qn::g_log_system, nullptr);
	const std::string out = capture_stdout([] {
		qn::warn("early warning");
		qn::debug("hidden debug");
		qn::log("banner");
		qn::log("");
		qn::flush_log();
	});
	const auto lines = lines_of(out);
	// Five calls give two lines: debug is masked out, an empty message is dropped, and the flush
	// prints nothing.
	ASSERT_EQ(lines.size(), 2u) << out;
	std::string rest;
	EXPECT_TRUE(split_line(lines[0], rest) && rest == "warn: early warning") << out;
	EXPECT_TRUE(split_line(lines[1], rest) && rest == "banner") << out;
	const std::string debug_out = capture_stdout([] {
		qn::set_log_level(8);
		qn::debug("shown debug");
		qn::set_log_detailed(true);
		qn::error("hidden error", "details");
		// These settings outlive the log calls and are kept even without a log system, so they are
		// put back for the tests that follow.
		qn::set_log_level(6);
		qn::set_log_detailed(false);
	});
	// The timestamp differs on each run, so the search starts at the bracket that closes it.
	EXPECT_NE(debug_out.find(") debug: shown debug\n"), std::string::npos) << debug_out;
	EXPECT_EQ(debug_out.find("hidden error"), std::string::npos) << debug_out;
}

TEST(LogFunctions, UseTheProcessWideLogSystem) {
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	captured.clear();
	log.SetOutput(&capture_output);
	qn::g_log_system = &log;
	// 14 is 8 + 6, which lets debug through as well as warn and error.
	qn::set_log_level(14);
	qn::set_log_detailed(true);
	qn::debug("d", "dd");
	qn::warn("w");
	qn::error("e", "ee");
	qn::log("l", "custom", "ll");
	qn::set_log_level(6);
	qn::set_log_detailed(false);
	// The pointer refers to a local object and must be cleared before that goes out of scope. The
	// settings are restored first, while this log still receives them.
	qn::g_log_system = nullptr;
	ASSERT_EQ(captured.size(), 4u);
	const char *levels[] = {"debug", "warn", "error", "custom"};
	for (size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(captured[i].level, levels[i]);
		EXPECT_EQ(captured[i].mask, 14);
		EXPECT_TRUE(captured[i].show);
	}
	EXPECT_EQ(captured[0].details, "dd");
	EXPECT_EQ(log.GetTail(), "d\nw\ne\nl\n");
	captured.clear();
}

TEST(LogSystemThreads, ListenersReceiveBatchesFromTheTimerThreadEvery5ms) {
	// The thread starts after the first message armed the flush timer, so every elapsed time
	// it counts was measured after the timer existed.
	qn::timer_thread timers("Timer");
	qn::LogSystem log(&timers);
	log.SetOutput(nullptr); // back to the default printer
	// Mask 0 keeps the default printer quiet while the listeners still get every entry.
	log.SetLevelMask(0);

	// The mutex guards the three vectors, which the timer thread fills and the test thread reads.
	std::mutex m;
	std::condition_variable cv;
	std::vector<std::string> messages;
	std::vector<int64_t> flush_times;
	std::vector<uint32_t> threads;
	log.listeners.Connect([&](const std::vector<qn::LogEntry> &entries) {
		std::lock_guard<std::mutex> lock(m);
		flush_times.push_back(qn::time_now());
		threads.push_back(qn::GetCurrentThreadId());
		for (const auto &e : entries)
			messages.push_back(e.message);
		cv.notify_all();
	});
	for (int i = 0; i < 50; ++i)
		log.Log("message " + std::to_string(i), "debug", "");
	EXPECT_EQ(log.GetFlushTimer(), 0);
	// Taken before the thread starts, so it cannot be later than the moment the thread begins to
	// count.
	const int64_t started = qn::time_now();
	timers.start(5);

	std::unique_lock<std::mutex> lock(m);
	// At least 12 flushes are awaited so that index 10 exists below. The lock stays held during
	// the checks, since the timer thread keeps adding flushes.
	ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return messages.size() == 50 && flush_times.size() >= 12; }));
	for (int i = 0; i < 50; ++i)
		EXPECT_EQ(messages[i], "message " + std::to_string(i));
	for (uint32_t id : threads) {
		EXPECT_NE(id, qn::GetCurrentThreadId());
		EXPECT_EQ(qn::GetThreadName(id), "Timer");
	}
	// Flushes are paced by measured time: the eleventh flush cannot come before ten periods
	// have passed since the thread started counting.
	EXPECT_GE(flush_times[10] - started, 10 * 5000000);
	// The listener takes this mutex, and Shutdown may flush once more, so keeping it locked would
	// hang.
	lock.unlock();
	// The mutex and vectors are declared after the log and so are destroyed before it. Shutdown
	// drops the listener while they still exist.
	log.Shutdown();
	timers.stop();
}

TEST(LogSystemThreads, ManyThreadsLogAndArmTheFlushTimerOnce) {
	qn::timer_thread timers("Timer");
	// The timer thread is already running here, so flushes happen while the eight threads are
	// still logging.
	timers.start(5);
	qn::LogSystem log(&timers);
	log.SetLevelMask(0);
	std::mutex m;
	std::condition_variable cv;
	size_t received = 0;
	log.listeners.Connect([&](const std::vector<qn::LogEntry> &entries) {
		std::lock_guard<std::mutex> lock(m);
		received += entries.size();
		cv.notify_all();
	});
	constexpr int kThreads = 8, kMessages = 200;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&log, t] {
			for (int i = 0; i < kMessages; ++i)
				log.Log(std::to_string(t) + ":" + std::to_string(i), "warn", "");
		});
	for (auto &t : threads)
		t.join();
	// Eight threads may each try to be the first to log, yet just one of them may arm the timer.
	EXPECT_EQ(timers.periodic_timer_count(), 1u);
	{
		// The inner block ends the lock before Shutdown, whose flush calls the listener that needs
		// the same mutex.
		std::unique_lock<std::mutex> lock(m);
		// All 8 * 200 = 1600 entries must arrive. The comparison is exact, so an entry delivered
		// twice could also make the wait fail.
		ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return received == kThreads * kMessages; }));
	}
	log.Shutdown();
	timers.stop();
}

TEST(LogSystemThreads, ConcurrentLinesAreNeverMixed) {
	qn::LogSystem log(nullptr); // no timer thread at all: nothing is armed
	const std::string out = capture_stdout([&] {
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; ++t)
			threads.emplace_back([&log, t] {
				// Each thread repeats one letter of its own, so a piece of another thread's line
				// would show up as a second letter.
				for (int i = 0; i < 100; ++i)
					log.Log(std::string(200, char('a' + t)), "", "");
			});
		for (auto &t : threads)
			t.join();
	});
	size_t lines = 0;
	for (const std::string &line : lines_of(out)) {
		std::string rest;
		// A line is whole if it has a valid timestamp and 200 copies of one letter between "a" and
		// "d". With no level given, nothing stands between timestamp and message.
		const bool whole = split_line(line, rest) && rest.size() == 200 &&
			rest.find_first_not_of(rest[0]) == std::string::npos && rest[0] >= 'a' && rest[0] <= 'd';
		EXPECT_TRUE(whole) << line;
		++lines;
	}
	// Four threads with 100 lines each; the count catches lines that were lost or joined together.
	EXPECT_EQ(lines, 400u);
	EXPECT_EQ(log.GetFlushTimer(), -1);
}

} // namespace
